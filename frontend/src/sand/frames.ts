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

export interface FrameFacility {
  /** False when neither the page nor the options can deliver frames. */
  available: boolean
  request: RequestFrame
  cancel: CancelFrame
}

/** Decided once, when a controller is made. */
export function frameFacility(options: FrameOptions): FrameFacility {
  const pageHasFrames = typeof globalThis.requestAnimationFrame === 'function'
  const request: RequestFrame = options.requestFrame ?? ((cb) => globalThis.requestAnimationFrame(cb))
  const cancel: CancelFrame =
    options.cancelFrame ??
    ((handle) => {
      if (typeof globalThis.cancelAnimationFrame === 'function') globalThis.cancelAnimationFrame(handle as number)
    })
  return { available: pageHasFrames || options.requestFrame !== undefined, request, cancel }
}
