import { defineStore } from 'pinia'
import { LoadConfig, SaveConfig, SetAlwaysOnTop, quitApp } from '../bridge'
import {
  defaultReminders,
  defaultRhythm,
  isRecord,
  REMINDER_KEYS,
  type FocusToday,
  type Reminders,
  type Rhythm,
  type SavedConfig,
} from '../config'
import { DEFAULT_THEME, applyTheme, normalizeTheme, type ThemeId } from '../themes'
import { DEFAULT_MINUTES, clampMinutes } from '../time'
import { clampBreakMinutes, localDateKey, normalizeRhythm, normalizeToday, withFocusRecorded } from '../rhythm'
import { createHostWrites, type HostWrites } from './hostWrites'
import { useTimerStore, type TimerBlock } from './timer'

interface SettingsState {
  durationMinutes: number
  alwaysOnTop: boolean
  theme: ThemeId
  reminders: Reminders
  /** Keep the stream falling in power saver; false follows the system. Set
   *  only in the settings file; carried through every save. */
  streamInPowerSaver: boolean
  rhythm: Rhythm
  /** Today's count as last recorded; see focusCountOn for what it shows. */
  today: FocusToday
  /** Why the settings are not being saved, for the sign that says so; empty
   *  while they are. Not part of the settings record. */
  saveTrouble: string
}

/** The pause before the load is tried again after a failure; it doubles on
 *  each failure up to LOAD_RETRY_MAX_MS. */
export const LOAD_RETRY_MS = 1000
export const LOAD_RETRY_MAX_MS = 30000

function reasonOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

/** The longest minute the test probe's host may ask for, and the shortest. */
const PROBE_MINUTE_MS = { low: 100, high: 60_000 }

/** The defaults overlaid key by key with the switches the answer carries. */
function overlayReminders(loaded: unknown): Reminders {
  const reminders = defaultReminders()
  if (!isRecord(loaded)) return reminders
  for (const key of REMINDER_KEYS) {
    const value = loaded[key]
    if (typeof value === 'boolean') reminders[key] = value
  }
  return reminders
}

function copyMember<T, K extends keyof T>(to: T, from: T, key: K): void {
  to[key] = from[key]
}

function snapshotOf(state: Omit<SettingsState, 'saveTrouble'>): SavedConfig {
  return {
    durationMinutes: state.durationMinutes,
    alwaysOnTop: state.alwaysOnTop,
    theme: state.theme,
    reminders: { ...state.reminders },
    streamInPowerSaver: state.streamInPowerSaver,
    rhythm: { ...state.rhythm },
    today: { ...state.today },
  }
}

/** The longest a quit waits for the settings writes before it goes ahead.
 *  A save takes milliseconds; the host gives up on another process's lock
 *  after 3 s, and a write queued behind that one needs its own moment. */
export const QUIT_WAIT_MS = 5000

// One line of writes per store; kept beside the store, not in its state.
const writeLines = new WeakMap<SettingsState, HostWrites>()

function writesOf(store: SettingsState): HostWrites {
  let writes = writeLines.get(store)
  if (writes === undefined) {
    // A failed save puts its reason on the sign; the next one that goes
    // through takes the sign away. Pinning saves the file too, and the host
    // fails the call only when that save fails.
    const signed = (call: Promise<void>) =>
      call.then(
        () => {
          store.saveTrouble = ''
        },
        (failure: unknown) => {
          store.saveTrouble = reasonOf(failure)
          throw failure
        },
      )
    writes = createHostWrites({
      save: () => signed(SaveConfig(snapshotOf(store))),
      pin: () => signed(SetAlwaysOnTop(store.alwaysOnTop)),
      current: (kind) => (kind === 'save' ? JSON.stringify(snapshotOf(store)) : store.alwaysOnTop),
    })
    writeLines.set(store, writes)
  }
  return writes
}

