// The settings record as the page exchanges it with the host: the same JSON
// form as the settings file, with lower-camel-case keys.
import { DEFAULT_THEME } from './themes'
import { DEFAULT_MINUTES } from './time'

export interface Reminders {
  sound: boolean
  windowFlash: boolean
  notification: boolean
  autoLoop: boolean
}

export const REMINDER_KEYS = [
  'sound',
  'windowFlash',
  'notification',
  'autoLoop',
] as const satisfies readonly (keyof Reminders)[]

export interface WindowPos {
  x: number
  y: number
}

/** The focus-and-break rhythm as the settings hold it. */
export interface Rhythm {
  /** A break follows each focus block that reaches zero. */
  breakAfterFocus: boolean
  shortBreakMinutes: number
  longBreakMinutes: number
  /** Every this many focus blocks of the day, the break is the long one. */
  longBreakEvery: number
}

/** Focus blocks that reached zero on one local date ("YYYY-MM-DD"). */
export interface FocusToday {
  date: string
  focusCount: number
}

export interface Config {
  durationMinutes: number
  alwaysOnTop: boolean
  reminders: Reminders
  /** Any text: the host stores it without examining it. */
  theme: string
  /** Keep the stream falling in power saver; false (the default) follows the system. */
  streamInPowerSaver: boolean
  rhythm: Rhythm
  today: FocusToday
  /** Present only when the host holds a window position; the page never sends it. */
  window?: WindowPos
}

/** What the page saves: everything but the window position, which the host keeps. */
export type SavedConfig = Omit<Config, 'window'>

/** A JSON object, as a settings record or its reminders must be. */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** A new record on every call, so callers may change it in place. */
export function defaultReminders(): Reminders {
  return { sound: true, windowFlash: true, notification: true, autoLoop: false }
}

export function defaultRhythm(): Rhythm {
  return { breakAfterFocus: false, shortBreakMinutes: 5, longBreakMinutes: 15, longBreakEvery: 4 }
}

export function defaultConfig(): Config {
  return {
    durationMinutes: DEFAULT_MINUTES,
    alwaysOnTop: true,
    reminders: defaultReminders(),
    theme: DEFAULT_THEME,
    streamInPowerSaver: false,
    rhythm: defaultRhythm(),
    today: { date: '', focusCount: 0 },
  }
}
