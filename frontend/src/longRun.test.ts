// The whole page over a long run, on a fake clock and the fake host: hundreds
// of countdowns with automatic restart, pauses, resets, duration changes,
// theme and switch changes, pin presses and wall-clock jumps both ways, all
// done through the views as a user would. After every step the countdown
// must be coherent; at the end, back where it started, the page must hold no
// more timers, frame requests, listeners or elements than at the start.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, watch } from 'vue'
import { useTimerStore } from './stores/timer'
import { useSettingsStore } from './stores/settings'
import { formatClock } from './time'
import { handFrames } from '../testing/frames'
import { installFakeHost, removeFakeHost, type FakeHost } from '../testing/fakeHost'
import { mountApp, unmountApp } from '../testing/page'

const SEED = 20261216
const STEPS = 1400
const MIN = 60_000
const HOST_TICK_MS = 250
const WAIT_STEP_MS = 1000
const T0 = Date.UTC(2026, 2, 2, 9, 0, 0)
const PHASES = ['idle', 'running', 'paused', 'finished']

/** A small seeded generator, so a failing run can be replayed step by step. */
function randomFrom(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

/** Every listener added to the window, the document or an element, until removed. */
function listenerLedger() {
  const add = EventTarget.prototype.addEventListener
  const remove = EventTarget.prototype.removeEventListener
  const live: Array<{ target: EventTarget; type: string; listener: unknown; capture: boolean }> = []
  const captureOf = (options: unknown) =>
    typeof options === 'boolean' ? options : Boolean((options as AddEventListenerOptions | undefined)?.capture)
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    const capture = captureOf(options)
    if (!live.some((l) => l.target === this && l.type === type && l.listener === listener && l.capture === capture)) {
      live.push({ target: this, type, listener, capture })
    }
    return add.call(this, type, listener, options)
  }
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    const capture = captureOf(options)
    const at = live.findIndex(
      (l) => l.target === this && l.type === type && l.listener === listener && l.capture === capture,
    )
    if (at >= 0) live.splice(at, 1)
    return remove.call(this, type, listener, options)
  }
  return {
    /** Listeners that events can still reach: those on nodes that have left
     *  the document go with their nodes, and are forgotten here. */
    count(): number {
      for (let i = live.length - 1; i >= 0; i--) {
        const target = live[i].target
        if (target instanceof Node && !(target instanceof Document) && !target.isConnected) live.splice(i, 1)
      }
      return live.length
    },
    restore(): void {
      EventTarget.prototype.addEventListener = add
      EventTarget.prototype.removeEventListener = remove
    },
  }
}

// The live region keeps its last few lines by design (bounded, checked
// below); they are not counted as the page's growth.
const LIVE_LINES = '[role="log"] > *'

function nodeCount(): number {
  const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL, (node) =>
    (node instanceof Element ? node : node.parentElement)?.closest(LIVE_LINES)
      ? NodeFilter.FILTER_REJECT
      : NodeFilter.FILTER_ACCEPT,
  )
  let n = 0
  while (walker.nextNode()) n++
  return n
}

function q(selector: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(selector)
}

function click(el: Element | null): void {
  if (el === null) throw new Error('nothing to click')
  el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }))
}

function rightClick(el: Element | null): void {
  if (el === null) throw new Error('nothing to right-click')
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 }))
}

function key(el: Element | null, name: string): void {
  if (el === null) throw new Error('no digits box')
  el.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))
}

/** Lets answers, watchers and renders that are due run, as between two events. */
async function settle(): Promise<void> {
  // The load's answers pass through a few awaits of their own (the fake
  // host's, the store's, the page's), so give the chain room to finish.
  for (let i = 0; i < 10; i++) await Promise.resolve()
  await nextTick()
}

