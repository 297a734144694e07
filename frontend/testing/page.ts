// The whole page mounted in the document, for the unit tests that drive it
// through its views on a fake clock and the fake host.
import { createApp, type App as VueApp } from 'vue'
import { createPinia, type Pinia } from 'pinia'
import App from '../src/App.vue'

let mounted: VueApp | undefined

/** Mounts the page with a Pinia of its own, which it gives back; any Vue
 *  warning fails the test. */
export function mountApp(): Pinia {
  const host = document.createElement('div')
  host.id = 'app'
  document.body.append(host)
  const pinia = createPinia()
  mounted = createApp(App).use(pinia)
  mounted.config.warnHandler = (message) => {
    throw new Error(`unexpected Vue warning: ${message}`)
  }
  mounted.mount(host)
  return pinia
}

/** Takes the page down, if one is up, and empties the document's body. */
export function unmountApp(): void {
  mounted?.unmount()
  mounted = undefined
  document.body.innerHTML = ''
}
