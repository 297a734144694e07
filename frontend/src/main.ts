import { createApp } from 'vue'
import { createPinia } from 'pinia'
import './styles/base.css'
import './styles/themes.css'
import App from './App.vue'
import { applyTheme, DEFAULT_THEME } from './themes'
import { followSystemSignals } from './system'

// Before the first draw, so the page never shows a frame without colours.
applyTheme(DEFAULT_THEME)
// Before the runtime announces the page ready (its scripts have run): the
// host tells a ready page the system's state once, then only changes.
followSystemSignals()
createApp(App).use(createPinia()).mount('#app')