describe('page: a long run', () => {
  let ledger: ReturnType<typeof listenerLedger> | undefined
  let fake: FakeHost

  beforeEach(() => {
    vi.useFakeTimers({ now: T0, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    document.documentElement.removeAttribute('data-theme')
  })

  afterEach(() => {
    unmountApp()
    ledger?.restore()
    ledger = undefined
    removeFakeHost()
    vi.unstubAllGlobals()
    vi.useRealTimers()
  })

  it('keeps the countdown coherent through hundreds of countdowns and ends with nothing left behind', async () => {
    const random = randomFrom(SEED)
    const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]
    const frames = handFrames()
    vi.stubGlobal('requestAnimationFrame', frames.requestFrame)
    vi.stubGlobal('cancelAnimationFrame', frames.cancelFrame)
    // The frames' own clock only moves forward, as the page's frame time does
    // whatever the wall clock does.
    let frameTime = 0
    const deliver = (elapsed: number) => frames.frame((frameTime += elapsed))
    expect(document.hidden).toBe(false)
    // jsdom's selector engine listens on the document once, on first use.
    document.querySelector('body')
    ledger = listenerLedger()

    fake = installFakeHost({
      config: {
        durationMinutes: 1,
        alwaysOnTop: true,
        theme: 'violet-night',
        reminders: { sound: true, windowFlash: true, notification: true, autoLoop: true },
      },
    })
    const pinia = mountApp()
    await settle()
    const timer = useTimerStore(pinia)
    const settings = useSettingsStore(pinia)
    expect(timer.durationMinutes).toBe(1)
    // The first paint, and what the page does once after it (the sound's
    // first start), so that the start below is the page as a user first sees it.
    deliver(16)
    await vi.advanceTimersByTimeAsync(0)
    await settle()
    // The host's own tick, every 250 ms for the life of the page.
    setInterval(() => fake.emit('tick'), HOST_TICK_MS)

    // The time left may exceed the duration only by the time the wall clock
    // was set back while a run held it; a run begun afresh is bound by its duration.
    let ceiling = timer.durationMinutes * MIN
    let countdowns = 0
    watch(
      () => timer.phase,
      (phase, before) => {
        if (phase === 'finished') countdowns += 1
        const fresh = phase === 'idle' || phase === 'finished' || (phase === 'running' && before !== 'paused')
        if (fresh) ceiling = timer.durationMinutes * MIN
      },
      { flush: 'sync' },
    )
    watch(
      () => timer.durationMinutes,
      (minutes) => {
        ceiling = Math.max(ceiling, minutes * MIN)
      },
      { flush: 'sync' },
    )

    function problems(): string[] {
      const found: string[] = []
      const { phase, remainingMs, endTime, durationMinutes, progress } = timer
      if (!PHASES.includes(phase)) found.push(`phase ${phase}`)
      if ((endTime !== null) !== (phase === 'running')) found.push(`end time ${endTime} in ${phase}`)
      if (!Number.isInteger(remainingMs) || remainingMs < 0) found.push(`time left ${remainingMs}`)
      if (remainingMs > ceiling) found.push(`time left ${remainingMs} above ${ceiling}`)
      if (phase === 'idle' && remainingMs !== durationMinutes * MIN)
        found.push(`idle with ${remainingMs} of ${durationMinutes} min`)
      if (phase === 'finished' && remainingMs !== 0) found.push(`finished with ${remainingMs} left`)
      if (phase === 'running' && remainingMs === 0) found.push('running with nothing left')
      if (!(progress >= 0 && progress <= 1)) found.push(`progress ${progress}`)
      const clock = q('.time')
      if (clock !== null && clock.textContent !== formatClock(remainingMs)) {
        found.push(`clock ${clock.textContent} for ${remainingMs} ms`)
      }
      const theme = document.documentElement.getAttribute('data-theme')
      if (theme !== settings.theme) found.push(`page coloured ${theme} with ${settings.theme} chosen`)
      if (frames.pending() > 2) found.push(`${frames.pending()} frames pending`)
      return found
    }

    // Page time goes on a second at a time, with every timer due in it
    // (self-ticks, host ticks, flashes); then a frame comes, and a half-turn
    // of the glass under way since the last second ends.
    async function wait(ms: number): Promise<void> {
      for (let left = ms; left > 0; left -= WAIT_STEP_MS) {
        const spinning = q('.flip.spinning')
        const elapsed = Math.min(WAIT_STEP_MS, left)
        await vi.advanceTimersByTimeAsync(elapsed)
        deliver(elapsed)
        if (spinning !== null && spinning === q('.flip.spinning')) spinning.dispatchEvent(new Event('animationend'))
        await settle()
      }
    }

    async function menu(text: string): Promise<void> {
      if (q('.menu') === null) rightClick(q('.widget'))
      await settle()
      const button = [...document.querySelectorAll('.menu button')].find(
        (b) => b.querySelector('.item-text')?.textContent === text,
      )
      click(button ?? null)
      await settle()
    }

    async function inPanel(act: () => void): Promise<void> {
      await menu('设置')
      act()
      await settle()
      click(q('.done'))
      await settle()
    }

    function row(label: string): HTMLElement | null {
      const found = [...document.querySelectorAll('.row')].find((r) => r.textContent?.includes(label))
      return (found?.querySelector('.row-check') as HTMLElement | undefined) ?? null
    }

    const ops: Array<[number, string, () => Promise<void>]> = [
      [15, 'wait', () => wait(250 + Math.floor(random() * 40) * 250)],
      // A user starts the glass far more often than pausing it.
      [
        18,
        'glass',
        async () => {
          if (timer.phase !== 'running' || random() < 0.3) click(q('.flip'))
        },
      ],
      [40, 'clock forward', async () => void vi.setSystemTime(Date.now() + Math.floor(random() * 2 * 60 * MIN))],
      [
        8,
        'clock back',
        async () => {
          const back = Math.floor(random() * 2 * 60 * MIN)
          if (timer.phase === 'running') ceiling += back
          vi.setSystemTime(Date.now() - back)
        },
      ],
      [4, 'reset', () => menu('重置')],
      [
        4,
        'duration',
        async () => {
          click(q('.time'))
          await settle()
          for (const digit of pick(['1', '2', '3', '0', '01', '002'])) key(q('.time-input'), digit)
          key(q('.time-input'), pick(['Enter', 'Enter', 'Enter', 'Escape']))
        },
      ],
      [
        3,
        'editor cancelled by the glass',
        async () => {
          click(q('.time'))
          await settle()
          key(q('.time-input'), '9')
          click(q('.flip'))
          await settle()
          expect(q('.edit-row')).toBeNull()
        },
      ],
      [5, 'theme', () => inPanel(() => click(row(pick(['紫罗兰夜', '熔金暮色']))))],
      [4, 'switch', () => inPanel(() => click(row(pick(['提示音', '窗口闪烁', '系统通知']))))],
      // Automatic restart is off now and then, for a while.
      [1, 'auto loop off', () => inPanel(() => settings.reminders.autoLoop && click(row('自动循环')))],
      [
        4,
        'auto loop back on',
        async () => {
          if (!settings.reminders.autoLoop) await inPanel(() => click(row('自动循环')))
        },
      ],
      [3, 'pin', () => menu('置顶开/关')],
      [
        3,
        'menu opened and closed',
        async () => {
          rightClick(q('.widget'))
          await settle()
          expect(q('.menu')).not.toBeNull()
          click(q('.widget'))
          await settle()
          expect(q('.menu')).toBeNull()
        },
      ],
      [2, 'settings to and fro', () => inPanel(() => {})],
    ]
    const total = ops.reduce((sum, [weight]) => sum + weight, 0)
    function nextOp(): [string, () => Promise<void>] {
      let r = random() * total
      for (const [weight, name, run] of ops) {
        if ((r -= weight) < 0) return [name, run]
      }
      return [ops[0][1], ops[0][2]]
    }

    // The start: the page as loaded, idle, with the host tick running.
    const before = {
      timers: vi.getTimerCount(),
      framesPending: frames.pending(),
      listeners: ledger.count(),
      nodes: nodeCount(),
      subscriptions: fake.subscriptions.length,
    }
    let most = { timers: 0, framesPending: 0, listeners: 0, nodes: 0 }

    const phases: Record<string, number> = {}
    for (let step = 1; step <= STEPS; step++) {
      phases[timer.phase] = (phases[timer.phase] ?? 0) + 1
      const [name, run] = nextOp()
      await run()
      // A user's next action comes a moment later, with a host tick between.
      await wait(HOST_TICK_MS)
      expect(problems(), `step ${step}: ${name}`).toEqual([])
      most = {
        timers: Math.max(most.timers, vi.getTimerCount()),
        framesPending: Math.max(most.framesPending, frames.pending()),
        listeners: Math.max(most.listeners, ledger.count()),
        nodes: Math.max(most.nodes, nodeCount()),
      }
    }

    // Back to the start: the widget with menu and editor closed, the
    // countdown reset and its animation played out, every flash over.
    if (q('.panel') !== null) click(q('.done'))
    await settle()
    if (q('.time-input') !== null) key(q('.time-input'), 'Escape')
    await settle()
    await wait(2000) // a reset is ignored while the glass still turns
    await menu('重置')
    await wait(5000)
    expect(q('.menu')).toBeNull()
    expect(q('.edit-row')).toBeNull()
    expect(q('.flip.spinning')).toBeNull()
    expect(q('.is-flash')).toBeNull()
    expect(timer.phase).toBe('idle')
    expect(problems()).toEqual([])

    const after = {
      timers: vi.getTimerCount(),
      framesPending: frames.pending(),
      listeners: ledger.count(),
      nodes: nodeCount(),
      subscriptions: fake.subscriptions.length,
    }
    console.log(
      `long run: ${STEPS} steps, ${countdowns} countdowns finished, ${frames.requests} frames requested; ` +
        `steps begun in each phase ${JSON.stringify(phases)}; at the start ${JSON.stringify(before)}, at the end ${JSON.stringify(after)}, at most ${JSON.stringify(most)}; ` +
        `${fake.calls.length} host calls, settings ${JSON.stringify(settings.$state)}`,
    )
    expect(countdowns).toBeGreaterThanOrEqual(200)
    expect(document.querySelectorAll(LIVE_LINES).length).toBeLessThanOrEqual(3)
    expect(after).toEqual(before)
  }, 120_000)
})
