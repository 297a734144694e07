// Animation frames delivered by hand, for the unit tests and the browser
// fixtures alike: a test decides when each frame comes and with what time.
import type { FrameCallback } from '../src/sand/frames'

export interface HandFrames {
  requestFrame: (callback: FrameCallback) => number
  cancelFrame: (handle: unknown) => void
  /** Frames requested and not yet delivered or cancelled. */
  pending(): number
  requests: number
  cancels: number
  /** Delivers every pending frame with time t, as the page would. */
  frame(t: number): void
}

export function handFrames(): HandFrames {
  let nextHandle = 1
  const queue = new Map<number, FrameCallback>()
  const frames: HandFrames = {
    requestFrame(callback) {
      frames.requests += 1
      const handle = nextHandle++
      queue.set(handle, callback)
      return handle
    },
    cancelFrame(handle) {
      frames.cancels += 1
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
  return frames
}
