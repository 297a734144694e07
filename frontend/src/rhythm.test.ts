import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useTimerStore } from './stores/timer'
import { useSettingsStore } from './stores/settings'
import { defaultRhythm, type FocusToday, type Rhythm } from './config'
import {
  afterFinish,
  breakAfter,
  focusCountOn,
  localDateKey,
  normalizeRhythm,
  steppedMinutes,
  wheelNotches,
  withFocusRecorded,
} from './rhythm'
import { installFakeHost, removeFakeHost, type FakeHost } from '../testing/fakeHost'
import { mountApp, unmountApp } from '../testing/page'

const MIN = 60_000
// Local wall-clock times, so the day boundary is the machine's own midnight.
const at = (day: number, hour: number, minute: number) => new Date(2026, 11, day, hour, minute).getTime()

describe('rhythm: rules', () => {
  const rhythm: Rhythm = { breakAfterFocus: true, shortBreakMinutes: 5, longBreakMinutes: 15, longBreakEvery: 4 }

  it.each([
    [1, 'short', 5],
    [3, 'short', 5],
    [4, 'long', 15],
    [5, 'short', 5],
    [8, 'long', 15],
  ])("the day's focus block %i is followed by the %s break", (count, kind, minutes) => {
    expect(breakAfter(count, rhythm)).toEqual({ kind, minutes })
  })

  it.each([
    ['focus', false, false, 'stay'],
    ['focus', true, false, 'restart'],
    ['focus', false, true, 'break'],
    ['focus', true, true, 'break'],
    ['break', false, true, 'await-focus'],
    ['break', true, true, 'restart'],
  ] as const)('after a %s block with auto loop %s and the rhythm %s: %s', (ended, autoLoop, on, kind) => {
    expect(afterFinish(ended, autoLoop, { ...rhythm, breakAfterFocus: on }, 1).kind).toBe(kind)
  })

  it.each([
    ['nothing', undefined, defaultRhythm()],
    [
      'limits',
      { shortBreakMinutes: 1, longBreakMinutes: 60, longBreakEvery: 12 },
      { ...defaultRhythm(), shortBreakMinutes: 1, longBreakMinutes: 60, longBreakEvery: 12 },
    ],
    ['out of range', { shortBreakMinutes: 0, longBreakMinutes: 61, longBreakEvery: 13 }, defaultRhythm()],
    [
      'not whole or not numbers',
      { shortBreakMinutes: 4.5, longBreakMinutes: '20', longBreakEvery: null },
      defaultRhythm(),
    ],
    ['a switch that is not a boolean', { breakAfterFocus: 1 }, defaultRhythm()],
  ])('maps %s to the defaults member by member', (_name, loaded, expected) => {
    expect(normalizeRhythm(loaded)).toEqual(expected)
  })

  it('counts by local date and starts again on the next day', () => {
    const evening = localDateKey(at(17, 23, 59))
    const morning = localDateKey(at(18, 0, 0))
    expect(evening).toBe('2026-12-17')
    expect(morning).toBe('2026-12-18')
    let today: FocusToday = { date: '2026-12-16', focusCount: 9 }
    expect(focusCountOn(today, evening)).toBe(0)
    today = withFocusRecorded(today, evening)
    today = withFocusRecorded(today, evening)
    expect(today).toEqual({ date: '2026-12-17', focusCount: 2 })
    expect(focusCountOn(today, morning)).toBe(0)
    expect(withFocusRecorded(today, morning)).toEqual({ date: '2026-12-18', focusCount: 1 })
  })

  it.each([
    ['a mouse notch up, in pixels', { deltaX: 0, deltaY: -53, deltaMode: 0 }, 0, 1, 0],
    ['a mouse notch down, in lines', { deltaX: 0, deltaY: 3, deltaMode: 1 }, 0, -1, 0],
    ['a notch turned sideways by Shift', { deltaX: -100, deltaY: 0, deltaMode: 0 }, 0, 1, 0],
    ['a touchpad slice', { deltaX: 0, deltaY: -10, deltaMode: 0 }, 0, 0, 10],
    ['the slice that completes a notch', { deltaX: 0, deltaY: -10, deltaMode: 0 }, 45, 1, 5],
    ['no movement', { deltaX: 0, deltaY: 0, deltaMode: 0 }, 7, 0, 7],
  ])('the wheel: %s', (_name, event, carry, notches, rest) => {
    expect(wheelNotches(event, carry)).toEqual({ notches, carry: rest })
  })

  it.each([
    [25, 1, false, 26],
    [25, -1, true, 20],
    [180, 1, false, 180],
    [3, -1, true, 1],
  ])('%i minutes, %i notch(es), Shift %s: %i', (from, notches, shift, to) => {
    expect(steppedMinutes(from, notches, shift, 1, 180)).toBe(to)
  })
})

// ---- the whole page -----------------------------------------------------------

function q(selector: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(selector)
}

