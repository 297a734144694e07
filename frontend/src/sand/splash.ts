// The splash where the falling grains meet the pile: its pulse at a moment
// of its cycle, which the figure writes on each of its frames.
export const SPLASH_CYCLE_MS = 500

// CSS's ease-out, cubic-bezier(0, 0, 0.58, 1): x(s) and y(s) for s in 0..1.
const bezierX = (s: number): number => 3 * (1 - s) * s * s * 0.58 + s * s * s
const bezierY = (s: number): number => 3 * (1 - s) * s * s + s * s * s

export function easeOut(x: number): number {
  if (x <= 0) return 0
  if (x >= 1) return 1
  // x(s) rises monotonically, so halving finds s to far below a pixel's worth.
  let lo = 0
  let hi = 1
  for (let i = 0; i < 30; i++) {
    const mid = (lo + hi) / 2
    if (bezierX(mid) < x) lo = mid
    else hi = mid
  }
  return bezierY((lo + hi) / 2)
}

export interface Pulse {
  opacity: number
  scale: number
}

/**
 * The splash at `elapsed` ms into its endless 0.5 s cycle: it fades in while
 * growing from 0.4 to full size, then fades out while shrinking back, each
 * half eased out.
 */
export function splashPulse(elapsed: number): Pulse {
  const cycle = (((elapsed % SPLASH_CYCLE_MS) + SPLASH_CYCLE_MS) % SPLASH_CYCLE_MS) / SPLASH_CYCLE_MS
  const rising = cycle < 0.5
  const eased = easeOut(rising ? cycle * 2 : (cycle - 0.5) * 2)
  const amount = rising ? eased : 1 - eased
  return { opacity: 0.9 * amount, scale: 0.4 + 0.6 * amount }
}
