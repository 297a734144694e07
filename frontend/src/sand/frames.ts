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

// The page's own frames, for controllers given none.
const browserRequestFrame: RequestFrame = (cb) => globalThis.requestAnimationFrame(cb)
const browserCancelFrame: CancelFrame = (handle) => {
  if (typeof globalThis.cancelAnimationFrame === 'function') globalThis.cancelAnimationFrame(handle as number)
}

export function frameSlot(options: FrameOptions): FrameSlot {
  const available = typeof globalThis.requestAnimationFrame === 'function' || options.requestFrame !== undefined
  const requestFrame: RequestFrame = options.requestFrame ?? browserRequestFrame
  const cancelFrame: CancelFrame = options.cancelFrame ?? browserCancelFrame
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

// Frames a second for the falling grains and the splash. The stream's model
// is timed, so a lower rate moves nothing slower; it only samples the motion
// less often. Under software rendering the cost follows the frame rate far
// more than what is drawn: 20 a second cost about a quarter less than 30 in
// the real window, and the stream still reads as one flowing thread. Every
// third frame of a 60 Hz display lands on the loop's 50 ms gap bound; a
// frame that comes later only loses what lies beyond it.
export const FIGURE_FPS = 20

// Page frames come at the display's rate (60 a second and more). Under
// software rendering every frame that changes anything costs raster,
// compositing and the copy to the window, so a figure that only needs to look
// fluid is drawn at a lower rate. Frame times jitter by a millisecond or two;
// a frame that comes this much early still counts as on time.
const FRAME_SLACK_MS = 4
// Roughly one display frame: a wait longer than this is spent in a timer, so
// the page is not woken for frames that would be passed over anyway.
const DISPLAY_FRAME_MS = 16

/**
 * A request/cancel pair that delivers at most `fps` frames a second, each on
 * one of the page's own frames and with its time. A frame that comes too soon
 * after the last one delivered is passed over: the request waits, in a timer
 * when the wait is long, and asks again.
 */
export function pacedFrames(fps: number, options: FrameOptions = {}): Required<FrameOptions> {
  const interval = 1000 / fps
  const request: RequestFrame = options.requestFrame ?? browserRequestFrame
  const cancel: CancelFrame = options.cancelFrame ?? browserCancelFrame
  let last: number | null = null

  interface Pending {
    frame: unknown
    timer: ReturnType<typeof setTimeout> | null
  }

  return {
    requestFrame(callback) {
      const pending: Pending = { frame: null, timer: null }
      const onFrame = (t: number): void => {
        pending.frame = null
        // A time before the last one (a clock set back) is not waited for.
        const early = last !== null && t >= last ? interval - FRAME_SLACK_MS - (t - last) : 0
        if (early <= 0) {
          last = t
          callback(t)
        } else if (early > DISPLAY_FRAME_MS) {
          pending.timer = setTimeout(() => {
            pending.timer = null
            pending.frame = request(onFrame)
          }, early - DISPLAY_FRAME_MS)
        } else {
          pending.frame = request(onFrame)
        }
      }
      pending.frame = request(onFrame)
      return pending
    },
    cancelFrame(handle) {
      const pending = handle as Pending
      if (pending.timer !== null) clearTimeout(pending.timer)
      if (pending.frame !== null) cancel(pending.frame)
      pending.timer = null
      pending.frame = null
    },
  }
}
