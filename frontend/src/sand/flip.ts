// The drain-and-flip sequence played on reset and on a restart after the
// finish: the upper sand drains into the pile, then the widget turns the
// glass over (the `spinning` class, see flip.css) and calls `reveal` when the
// turn ends.
import { onUnmounted, ref, type Ref } from 'vue'
import { clamp01 } from './geometry'
import { frameSlot, type FrameOptions } from './frames'

export type AnimPhase = 'draining' | 'flipping'

export const DRAIN_MS = 900

export interface FlipAnimationOptions extends FrameOptions {
  drainMs?: number
}

export interface FlipAnimation {
  /** null when no sequence is under way. */
  animPhase: Ref<AnimPhase | null>
  /** The ratio the figure shows during the sequence; null exactly when animPhase is. */
  animProgress: Ref<number | null>
  playReset(from: number): void
  playFlip(): void
  reveal(): void
}

export function useFlipAnimation(options: FlipAnimationOptions = {}): FlipAnimation {
  const frame = frameSlot(options)
  // A negative or unusable duration would make a drain that never ends.
  const drainMs =
    options.drainMs !== undefined && Number.isFinite(options.drainMs) && options.drainMs >= 0
      ? options.drainMs
      : DRAIN_MS
  const animPhase = ref<AnimPhase | null>(null)
  const animProgress = ref<number | null>(null)
  let startRatio = 1
  let startTime: number | null = null

  function stop(): void {
    frame.cancel()
    startTime = null
  }

  function drainStep(t: number): void {
    // Timed from the first frame, so a slow first frame does not eat the drain.
    if (startTime === null) startTime = t
    const raw = (t - startTime) / drainMs
    const ratio = Number.isFinite(raw) ? clamp01(raw) : 1
    animProgress.value = startRatio * (1 - ratio)
    if (ratio >= 1) {
      animProgress.value = 0
      animPhase.value = 'flipping'
      return
    }
    frame.request(drainStep)
  }

  function playFlip(): void {
    stop()
    animProgress.value = 0
    animPhase.value = 'flipping'
  }

  function playReset(from: number): void {
    stop()
    // A ratio that is not a number has nothing to drain.
    startRatio = Number.isNaN(from) ? 0 : clamp01(from)
    if (startRatio <= 0 || !frame.available) {
      playFlip()
      return
    }
    animProgress.value = startRatio
    animPhase.value = 'draining'
    frame.request(drainStep)
  }

  function reveal(): void {
    stop()
    animPhase.value = null
    animProgress.value = null
  }

  onUnmounted(stop)

  return { animPhase, animProgress, playReset, playFlip, reveal }
}
