import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/base.css'
import './styles/themes.css'
import App from './App.vue'

createApp(App).use(createPinia()).mount('#app')