function click(el: Element | null): void {
  if (el === null) throw new Error('nothing to click')
  el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }))
}

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve()
  await nextTick()
  // jsdom plays no animations: end the glass's turn as the browser would.
  const spinning = q('.flip.spinning')
  if (spinning !== null) {
    spinning.dispatchEvent(new Event('animationend'))
    await nextTick()
  }
}

interface Page {
  fake: FakeHost
  timer: ReturnType<typeof useTimerStore>
  settings: ReturnType<typeof useSettingsStore>
}

async function mountPage(
  options: { autoLoop?: boolean; rhythm?: Partial<Rhythm>; today?: FocusToday } = {},
): Promise<Page> {
  const fake = installFakeHost({
    config: {
      durationMinutes: 2,
      alwaysOnTop: true,
      theme: 'violet-night',
      reminders: { sound: false, windowFlash: false, notification: true, autoLoop: options.autoLoop ?? false },
      rhythm: {
        breakAfterFocus: true,
        shortBreakMinutes: 1,
        longBreakMinutes: 3,
        longBreakEvery: 4,
        ...options.rhythm,
      },
      today: options.today ?? { date: '', focusCount: 0 },
    },
  })
  const pinia = mountApp()
  await settle()
  return { fake, timer: useTimerStore(pinia), settings: useSettingsStore(pinia) }
}

async function pass(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms)
  await settle()
}

/** What the face shows and what the host was told. */
function face(page: Page) {
  const time = q('.time')
  // The digits are the clock's own text; its marks (pause, break) are elements.
  const digits = [...(time?.childNodes ?? [])]
    .filter((n) => n.nodeType === Node.TEXT_NODE)
    .map((n) => n.textContent)
    .join('')
  return {
    phase: page.timer.phase,
    clock: digits.trim(),
    label: q('.break-label')?.textContent ?? null,
    calm: time?.classList.contains('on-break') ?? false,
  }
}

function notices(page: Page): unknown[][] {
  return page.fake.calls.filter((c) => c.method === 'NotifyFinished').map((c) => c.args)
}

function lastSaved(page: Page): Record<string, unknown> {
  const saves = page.fake.calls.filter((c) => c.method === 'SaveConfig')
  return saves[saves.length - 1].args[0] as Record<string, unknown>
}

function wheel(deltaY: number, shiftKey = false): void {
  q('.time')!.dispatchEvent(new WheelEvent('wheel', { deltaY, deltaMode: 0, shiftKey, bubbles: true }))
}

beforeEach(() => {
  vi.useFakeTimers({
    now: at(17, 9, 0),
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  })
  vi.stubGlobal('requestAnimationFrame', () => 0)
  vi.stubGlobal('cancelAnimationFrame', () => {})
  document.documentElement.removeAttribute('data-theme')
})

