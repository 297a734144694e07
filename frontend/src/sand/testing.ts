// Test helpers for the frame-driven controllers: a frame facility stepped by
// hand and a bare component to run composables in. Not used by the page.
import { createApp, defineComponent, type App } from 'vue'
import type { FrameCallback } from './frames'

export interface FakeFrames {
  requestFrame: (callback: FrameCallback) => number
  cancelFrame: (handle: unknown) => void
  /** Frames requested and not yet delivered or cancelled. */
  pending(): number
  requests: number
  cancels: number
  /** Delivers every pending frame with time t, as the page would. */
  frame(t: number): void
}

export function fakeFrames(): FakeFrames {
  let nextHandle = 1
  const queue = new Map<number, FrameCallback>()
  const fake: FakeFrames = {
    requestFrame(callback) {
      fake.requests += 1
      const handle = nextHandle++
      queue.set(handle, callback)
      return handle
    },
    cancelFrame(handle) {
      fake.cancels += 1
      queue.delete(handle as number)
    },
    pending: () => queue.size,
    requests: 0,
    cancels: 0,
    frame(t) {
      const due = [...queue.values()]
      queue.clear()
      for (const callback of due) callback(t)
    },
  }
  return fake
}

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
