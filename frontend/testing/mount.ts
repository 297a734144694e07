// Composables run in a bare component, for the unit tests.
import { createApp, defineComponent, type App } from 'vue'

/**
 * Runs `use` in the setup of a component mounted on a detached element.
 * Any Vue warning fails the test.
 */
export function mountComposable<T>(use: () => T): { result: T; app: App; unmount(): void } {
  let result: T | undefined
  const app = createApp(
    defineComponent({
      setup() {
        result = use()
        return () => null
      },
    }),
  )
  app.config.warnHandler = (message) => {
    throw new Error(`unexpected Vue warning: ${message}`)
  }
  app.mount(document.createElement('div'))
  return { result: result as T, app, unmount: () => app.unmount() }
}
