// A value the figure draws in step with its own frames. Every change the page
// shows costs a whole drawn frame (raster, compositing, the copy to the
// window), whatever it changed. The countdown moves the chambers four times a
// second, out of step with the falling grains' frames, and so added a fifth
// more drawn frames to those of the stream alone. Held until the stream's next
// frame, such a change is drawn with it instead.
import { onScopeDispose, shallowRef, watch, type ShallowRef } from 'vue'

export interface HeldValueOptions<T> {
  source: () => T
  /** True while the frames run; a change that comes then is held. Read only when a change comes. */
  holding: () => boolean
  /** The frames' interval, ms. */
  interval: number
  now?: () => number
}

export interface HeldValue<T> {
  value: Readonly<ShallowRef<T>>
  /** Takes a held change now: on every drawn frame, and when the frames stop. */
  take(): void
}

/**
 * `source()` as it stands at the last drawn frame while `holding()`, and as
 * it stands now otherwise. A change that follows the one before it sooner
 * than the frames' interval is not held: such a value (the drain before the
 * turn-over) already moves on every page frame and would only lose its
 * smoothness. A held change is drawn at the latest after two intervals, in
 * case no frame comes.
 */
export function useHeldValue<T>(options: HeldValueOptions<T>): HeldValue<T> {
  const now = options.now ?? (() => performance.now())
  const value = shallowRef(options.source()) as ShallowRef<T>
  let lastChange = -Infinity
  let fallback: ReturnType<typeof setTimeout> | null = null

  function release(): void {
    if (fallback !== null) clearTimeout(fallback)
    fallback = null
    value.value = options.source()
  }

  watch(options.source, () => {
    const at = now()
    const quick = at - lastChange < options.interval
    lastChange = at
    if (!options.holding() || quick) release()
    else fallback ??= setTimeout(release, 2 * options.interval)
  })
  onScopeDispose(() => {
    if (fallback !== null) clearTimeout(fallback)
    fallback = null
  })

  return {
    value,
    take() {
      if (fallback !== null) release()
    },
  }
}
