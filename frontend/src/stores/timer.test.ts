import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, watch } from 'vue'
import { useTimerStore, type TimerPhase } from './timer'
import { TICK_MS, formatClock } from '../time'

const T0 = Date.UTC(2025, 0, 6, 9, 0, 0)
const MIN = 60_000

type Timer = ReturnType<typeof useTimerStore>

function clock(): number {
  return Date.now()
}

/** Jumps the wall clock without firing any timer. */
function moveClock(deltaMs: number): void {
  vi.setSystemTime(Date.now() + deltaMs)
}

/** Checks the invariants every action must preserve. */
function expectConsistent(timer: Timer): void {
  expect(timer.endTime !== null).toBe(timer.phase === 'running')
  if (timer.phase === 'idle') expect(timer.remainingMs).toBe(timer.durationMinutes * MIN)
  if (timer.phase === 'finished') expect(timer.remainingMs).toBe(0)
  expect(Number.isInteger(timer.remainingMs) && timer.remainingMs >= 0).toBe(true)
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
})

describe('timer store: a new store', () => {
  it('is idle at 25 minutes, full, with nothing armed', () => {
    const timer = useTimerStore()
    expect(timer.phase).toBe('idle')
    expect(timer.remainingMs).toBe(1_500_000)
    expect(formatClock(timer.remainingMs)).toBe('25:00')
    expect(timer.progress).toBe(1)
    expect(timer.endTime).toBeNull()
    expect(vi.getTimerCount()).toBe(0)
  })
})

// Every phase is reached the way a user gets there, with 25 minutes set.
const reach: Record<TimerPhase, (timer: Timer) => void> = {
  idle: () => {},
  running: (timer) => {
    timer.start()
    vi.advanceTimersByTime(MIN) // 24 minutes left, refreshed by the tick at 60 s
  },
  paused: (timer) => {
    timer.start()
    vi.advanceTimersByTime(MIN)
    timer.pause()
    vi.advanceTimersByTime(TICK_MS) // let the stale tick die
  },
  finished: (timer) => {
    timer.start()
    vi.advanceTimersByTime(25 * MIN)
  },
}

interface Row {
  from: TimerPhase
  action: string
  run: (timer: Timer) => void
  phase: TimerPhase
  /** remainingMs right after the action */
  remaining: number
  /** endTime relative to the clock at the action, when running */
  endIn?: number
  duration?: number
}

const setDuration10 = (timer: Timer) => timer.setDuration(10)
const start = (timer: Timer) => timer.start()
const pause = (timer: Timer) => timer.pause()
const reset = (timer: Timer) => timer.reset()
const sync = (timer: Timer) => timer.syncFromEndTime()

const rows: Row[] = [
  { from: 'idle', action: 'setDuration', run: setDuration10, phase: 'idle', remaining: 10 * MIN, duration: 10 },
  { from: 'idle', action: 'start', run: start, phase: 'running', remaining: 25 * MIN, endIn: 25 * MIN },
  { from: 'idle', action: 'pause', run: pause, phase: 'idle', remaining: 25 * MIN },
  { from: 'idle', action: 'reset', run: reset, phase: 'idle', remaining: 25 * MIN },
  { from: 'idle', action: 'syncFromEndTime', run: sync, phase: 'idle', remaining: 25 * MIN },
  {
    from: 'running',
    action: 'setDuration',
    run: setDuration10,
    phase: 'running',
    remaining: 24 * MIN,
    endIn: 24 * MIN,
    duration: 10,
  },
  { from: 'running', action: 'start', run: start, phase: 'running', remaining: 24 * MIN, endIn: 24 * MIN },
  { from: 'running', action: 'pause', run: pause, phase: 'paused', remaining: 24 * MIN },
  { from: 'running', action: 'reset', run: reset, phase: 'idle', remaining: 25 * MIN },
  { from: 'running', action: 'syncFromEndTime', run: sync, phase: 'running', remaining: 24 * MIN, endIn: 24 * MIN },
  { from: 'paused', action: 'setDuration', run: setDuration10, phase: 'idle', remaining: 10 * MIN, duration: 10 },
  { from: 'paused', action: 'start', run: start, phase: 'running', remaining: 24 * MIN, endIn: 24 * MIN },
  { from: 'paused', action: 'pause', run: pause, phase: 'paused', remaining: 24 * MIN },
  { from: 'paused', action: 'reset', run: reset, phase: 'idle', remaining: 25 * MIN },
  { from: 'paused', action: 'syncFromEndTime', run: sync, phase: 'paused', remaining: 24 * MIN },
  { from: 'finished', action: 'setDuration', run: setDuration10, phase: 'idle', remaining: 10 * MIN, duration: 10 },
  { from: 'finished', action: 'start', run: start, phase: 'running', remaining: 25 * MIN, endIn: 25 * MIN },
  { from: 'finished', action: 'pause', run: pause, phase: 'finished', remaining: 0 },
  { from: 'finished', action: 'reset', run: reset, phase: 'idle', remaining: 25 * MIN },
  { from: 'finished', action: 'syncFromEndTime', run: sync, phase: 'finished', remaining: 0 },
]

