import { defineStore } from 'pinia'
import { DEFAULT_MINUTES, TICK_MS, clampMinutes, progressRatio, remainingUntil } from '../time'
import { clampBreakMinutes, type BreakKind } from '../rhythm'

export type TimerPhase = 'idle' | 'running' | 'paused' | 'finished'
/** What the countdown counts: a focus block or one of the two breaks. */
export type TimerBlock = 'focus' | 'short-break' | 'long-break'

const MINUTE_MS = 60_000

interface TimerState {
  phase: TimerPhase
  durationMinutes: number
  remainingMs: number
  /** Wall-clock end of the current run; set exactly while running. It also
   *  identifies the run's chain of self-ticks (see _tick). */
  endTime: number | null
  block: TimerBlock
  /** The length of the break being counted; only read during a break. */
  breakMinutes: number
  /** The length of a minute. Only the test probe's host shortens it. */
  minuteMs: number
}

// Date.now and setTimeout are looked up on every use rather than captured, so
// fake clocks installed by tests (Vitest's, Playwright's) take effect.
function now(): number {
  return Date.now()
}

export const useTimerStore = defineStore('timer', {
  state: (): TimerState => ({
    phase: 'idle',
    durationMinutes: DEFAULT_MINUTES,
    remainingMs: DEFAULT_MINUTES * MINUTE_MS,
    endTime: null,
    block: 'focus',
    breakMinutes: 5,
    minuteMs: MINUTE_MS,
  }),

  getters: {
    /** The full length of the block being counted. */
    fullMs: (state): number => (state.block === 'focus' ? state.durationMinutes : state.breakMinutes) * state.minuteMs,
    /** 1 for a full upper glass, 0 for nothing left. */
    progress(): number {
      return progressRatio(this.remainingMs, this.fullMs)
    },
    onBreak: (state): boolean => state.block !== 'focus',
  },

  actions: {
    setDuration(minutes: number): void {
      this.durationMinutes = clampMinutes(minutes)
      // A new focus length ends a break: the user is back at work.
      if (this.block !== 'focus') {
        this.reset()
        return
      }
      // A run keeps its end time; only the denominator of its progress changes.
      if (this.phase === 'running') return
      this.remainingMs = this.fullMs
      this.phase = 'idle'
    },

    /** Turns a finished focus block into a running break of the given kind. */
    startBreak(kind: BreakKind, minutes: number): void {
      this.endTime = null
      this.block = kind === 'long' ? 'long-break' : 'short-break'
      this.breakMinutes = clampBreakMinutes(minutes)
      this.remainingMs = this.fullMs
      this.phase = 'idle'
      this.start()
    },

    /** The break's own length, as the focus duration is set: a running break
     *  keeps its end time, a paused one starts over at the new length. */
    setBreakMinutes(minutes: number): void {
      if (this.block === 'focus') return
      this.breakMinutes = clampBreakMinutes(minutes)
      if (this.phase === 'running') return
      this.remainingMs = this.fullMs
      this.phase = 'idle'
    },

    /** A finished break hands over to focus: the next click on the glass
     *  starts a focus block from the finished state, as after any finish. */
    leaveBreak(): void {
      if (this.phase !== 'finished') return
      this.block = 'focus'
    },

    /** Only the test probe's host asks for a shorter minute. */
    _setMinuteMs(ms: number): void {
      this.minuteMs = ms
      if (this.phase === 'idle') this.remainingMs = this.fullMs
    },

    start(): void {
      if (this.phase === 'running') return
      if (this.phase === 'finished') this.reset()
      if (this.remainingMs <= 0) {
        // Only reachable from a pause taken at or after the end time: the run
        // is over, so it finishes here instead of running for nothing.
        this.phase = 'finished'
        return
      }
      this.endTime = now() + this.remainingMs
      this.phase = 'running'
      this._scheduleTick()
    },

    pause(): void {
      if (this.phase !== 'running' || this.endTime === null) return
      // A pause never finishes the run, even with nothing left; start does.
      this.remainingMs = remainingUntil(this.endTime, now())
      this.endTime = null
      this.phase = 'paused'
    },

    /** Back to an idle focus block at its full length, from a break too. */
    reset(): void {
      this.endTime = null
      this.block = 'focus'
      this.remainingMs = this.fullMs
      this.phase = 'idle'
    },

    /** Refreshes the time left from the end time; arms nothing. */
    syncFromEndTime(): void {
      if (this.phase !== 'running' || this.endTime === null) return
      this.remainingMs = remainingUntil(this.endTime, now())
      if (this.remainingMs <= 0) {
        this.remainingMs = 0
        this.endTime = null
        this.phase = 'finished'
      }
    },

    /** One self-tick. Ticks are never cancelled: every way out of "running"
     *  clears or replaces the end time, so a stale tick finds a different
     *  token and its chain ends here without arming a successor. */
    _tick(token: number): void {
      if (this.phase !== 'running' || this.endTime !== token) return
      this.syncFromEndTime()
      if (this.phase === 'running') this._scheduleTick()
    },

    _scheduleTick(): void {
      const token = this.endTime
      if (token === null) return
      setTimeout(() => this._tick(token), TICK_MS)
    },
  },
})
