// The falling grains drawn once, as one tall strip, and slid down the neck by
// a single transform per step. Under software rendering a drawn frame costs
// mostly a fixed amount whatever changed, and a path rewritten on every step
// adds parsing and repaint work on top; a translated path that never changes
// does not.
//
// The stream model stays the only judge of where grains are. Its grains are a
// run of consecutive 3 ms slots (it only ever drops the oldest ones, at the
// target line), all falling at one speed, so every drawn grain sits a whole
// number of GRAIN_SPACINGs above the oldest. The strip holds the same run,
// grain for grain: the model draws its random numbers from the strip's own
// pattern, so the n-th grain it makes has the sway centre the strip drew for
// it. The sway itself is frozen at that centre, never more than the sway's
// amplitude (0.12 units) from where the model would draw the grain.
import { FALL_SPEED, GRAIN_INTERVAL_MS, SWAY_CENTRE_MIN, SWAY_CENTRE_SPAN, type GrainRun } from './stream'
import { fixed2 } from './geometry'

/** Height between two successive grains: one 3 ms slot of fall. */
export const GRAIN_SPACING = (FALL_SPEED * GRAIN_INTERVAL_MS) / 1000
export const GRAIN_RADIUS = 0.3
/**
 * Grains before the strip's pattern repeats. Longer than the longest stream
 * (about 166 grains from the neck to the floor), so no two grains in view
 * share a sway centre; the repetition shows only as the same ripple coming
 * round every 1.5 s.
 */
export const STRIP_PERIOD = 500

export interface GrainStrip {
  readonly period: number
  /** Two uniform numbers per grain of the pattern: its sway centre's, then its phase's. */
  readonly pattern: readonly number[]
  /** Numbers handed to the model so far; twice the grains it has made. */
  drawn: number
  /** The random source to give the stream model. */
  random(): number
}

export function newGrainStrip(period = STRIP_PERIOD, random: () => number = Math.random): GrainStrip {
  const pattern = Array.from({ length: 2 * period }, () => random())
  const strip: GrainStrip = {
    period,
    pattern,
    drawn: 0,
    random() {
      const value = pattern[strip.drawn % pattern.length]
      strip.drawn += 1
      return value
    },
  }
  return strip
}

function mod(a: number, m: number): number {
  return ((a % m) + m) % m
}

/**
 * The strip's path in its own coordinates: `period + capacity` circles, the
 * i-th at y = i × GRAIN_SPACING, holding pattern grain (-i mod period). Read
 * downward, the strip therefore steps back through the pattern exactly as
 * older grains follow newer ones, and any run of up to `capacity` grains
 * starting in the first period is whole.
 */
export function stripPath(strip: GrainStrip, capacity: number): string {
  let d = ''
  const count = strip.period + Math.max(0, Math.ceil(capacity))
  for (let i = 0; i < count; i++) {
    const x = SWAY_CENTRE_MIN + strip.pattern[2 * mod(-i, strip.period)] * SWAY_CENTRE_SPAN
    // Three decimals keep every y an exact multiple of the 0.354 spacing.
    d += `M${fixed2(x)},${(i * GRAIN_SPACING).toFixed(3)}m-0.3,0a0.3,0.3 0 1,0 0.6,0a0.3,0.3 0 1,0 -0.6,0`
  }
  return d
}

export interface StripPlacement {
  /** Downward shift of the strip, view-box units. */
  offset: number
  /** Grain centres in [top, bottom) are shown. */
  top: number
  bottom: number
  /** Grains in view; the strip needs at least this capacity. */
  count: number
}

/**
 * Where the strip goes so that it shows exactly the model's grains: its
 * newest grain lands on the newest grain's height and a clip keeps the run
 * between fromY and the oldest grain. Once the stream reaches its target (the
 * next older grain would lie at or past toY) the clip's foot is toY itself, so
 * in a steady stream only the offset changes from step to step.
 */
export function placeStrip(strip: GrainStrip, run: GrainRun, fromY: number, toY: number): StripPlacement {
  const { count, newestY: newest, oldestY: oldest } = run
  if (count === 0) return { offset: 0, top: fromY, bottom: fromY, count }
  const made = strip.drawn / 2
  const first = mod(-(made - 1), strip.period)
  const full = oldest + GRAIN_SPACING >= toY
  return {
    offset: newest - first * GRAIN_SPACING,
    top: fromY,
    bottom: full ? toY : oldest + GRAIN_RADIUS,
    count,
  }
}
