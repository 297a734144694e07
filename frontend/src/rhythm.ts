// The focus-and-break rhythm, today's count and the wheel's step: the rules
// as pure functions. The stores and the root view apply them.
import { defaultRhythm, isRecord, type FocusToday, type Rhythm } from './config'

export const MIN_BREAK_MINUTES = 1
export const MAX_BREAK_MINUTES = 60
export const MAX_LONG_BREAK_EVERY = 12
/** One-minute blocks back to back fill a day with this many. */
export const MAX_FOCUS_COUNT = 1440

export type BreakKind = 'short' | 'long'
/** What a countdown that reached zero was. */
export type Ended = 'focus' | 'break'

function wholeWithin(value: unknown, low: number, high: number, fallback: number): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= low && value <= high ? value : fallback
}

/** The defaults overlaid member by member with what the host sent; a number
 *  that is not whole or not within its range takes its default. */
export function normalizeRhythm(loaded: unknown): Rhythm {
  const rhythm = defaultRhythm()
  if (!isRecord(loaded)) return rhythm
  if (typeof loaded.breakAfterFocus === 'boolean') rhythm.breakAfterFocus = loaded.breakAfterFocus
  rhythm.shortBreakMinutes = wholeWithin(
    loaded.shortBreakMinutes,
    MIN_BREAK_MINUTES,
    MAX_BREAK_MINUTES,
    rhythm.shortBreakMinutes,
  )
  rhythm.longBreakMinutes = wholeWithin(
    loaded.longBreakMinutes,
    MIN_BREAK_MINUTES,
    MAX_BREAK_MINUTES,
    rhythm.longBreakMinutes,
  )
  rhythm.longBreakEvery = wholeWithin(loaded.longBreakEvery, 1, MAX_LONG_BREAK_EVERY, rhythm.longBreakEvery)
  return rhythm
}

export function normalizeToday(loaded: unknown): FocusToday {
  if (!isRecord(loaded) || typeof loaded.date !== 'string') return { date: '', focusCount: 0 }
  return { date: loaded.date, focusCount: wholeWithin(loaded.focusCount, 0, MAX_FOCUS_COUNT, 0) }
}

/** A break length in whole minutes from 1 to 60, rounded as a duration is;
 *  anything that is not a finite number gives the short break's default. */
export function clampBreakMinutes(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return defaultRhythm().shortBreakMinutes
  return Math.min(MAX_BREAK_MINUTES, Math.max(MIN_BREAK_MINUTES, Math.round(value)))
}

/** The local calendar date of a wall-clock instant, "YYYY-MM-DD". */
export function localDateKey(ms: number): string {
  const d = new Date(ms)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
}

/** The count as it stands on the given date: a count kept for another day is 0. */
export function focusCountOn(today: FocusToday, dateKey: string): number {
  return today.date === dateKey ? today.focusCount : 0
}

/** The count after one more focus block reached zero on the given date. */
export function withFocusRecorded(today: FocusToday, dateKey: string): FocusToday {
  return { date: dateKey, focusCount: Math.min(MAX_FOCUS_COUNT, focusCountOn(today, dateKey) + 1) }
}

/** The break that follows the day's countToday-th focus block. */
export function breakAfter(countToday: number, rhythm: Rhythm): { kind: BreakKind; minutes: number } {
  const long = countToday > 0 && countToday % rhythm.longBreakEvery === 0
  return long
    ? { kind: 'long', minutes: rhythm.longBreakMinutes }
    : { kind: 'short', minutes: rhythm.shortBreakMinutes }
}

/** What the root view does once the reminders of a finish have been given. */
export type AfterFinish =
  | { kind: 'stay' } // the finished state stays until the user clicks the glass
  | { kind: 'restart' } // the next focus block starts at once
  | { kind: 'break'; break: BreakKind; minutes: number }
  | { kind: 'await-focus' } // the break is over; the next focus waits for a click

export function afterFinish(ended: Ended, autoLoop: boolean, rhythm: Rhythm, countToday: number): AfterFinish {
  if (ended === 'break') return autoLoop ? { kind: 'restart' } : { kind: 'await-focus' }
  if (rhythm.breakAfterFocus) {
    const next = breakAfter(countToday, rhythm)
    return { kind: 'break', break: next.kind, minutes: next.minutes }
  }
  return autoLoop ? { kind: 'restart' } : { kind: 'stay' }
}

// ---- the wheel -------------------------------------------------------------

/** A wheel event in pixels smaller than this is a touchpad's slice of a
 *  notch; from this size on, each event is one notch of a mouse wheel. */
const NOTCH_PIXELS = 16
/** Touchpad slices add up to one notch at this many pixels. */
const SLICES_PER_NOTCH_PIXELS = 50

export interface WheelInput {
  deltaX: number
  deltaY: number
  /** 0 pixels, 1 lines, 2 pages, as the web platform gives it */
  deltaMode: number
}

/** Notches turned by one wheel event, upwards positive, and the touchpad
 *  remainder to carry into the next event. A Shift held down turns the wheel
 *  sideways in some engines, so a purely sideways event counts as vertical. */
export function wheelNotches(event: WheelInput, carry: number): { notches: number; carry: number } {
  const delta = event.deltaY !== 0 ? event.deltaY : event.deltaX
  if (delta === 0 || !Number.isFinite(delta)) return { notches: 0, carry }
  if (event.deltaMode !== 0 || Math.abs(delta) >= NOTCH_PIXELS) return { notches: delta < 0 ? 1 : -1, carry: 0 }
  const sum = carry - delta
  const notches = Math.trunc(sum / SLICES_PER_NOTCH_PIXELS)
  return { notches, carry: sum - notches * SLICES_PER_NOTCH_PIXELS }
}

/** The length after some notches, one minute each or five with Shift, held within low..high. */
export function steppedMinutes(current: number, notches: number, shift: boolean, low: number, high: number): number {
  return Math.min(high, Math.max(low, current + notches * (shift ? 5 : 1)))
}
