import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/base.css'
import './styles/themes.css'
import App from './App.vue'
import { applyTheme, DEFAULT_THEME } from './themes'

// Before the first draw, so the page never shows a frame without colours.
applyTheme(DEFAULT_THEME)
createApp(App).use(createPinia()).mount('#app')
