// The page's animation-frame facility, shared by the frame-driven
// controllers. Tests hand the controllers their own request/cancel pair and
// step frames by hand.

export type FrameCallback = (time: number) => void
export type RequestFrame = (callback: FrameCallback) => unknown
export type CancelFrame = (handle: unknown) => void

export interface FrameOptions {
  requestFrame?: RequestFrame
  cancelFrame?: CancelFrame
}

/** One frame request at a time: what every frame-driven controller holds. */
export interface FrameSlot {
  /** False when neither the page nor the options can deliver frames; decided once. */
  readonly available: boolean
  /** True from a request until its frame is delivered or cancelled. */
  readonly pending: boolean
  /** Asks for a frame unless one is already pending. */
  request(callback: FrameCallback): void
  /** Cancels the pending frame, if any. */
  cancel(): void
}

export function frameSlot(options: FrameOptions): FrameSlot {
  const available = typeof globalThis.requestAnimationFrame === 'function' || options.requestFrame !== undefined
  const requestFrame: RequestFrame = options.requestFrame ?? ((cb) => globalThis.requestAnimationFrame(cb))
  const cancelFrame: CancelFrame =
    options.cancelFrame ??
    ((handle) => {
      if (typeof globalThis.cancelAnimationFrame === 'function') globalThis.cancelAnimationFrame(handle as number)
    })
  let pending = false
  let handle: unknown = null
  return {
    available,
    get pending() {
      return pending
    },
    request(callback) {
      if (pending) return
      pending = true
      handle = requestFrame((t) => {
        pending = false
        handle = null
        callback(t)
      })
    },
    cancel() {
      if (!pending) return
      cancelFrame(handle)
      pending = false
      handle = null
    },
  }
}
