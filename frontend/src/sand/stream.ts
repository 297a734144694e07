// The stream of grains falling from the neck onto the pile: a pure stepping
// model plus a frame loop that drives it while its owner wants grains and the
// page is visible. Units are view-box units and milliseconds, y grows downward.
import { onMounted, onUnmounted, shallowRef, watch, type ShallowRef } from 'vue'
import { frameSlot, type FrameOptions } from './frames'
import { isPageHidden, pageHidden } from '../system'

export interface Grain {
  /** Centre of the sideways sway. */
  x0: number
  y: number
  /** Sway phase in radians. */
  phase: number
}

export interface StreamState {
  /** Oldest (lowest) first. */
  grains: Grain[]
  /** Elapsed time not yet turned into grains, 0 <= carry < GRAIN_INTERVAL_MS after a step. */
  carry: number
}

/** The grains of a frame as the figure reads them. Every grain lies one
 *  emission slot's fall below the next newer one (the model only ever drops
 *  the oldest, at the target), so their number and the heights of the run's
 *  two ends place them all. */
export interface GrainRun {
  count: number
  /** The newest grain's height, the run's top; NaN while count is 0. */
  newestY: number
  /** The oldest grain's height, the run's foot; NaN while count is 0. */
  oldestY: number
}

export const FALL_SPEED = 118
export const GRAIN_INTERVAL_MS = 3
export const MAX_GAP_MS = 250
export const FALLBACK_GAP_MS = 50
export const FIRST_FRAME_GAP_MS = 16
const SWAY_MS_PER_RADIAN = 130
const SWAY_AMPLITUDE = 0.12
export const SWAY_CENTRE_MIN = 49.7
export const SWAY_CENTRE_SPAN = 0.6

export function newStream(): StreamState {
  return { grains: [], carry: 0 }
}

export function grainX(grain: Grain, t: number): number {
  return grain.x0 + Math.sin(t / SWAY_MS_PER_RADIAN + grain.phase) * SWAY_AMPLITUDE
}

function fallDistance(ms: number): number {
  return (FALL_SPEED * ms) / 1000
}

/**
 * Advances the stream by one frame of `gap` ms. Grains are emitted on a fixed
 * 3 ms grid whatever the frame rate, each starting as far below fromY as it
 * would have fallen since its slot, and vanish on reaching toY.
 */
export function stepStream(
  state: StreamState,
  gap: number,
  fromY: number,
  toY: number,
  random: () => number = Math.random,
): void {
  // A stall longer than MAX_GAP_MS (a suspended page, a debugger) must not
  // flood the glass; an unusable gap does nothing.
  let g = Number.isFinite(gap) ? gap : 0
  g = g > MAX_GAP_MS ? FALLBACK_GAP_MS : Math.max(0, g)

  const move = fallDistance(g)
  const grains = state.grains
  let kept = 0
  for (let i = 0; i < grains.length; i++) {
    const grain = grains[i]
    grain.y += move
    if (grain.y < toY) grains[kept++] = grain
  }
  grains.length = kept

  state.carry += g
  let slots = 0
  while (state.carry >= GRAIN_INTERVAL_MS) {
    state.carry -= GRAIN_INTERVAL_MS
    slots += 1
  }

  for (let k = 1; k <= slots; k++) {
    const y = fromY + fallDistance(state.carry + (slots - k) * GRAIN_INTERVAL_MS)
    if (y >= toY) continue
    const x0 = SWAY_CENTRE_MIN + random() * SWAY_CENTRE_SPAN
    const phase = random() * 2 * Math.PI
    grains.push({ x0, y, phase })
  }
}

export interface SandStreamOptions extends FrameOptions {
  running: () => boolean
  fromY: () => number
  toY: () => number
  /** The random source for new grains; default: the platform's. */
  random?: () => number
  /** True while the stream stands still (see motion.ts): the grains are
   *  drawn once where they stand, from the neck to the target, and move no
   *  more. Default: never. */
  still?: () => boolean
}

export function grainRun(state: StreamState): GrainRun {
  const count = state.grains.length
  if (count === 0) return { count, newestY: NaN, oldestY: NaN }
  return { count, newestY: state.grains[count - 1].y, oldestY: state.grains[0].y }
}

export interface SandStream {
  /** Replaced on every frame, never changed in place. */
  run: ShallowRef<GrainRun>
  /** The time of the frame that published `run`; null before the first. */
  time: ShallowRef<number | null>
}

// Height between two successive grains: one emission slot of fall.
const SLOT_FALL = fallDistance(GRAIN_INTERVAL_MS)

/** The oldest grain is as low as the target lets a grain be. */
function reachesTarget(state: StreamState, toY: number): boolean {
  return state.grains.length > 0 && state.grains[0].y + SLOT_FALL >= toY
}

/**
 * Runs the stream on animation frames for the view being set up. At most one
 * frame is pending; stopping forgets the last frame time but keeps the
 * grains, so a restart moves them on by FIRST_FRAME_GAP_MS however long the
 * stop lasted.
 */
export function useSandStream(options: SandStreamOptions): SandStream {
  const frame = frameSlot(options)
  const state = newStream()
  const run = shallowRef<GrainRun>(grainRun(state))
  const time = shallowRef<number | null>(null)
  let lastTime: number | null = null
  let mounted = false

  const still = options.still ?? (() => false)
  let publishedTime = 0

  function flowing(): boolean {
    return mounted && Boolean(options.running()) && !isPageHidden()
  }

  function shouldRun(): boolean {
    return flowing() && !still() && frame.available
  }

  function publish(t: number): void {
    publishedTime = t
    time.value = t
    run.value = grainRun(state)
  }

  /** The stream standing: filled once from the neck to the target (at most
   *  the fall from the neck to the floor in FALLBACK_GAP_MS steps), then
   *  only cut back when the target rises. Drawn without frames. */
  function showStill(): void {
    const fromY = options.fromY()
    const toY = options.toY()
    for (let steps = 0; steps < 40 && !reachesTarget(state, toY) && fromY < toY; steps++) {
      stepStream(state, FALLBACK_GAP_MS, fromY, toY, options.random)
    }
    stepStream(state, 0, fromY, toY, options.random)
    publish(publishedTime)
  }

  function reevaluate(): void {
    if (shouldRun()) {
      frame.request(onFrame)
      return
    }
    frame.cancel()
    // Forgotten even when the stop is found at the end of a frame, with no
    // frame pending: a restart always begins with a FIRST_FRAME_GAP_MS step.
    lastTime = null
    if (flowing() && still()) showStill()
  }

  function onFrame(t: number): void {
    const gap = lastTime === null ? FIRST_FRAME_GAP_MS : Math.min(FALLBACK_GAP_MS, Math.max(0, t - lastTime))
    lastTime = t
    stepStream(state, gap, options.fromY(), options.toY(), options.random)
    publish(t)
    reevaluate()
  }

  watch(() => Boolean(options.running()), reevaluate)
  // The host's word on the session; synchronous, so that hiding stops the
  // frames before anything else runs.
  watch(pageHidden, reevaluate, { flush: 'sync' })
  watch(() => Boolean(still()), reevaluate)
  // A standing stream follows its target only when the target moves.
  watch(options.toY, () => {
    if (flowing() && still()) showStill()
  })

  onMounted(() => {
    mounted = true
    document.addEventListener('visibilitychange', reevaluate)
    reevaluate()
  })

  onUnmounted(() => {
    mounted = false
    document.removeEventListener('visibilitychange', reevaluate)
    reevaluate()
  })

  return { run, time }
}