afterEach(() => {
  unmountApp()
  removeFakeHost()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

/** Ways to reach each phase of the rhythm, as the user gets there. */
const reach: Record<string, (page: Page) => Promise<void>> = {
  'focus running': async () => {
    click(q('.flip'))
    await settle()
  },
  'focus paused': async (page) => {
    await reach['focus running'](page)
    await pass(30_000)
    click(q('.flip'))
    await settle()
  },
  'short break running': async (page) => {
    await reach['focus running'](page)
    await pass(2 * MIN)
  },
  'short break paused': async (page) => {
    await reach['short break running'](page)
    await pass(10_000)
    click(q('.flip'))
    await settle()
  },
}

describe('rhythm: phase × event through the page', () => {
  it.each([
    // from, event, then: phase, clock, label
    ['focus running', 'focus end', 'running', '01:00', '休息'],
    ['short break running', 'break end', 'finished', '00:00', null],
    ['short break running', 'reset', 'idle', '02:00', null],
    ['short break paused', 'reset', 'idle', '02:00', null],
    ['short break running', 'typed duration', 'idle', '07:00', null],
    ['short break paused', 'typed duration', 'idle', '07:00', null],
    ['short break running', 'pause', 'paused', '00:50', '休息'],
    ['short break paused', 'pause', 'running', '00:50', '休息'],
    ['short break paused', 'wheel', 'idle', '02:00', '休息'],
    ['short break running', 'wheel', 'running', '00:50', '休息'],
    ['focus paused', 'wheel', 'idle', '03:00', null],
    ['focus running', 'wheel', 'running', '01:50', null],
  ])('%s, then %s: %s at %s, label %s', async (from, event, phase, clock, label) => {
    const page = await mountPage()
    await reach[from](page)
    if (event === 'focus end') await pass(2 * MIN)
    else if (event === 'break end') await pass(MIN)
    else if (event === 'reset') {
      q('.widget')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
      await settle()
      click([...document.querySelectorAll('.menu button')].find((b) => b.textContent?.trim() === '重置') ?? null)
      await settle()
    } else if (event === 'typed duration') {
      // The editor opened on the focus duration before the break began.
      void page.settings.chooseDuration('focus', 7)
      await settle()
    } else if (event === 'pause') {
      await pass(10_000)
      click(q('.flip'))
      await settle()
    } else if (event === 'wheel') {
      if (from.endsWith('running')) await pass(10_000)
      wheel(-53)
      await settle()
    }
    expect(face(page)).toEqual({ phase, clock, label, calm: label !== null })
  })

  it('a focus end counts, reminds with the focus text and starts the short break; its end reminds with the break text and waits', async () => {
    const page = await mountPage()
    await reach['focus running'](page)
    await pass(2 * MIN)
    expect(notices(page)).toEqual([[]])
    expect(lastSaved(page).today).toEqual({ date: '2026-12-17', focusCount: 1 })
    expect(q('.time')!.title).toBe('点击修改休息时长\n今日专注 1 次')

    await pass(MIN)
    expect(notices(page)).toEqual([[], ['break']])
    // The break is over and the next focus waits for the glass; the count is
    // not raised by a break.
    expect(face(page)).toEqual({ phase: 'finished', clock: '00:00', label: null, calm: false })
    expect(lastSaved(page).today).toEqual({ date: '2026-12-17', focusCount: 1 })
    click(q('.flip'))
    await settle()
    expect(face(page)).toEqual({ phase: 'running', clock: '02:00', label: null, calm: false })
  })

  it('with auto loop on, the next focus block starts as the break ends', async () => {
    const page = await mountPage({ autoLoop: true })
    await reach['short break running'](page)
    await pass(MIN)
    expect(notices(page)).toEqual([[], ['break']])
    expect(face(page)).toEqual({ phase: 'running', clock: '02:00', label: null, calm: false })
  })

  it("the day's fourth focus block earns the long break", async () => {
    const page = await mountPage({ today: { date: '2026-12-17', focusCount: 3 } })
    await reach['focus running'](page)
    await pass(2 * MIN)
    expect(face(page)).toEqual({ phase: 'running', clock: '03:00', label: '长休息', calm: true })
    expect(lastSaved(page).today).toEqual({ date: '2026-12-17', focusCount: 4 })
  })

  it('the clock during a break edits the break: its length, saved, within 1 to 60', async () => {
    const page = await mountPage()
    await reach['short break paused'](page)
    click(q('.time'))
    await settle()
    expect(q('.edit-digits')!.textContent).toBe('1')
    for (const k of ['9', '0', 'Enter']) {
      q('.time-input')!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }))
    }
    await settle()
    expect(face(page)).toEqual({ phase: 'idle', clock: '60:00', label: '休息', calm: true })
    expect(lastSaved(page).rhythm).toMatchObject({ shortBreakMinutes: 60 })
    expect(page.timer.durationMinutes).toBe(2)
  })

  it('the wheel on an idle clock saves the duration: one minute a notch, five with Shift, within 1 to 180', async () => {
    const page = await mountPage({ rhythm: { breakAfterFocus: false } })
    wheel(-53)
    wheel(-53, true)
    await settle()
    expect(face(page).clock).toBe('08:00')
    await vi.advanceTimersByTimeAsync(0)
    expect(lastSaved(page).durationMinutes).toBe(8)
    for (let i = 0; i < 3; i++) wheel(120, true)
    await settle()
    expect(page.timer.durationMinutes).toBe(1)
  })

  it('with the rhythm off, a finish flows as before: no break, no break text', async () => {
    const page = await mountPage({ rhythm: { breakAfterFocus: false } })
    await reach['focus running'](page)
    await pass(2 * MIN)
    expect(face(page)).toEqual({ phase: 'finished', clock: '00:00', label: null, calm: false })
    expect(notices(page)).toEqual([[]])
    expect(lastSaved(page).today).toEqual({ date: '2026-12-17', focusCount: 1 })
  })

  it("today's count: in the menu's first line, and back to 0 at midnight", async () => {
    vi.setSystemTime(at(17, 23, 57))
    const page = await mountPage({ rhythm: { breakAfterFocus: false }, today: { date: '2026-12-16', focusCount: 5 } })
    const menuCount = async () => {
      q('.widget')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
      await settle()
      const first = q('.menu')!.firstElementChild!
      const text = first.tagName === 'BUTTON' ? null : first.textContent
      q('.widget')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
      await settle()
      return text
    }
    expect(await menuCount()).toBe('今日专注 0 次')
    await reach['focus running'](page)
    await pass(2 * MIN)
    expect(await menuCount()).toBe('今日专注 1 次')
    expect(q('.time')!.title).toBe('点击修改时长\n今日专注 1 次')
    // Midnight passes with nothing running: the count shown drops to 0.
    await pass(2 * MIN)
    expect(q('.time')!.title).toBe('点击修改时长\n今日专注 0 次')
    click(q('.flip'))
    await settle()
    await pass(2 * MIN)
    expect(lastSaved(page).today).toEqual({ date: '2026-12-18', focusCount: 1 })
    expect(await menuCount()).toBe('今日专注 1 次')
  })
})