// Host calls fail without a message and the page's state stays as the user
// set it (no roll-back); only settings that are not being saved show, as a
// small sign (saveTrouble).
export const useSettingsStore = defineStore('settings', {
  state: (): SettingsState => ({
    durationMinutes: DEFAULT_MINUTES,
    alwaysOnTop: true,
    theme: DEFAULT_THEME,
    reminders: defaultReminders(),
    streamInPowerSaver: false,
    rhythm: defaultRhythm(),
    today: { date: '', focusCount: 0 },
    saveTrouble: '',
  }),

  actions: {
    /** Takes the host's settings. Until an answer has come no write goes
     *  out: it would carry the defaults over a file that was never read. A
     *  field the user changed meanwhile keeps the user's value; the held
     *  writes then send the merged state once. Resolves after the first
     *  attempt; a failed one is tried again, with growing pauses, until the
     *  host answers, and until then the sign says the settings are not
     *  being saved. */
    async load(): Promise<void> {
      const release = writesOf(this).hold()
      const before = snapshotOf(this)
      const answered = await this._loadOnce(before)
      if (answered) release()
      // The countdown starts from the duration as the first attempt left it.
      const timer = useTimerStore()
      timer.setDuration(this.durationMinutes)
      if (answered) return
      let pause = LOAD_RETRY_MS
      const retry = async () => {
        if (!(await this._loadOnce(before))) {
          pause = Math.min(pause * 2, LOAD_RETRY_MAX_MS)
          setTimeout(retry, pause)
          return
        }
        // A loaded duration that the user has not changed since replaces
        // the first attempt's while the countdown is idle.
        if (this.durationMinutes !== before.durationMinutes && timer.phase === 'idle') {
          timer.setDuration(this.durationMinutes)
        }
        release()
      }
      setTimeout(retry, pause)
    },

    /** One call of LoadConfig, its answer applied over the fields that are
     *  as they were in before. Gives whether it answered. */
    async _loadOnce(before: SavedConfig): Promise<boolean> {
      let answer: unknown
      try {
        answer = await LoadConfig()
      } catch (failure) {
        this.saveTrouble = `设置尚未读取：${reasonOf(failure)}`
        return false
      }
      if (!isRecord(answer)) {
        this.saveTrouble = '设置尚未读取'
        return false
      }
      this.saveTrouble = ''
      const untouched = <K extends keyof SavedConfig>(key: K) => this[key] === before[key]
      if (untouched('durationMinutes')) this.durationMinutes = clampMinutes(answer.durationMinutes)
      // The host always sends the switch; anything else keeps ours.
      if (untouched('alwaysOnTop') && typeof answer.alwaysOnTop === 'boolean') this.alwaysOnTop = answer.alwaysOnTop
      if (untouched('theme')) {
        this.theme = normalizeTheme(answer.theme)
        applyTheme(this.theme)
      }
      if (typeof answer.streamInPowerSaver === 'boolean') this.streamInPowerSaver = answer.streamInPowerSaver
      const loaded = overlayReminders(answer.reminders)
      for (const key of REMINDER_KEYS) {
        if (this.reminders[key] === before.reminders[key]) this.reminders[key] = loaded[key]
      }
      const rhythm = normalizeRhythm(answer.rhythm)
      for (const key of Object.keys(rhythm) as Array<keyof Rhythm>) {
        if (this.rhythm[key] === before.rhythm[key]) copyMember(this.rhythm, rhythm, key)
      }
      if (this.today.date === before.today.date && this.today.focusCount === before.today.focusCount) {
        this.today = normalizeToday(answer.today)
      }
      // Never sent by the program itself: only the test probe's host
      // shortens the minute, so that a test sees whole blocks end.
      const minute = answer.probeMinuteMs
      if (typeof minute === 'number' && minute >= PROBE_MINUTE_MS.low && minute <= PROBE_MINUTE_MS.high) {
        useTimerStore()._setMinuteMs(Math.round(minute))
      }
      return true
    },

    /** Quits once the writes in flight and those waiting behind them have
     *  settled, so the last change is not lost; a host that does not answer
     *  holds the quit back no longer than QUIT_WAIT_MS. */
    async quit(): Promise<void> {
      let timer: ReturnType<typeof setTimeout> | undefined
      const waited = new Promise<void>((resolve) => (timer = setTimeout(resolve, QUIT_WAIT_MS)))
      await Promise.race([writesOf(this).idle(), waited])
      clearTimeout(timer)
      quitApp()
    },

    /** Saves a snapshot of the state. No window position: the host keeps
     *  its own. While an earlier write is pending, the newest state goes
     *  once it settles (see hostWrites). A failure is dropped: page and file
     *  differ until a later save succeeds. */
    persist(): Promise<void> {
      return writesOf(this).request('save')
    },

    /** The host stores, saves and applies the switch itself, so no persist.
     *  The switch keeps the new value whatever the host answers. */
    setAlwaysOnTop(on: boolean): Promise<void> {
      this.alwaysOnTop = on
      return writesOf(this).request('pin')
    },

    /** One more focus block reached zero at the given instant: counted on
     *  its local date and saved at once, so a crash loses none. */
    recordFocus(now: number): Promise<void> {
      this.today = withFocusRecorded(this.today, localDateKey(now))
      return this.persist()
    },

    /** The user chose a length on the clock (its editor or the wheel): the
     *  focus duration, or a break's own, 1 to 60 minutes. The countdown
     *  takes it when it counts that block, and it is saved; a break that
     *  ended while the editor was open keeps the length for next time. */
    chooseDuration(target: TimerBlock, minutes: number): Promise<void> {
      const timer = useTimerStore()
      if (target === 'focus') {
        const m = clampMinutes(minutes)
        timer.setDuration(m)
        this.durationMinutes = m
      } else {
        const m = clampBreakMinutes(minutes)
        if (timer.block === target) timer.setBreakMinutes(m)
        if (target === 'long-break') this.rhythm.longBreakMinutes = m
        else this.rhythm.shortBreakMinutes = m
      }
      return this.persist()
    },

    async setTheme(id: string): Promise<void> {
      this.theme = normalizeTheme(id)
      applyTheme(this.theme)
      await this.persist()
    },
  },
})
