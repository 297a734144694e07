// Countdown arithmetic shared by the timer store and the views. Everything
// here is pure: time values are wall-clock milliseconds handed in by the caller.

/** Delay of the countdown's self-tick, in milliseconds. */
export const TICK_MS = 250

/** The duration rule, in whole minutes: the one place the page keeps it. */
export const DEFAULT_MINUTES = 25
export const MIN_MINUTES = 1
export const MAX_MINUTES = 180

/** Whole minutes from 1 to 180; anything that is not a finite number gives 25. */
export function clampMinutes(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_MINUTES
  // Math.round rounds halves towards +infinity, which is what we want here
  // (2.5 -> 3); negative halves end up clamped to 1 either way.
  return Math.min(MAX_MINUTES, Math.max(MIN_MINUTES, Math.round(value)))
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0')
}

/** Whole seconds shown for a time left: rounded up, so the last millisecond
 *  still counts as a second; a non-number (NaN) counts as nothing left. */
function clockSeconds(ms: number): number {
  const raw = Math.ceil(ms / 1000)
  return Number.isFinite(raw) ? Math.max(0, raw) : 0
}

/** "mm:ss" with the seconds rounded up, so the last millisecond still reads
 *  "00:01"; minutes are not wrapped at 60 ("180:00"). */
export function formatClock(ms: number): string {
  const seconds = clockSeconds(ms)
  return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`
}

/** The clock as a screen reader says it: "剩余 24 分 30 秒", the same
 *  seconds as formatClock shows. */
export function spokenClock(ms: number): string {
  const seconds = clockSeconds(ms)
  return `剩余 ${Math.floor(seconds / 60)} 分 ${seconds % 60} 秒`
}

/** Milliseconds from now until the end, never negative. */
export function remainingUntil(end: number, now: number): number {
  return Math.max(0, end - now)
}

/** remaining / total clamped to 0..1; 0 for a non-finite input or total <= 0. */
export function progressRatio(remaining: number, total: number): number {
  if (!Number.isFinite(remaining) || !Number.isFinite(total) || total <= 0) return 0
  return Math.min(1, Math.max(0, remaining / total))
}