describe('timer store: phases against actions', () => {
  it.each(rows)('$from + $action -> $phase', (row) => {
    const timer = useTimerStore()
    reach[row.from](timer)
    expect(timer.phase).toBe(row.from)
    const at = clock()

    row.run(timer)

    expect(timer.phase).toBe(row.phase)
    expect(timer.remainingMs).toBe(row.remaining)
    expect(timer.durationMinutes).toBe(row.duration ?? 25)
    expect(timer.endTime).toBe(row.endIn === undefined ? null : at + row.endIn)
    expectConsistent(timer)

    // One tick period later: a run has refreshed itself on exactly one live
    // chain; every other phase holds still with nothing left armed.
    vi.advanceTimersByTime(TICK_MS)
    if (row.phase === 'running') {
      expect(timer.remainingMs).toBe(row.remaining - TICK_MS)
      expect(vi.getTimerCount()).toBe(1)
    } else {
      expect(timer.remainingMs).toBe(row.remaining)
      expect(timer.phase).toBe(row.phase)
      expect(vi.getTimerCount()).toBe(0)
    }
  })
})

describe('timer store: running', () => {
  it('holds 1489600 after a pause at 10.4 s and carries the 600 ms fraction into the resume', () => {
    const timer = useTimerStore()
    timer.start()
    vi.advanceTimersByTime(10_400)
    timer.pause()
    expect(timer.remainingMs).toBe(1_489_600)
    expect(formatClock(timer.remainingMs)).toBe('24:50')

    vi.advanceTimersByTime(5 * MIN) // time spent paused does not count
    timer.start()
    expect(timer.endTime).toBe(clock() + 1_489_600)
    vi.advanceTimersByTime(599)
    timer.syncFromEndTime()
    expect(formatClock(timer.remainingMs)).toBe('24:50')
    vi.advanceTimersByTime(1)
    timer.syncFromEndTime()
    expect(timer.remainingMs).toBe(1_489_000)
    expect(formatClock(timer.remainingMs)).toBe('24:49')
  })

  it('never shows "00:00" while running and finishes at the first refresh at or after the end', () => {
    const timer = useTimerStore()
    timer.setDuration(1)
    timer.start()
    const end = timer.endTime!
    const seen = new Set<string>()
    while (timer.phase === 'running') {
      seen.add(formatClock(timer.remainingMs))
      vi.advanceTimersByTime(50)
    }
    expect(seen.has('00:00')).toBe(false)
    expect(seen.has('00:01')).toBe(true)
    expect(timer.phase).toBe('finished')
    expect(clock()).toBeGreaterThanOrEqual(end)
    expect(clock() - end).toBeLessThan(TICK_MS)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('recomputes from the end time, so late ticks cause no drift', () => {
    const timer = useTimerStore()
    timer.start()
    const end = timer.endTime!
    for (let i = 0; i < 20; i++) {
      moveClock(137) // the page was busy: the tick fires late
      vi.advanceTimersByTime(TICK_MS)
      expect(timer.remainingMs).toBe(end - clock())
    }
  })

  it('ends a stale tick by its token across a pause, and across a pause and resume', () => {
    const timer = useTimerStore()
    timer.start()
    vi.advanceTimersByTime(100)
    timer.pause()
    vi.advanceTimersByTime(TICK_MS)
    expect(timer.phase).toBe('paused')
    expect(timer.remainingMs).toBe(25 * MIN - 100)
    expect(vi.getTimerCount()).toBe(0)

    timer.start() // chain A, first tick at +250
    vi.advanceTimersByTime(100)
    timer.pause()
    vi.advanceTimersByTime(50)
    timer.start() // chain B, first tick at +400 of chain A's start
    expect(vi.getTimerCount()).toBe(2)
    vi.advanceTimersByTime(100) // A's tick fires, finds another end time and dies
    expect(vi.getTimerCount()).toBe(1)
    const tick = vi.spyOn(timer, '_tick')
    vi.advanceTimersByTime(10 * TICK_MS)
    expect(tick).toHaveBeenCalledTimes(10) // one live chain, one tick a period
    expect(timer.remainingMs).toBe(timer.endTime! - (clock() - 100)) // B's last tick was 100 ms ago
  })

  it('goes straight to "finished" when started after a pause taken at the end time', () => {
    const timer = useTimerStore()
    timer.setDuration(1)
    timer.start()
    vi.advanceTimersByTime(MIN - TICK_MS) // the last tick before the end
    moveClock(TICK_MS + 3) // past the end, before any tick saw it
    timer.pause()
    expect(timer.phase).toBe('paused')
    expect(timer.remainingMs).toBe(0)
    expect(formatClock(timer.remainingMs)).toBe('00:00')

    const pending = vi.getTimerCount()
    timer.start()
    expect(timer.phase).toBe('finished')
    expect(timer.endTime).toBeNull()
    expect(vi.getTimerCount()).toBe(pending) // nothing new armed
    vi.advanceTimersByTime(TICK_MS)
    expect(vi.getTimerCount()).toBe(0)
    expect(timer.phase).toBe('finished')
  })

  it('changes only the denominator when the duration is set during a run', () => {
    const timer = useTimerStore()
    timer.start()
    const end = timer.endTime!
    vi.advanceTimersByTime(5 * MIN)
    timer.setDuration(10)
    expect(timer.phase).toBe('running')
    expect(timer.endTime).toBe(end)
    expect(timer.remainingMs).toBe(20 * MIN)
    expect(timer.progress).toBe(1)

    vi.advanceTimersByTime(10 * MIN)
    expect(timer.progress).toBe(1) // exactly 10 minutes left
    vi.advanceTimersByTime(TICK_MS)
    expect(timer.progress).toBeCloseTo((10 * MIN - TICK_MS) / (10 * MIN), 12)

    vi.advanceTimersByTime(10 * MIN - 2 * TICK_MS)
    expect(timer.phase).toBe('running')
    vi.advanceTimersByTime(TICK_MS)
    expect(timer.phase).toBe('finished')
    expect(clock()).toBe(end)
  })

  it('follows the wall clock when it is moved back and forward', () => {
    const timer = useTimerStore()
    timer.start()
    const end = timer.endTime!

    moveClock(-10 * MIN)
    vi.advanceTimersByTime(TICK_MS)
    expect(timer.remainingMs).toBe(35 * MIN - TICK_MS)
    expect(formatClock(timer.remainingMs)).toBe('35:00')
    expect(timer.progress).toBe(1)
    expect(timer.endTime).toBe(end)

    moveClock(end + 5_000 - clock())
    timer.syncFromEndTime() // the host's tick notices first
    expect(timer.phase).toBe('finished')
    expect(timer.remainingMs).toBe(0)
    vi.advanceTimersByTime(TICK_MS) // the self-tick then finds nothing to do
    expect(timer.phase).toBe('finished')
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('timer store: observed by pre-flush watchers', () => {
  function observePhase(timer: Timer): Array<[TimerPhase, TimerPhase]> {
    const changes: Array<[TimerPhase, TimerPhase]> = []
    watch(
      () => timer.phase,
      (next, prev) => changes.push([prev, next]),
    )
    return changes
  }

  it('sees start from "finished" as the single change "finished" -> "running"', async () => {
    const timer = useTimerStore()
    timer.setDuration(1)
    timer.start()
    vi.advanceTimersByTime(MIN)
    expect(timer.phase).toBe('finished')
    const changes = observePhase(timer)
    const remaining: number[] = []
    watch(
      () => timer.remainingMs,
      (value) => remaining.push(value),
    )

    timer.start()
    await nextTick()

    expect(changes).toEqual([['finished', 'running']])
    expect(remaining).toEqual([MIN])
  })

  it('tells nothing for setDuration with the current value while idle', async () => {
    const timer = useTimerStore()
    const changes = observePhase(timer)
    const seen: unknown[] = []
    watch(
      () => [timer.remainingMs, timer.durationMinutes, timer.progress],
      (v) => seen.push(v),
    )
    timer.setDuration(25)
    timer.setDuration(25.2)
    await nextTick()
    expect(changes).toEqual([])
    expect(seen).toEqual([])
  })

  it('sees each finish once, whichever refresh source notices it', async () => {
    const timer = useTimerStore()
    timer.setDuration(1)
    const changes = observePhase(timer)
    timer.start()
    await nextTick()
    moveClock(MIN)
    timer.syncFromEndTime()
    vi.advanceTimersByTime(TICK_MS)
    await nextTick()
    expect(changes).toEqual([
      ['idle', 'running'],
      ['running', 'finished'],
    ])
  })
})
