import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { finishAnimations, shot } from './harness'
import {
  appPages,
  callsOf,
  chooseMenu,
  click,
  clickGlass,
  clockText,
  config,
  countsDown,
  isShown,
  openEditor,
  openMenu,
  press,
  upperSand,
} from './views'
import { topSandPoints } from '../src/sand/geometry'

const pages = appPages()

const { open } = pages

describe('widget: click routing', () => {
  type Setup = 'menu' | 'edit' | 'run' | 'type 9'
  const cases: Array<{
    name: string
    setup: Setup[]
    act: (p: Page) => Promise<void>
    menu: boolean
    editor: boolean
    running: boolean | null
  }> = [
    { name: 'glass when idle starts', setup: [], act: clickGlass, menu: false, editor: false, running: true },
    { name: 'glass while running pauses', setup: ['run'], act: clickGlass, menu: false, editor: false, running: false },
    {
      name: 'glass with the menu open starts and closes it',
      setup: ['menu'],
      act: clickGlass,
      menu: false,
      editor: false,
      running: true,
    },
    {
      name: 'glass while editing starts and cancels the typed digits',
      setup: ['edit', 'type 9'],
      act: clickGlass,
      menu: false,
      editor: false,
      running: true,
    },
    {
      name: 'clock with the menu open closes it and opens the editor',
      setup: ['menu'],
      act: (p) => click(p.locator('.time')),
      menu: false,
      editor: true,
      running: null,
    },
    {
      name: 'menu padding closes the menu and cancels the editor, nothing else',
      setup: ['edit', 'type 9', 'menu'],
      act: (p) => click(p.locator('.menu'), { position: { x: 2, y: 2 } }),
      menu: false,
      editor: false,
      running: false,
    },
    {
      name: 'widget box below the clock closes both',
      setup: ['edit', 'menu'],
      act: (p) => click(p.locator('.widget'), { position: { x: 5, y: 249 } }),
      menu: false,
      editor: false,
      running: false,
    },
  ]

  it.each(cases)('$name', async ({ setup, act, menu, editor, running }) => {
    const p = await open()
    for (const step of setup) {
      if (step === 'menu') await openMenu(p)
      if (step === 'edit') await openEditor(p)
      if (step === 'run') await clickGlass(p)
      if (step === 'type 9') await press(p, '9')
    }
    await act(p)
    expect(await isShown(p, '.menu')).toBe(menu)
    expect(await isShown(p, '.edit-row')).toBe(editor)
    if (running !== null) expect(await countsDown(p)).toBe(running)
    if (!editor) {
      // Nothing typed ever applies through these clicks.
      expect(await callsOf(p, 'SaveConfig')).toEqual([])
      expect(['25:00', '24:59', '24:58']).toContain(await clockText(p))
    }
  })

  it('right-click flips the menu anywhere, leaves the editor open and never lets the page menu show', async () => {
    const p = await open()
    await p.evaluate(() => {
      const seen: boolean[] = []
      ;(window as unknown as { __ctx: boolean[] }).__ctx = seen
      window.addEventListener('contextmenu', (e) => seen.push(e.defaultPrevented))
    })
    await openEditor(p)
    await press(p, '4')
    await click(p.locator('.time-input'), { button: 'right' })
    expect(await isShown(p, '.menu')).toBe(true)
    expect(await p.locator('.edit-digits').textContent()).toBe('4')
    await click(p.locator('.menu'), { button: 'right', position: { x: 2, y: 2 } })
    expect(await isShown(p, '.menu')).toBe(false)
    await click(p.locator('.edit-confirm'), { button: 'right' })
    expect(await isShown(p, '.menu')).toBe(true)
    // A menu item then acts and cancels the editor: the typed 4 is dropped.
    await click(p.locator('.menu button', { hasText: '置顶开/关' }))
    expect(await isShown(p, '.menu')).toBe(false)
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await clockText(p)).toBe('25:00')
    expect(await callsOf(p, 'SetAlwaysOnTop')).toEqual([{ method: 'SetAlwaysOnTop', args: [false] }])
    expect(await callsOf(p, 'SaveConfig')).toEqual([])
    expect(await p.evaluate(() => (window as unknown as { __ctx: boolean[] }).__ctx)).toEqual([true, true, true])
  })

  it('menu: four buttons in order; pin toggles without saving, settings swaps the view, quit asks the shell', async () => {
    const p = await open()
    await openMenu(p)
    expect(await p.locator('.menu button .item-text').allTextContents()).toEqual(['重置', '置顶开/关', '设置', '退出'])
    await shot(p, 'menu-open')
    await click(p.locator('.menu button', { hasText: '置顶开/关' }))
    await chooseMenu(p, '置顶开/关')
    expect((await callsOf(p, 'SetAlwaysOnTop')).map((c) => c.args)).toEqual([[false], [true]])
    expect(await callsOf(p, 'SaveConfig')).toEqual([])

    await chooseMenu(p, '退出')
    expect(await isShown(p, '.menu')).toBe(false)
    expect(await p.evaluate(() => (window as unknown as { __host: { quits: number } }).__host.quits)).toBe(1)

    await chooseMenu(p, '设置')
    expect(await isShown(p, '.panel')).toBe(true)
    expect(await isShown(p, '.widget')).toBe(false)
  })

  it('drag regions: the face drags, the menu and the editor row never do, the panel sets none', async () => {
    const p = await open()
    const region = (selector: string) =>
      p
        .locator(selector)
        .first()
        .evaluate((el) => getComputedStyle(el).getPropertyValue('--app-region').trim())
    await openMenu(p)
    const face = ['.widget', '.flip', '.time']
    const menu = ['.menu', '.menu button']
    expect(await Promise.all(face.map(region))).toEqual(['drag', 'drag', 'drag'])
    expect(await Promise.all(menu.map(region))).toEqual(['no-drag', 'no-drag'])
    await click(p.locator('.time'))
    const editor = ['.edit-row', '.time-input', '.edit-confirm']
    expect(await Promise.all(editor.map(region))).toEqual(['no-drag', 'no-drag', 'no-drag'])
    await click(p.locator('.widget'), { position: { x: 5, y: 249 } })
    await chooseMenu(p, '设置')
    expect(await region('.panel')).toBe('')
  })
})

describe('widget: clicks after the system clock is set back an hour', () => {
  // The menu and the editor are opened first, then the wall clock jumps back,
  // as when the system's time is corrected while the widget sits open.
  const HOUR = 3_600_000
  async function setClockBack(p: Page): Promise<void> {
    await p.clock.setSystemTime((await p.evaluate(() => Date.now())) - HOUR)
  }

  it.each([
    {
      name: 'glass with the menu open starts and closes it',
      act: clickGlass,
      menu: false,
      editor: false,
      pin: [] as boolean[],
      saved: [] as number[],
    },
    {
      name: 'a menu button performs its action, closes the menu and cancels the editor',
      act: (p: Page) => click(p.locator('.menu button', { hasText: '置顶开/关' })),
      menu: false,
      editor: false,
      pin: [false],
      saved: [],
    },
    {
      name: 'the confirm button confirms and its click still stops in the editor row',
      act: (p: Page) => click(p.locator('.edit-confirm')),
      menu: true,
      editor: false,
      pin: [],
      saved: [9],
    },
  ])('$name', async ({ act, menu, editor, pin, saved }) => {
    const p = await open()
    await openEditor(p)
    await press(p, '9')
    await openMenu(p)
    await setClockBack(p)
    await act(p)
    expect(await isShown(p, '.menu')).toBe(menu)
    expect(await isShown(p, '.edit-row')).toBe(editor)
    expect((await callsOf(p, 'SetAlwaysOnTop')).map((c) => c.args[0])).toEqual(pin)
    expect(
      (await callsOf(p, 'SaveConfig')).map((c) => (c.args[0] as { durationMinutes: number }).durationMinutes),
    ).toEqual(saved)
  })

  it('a glass click while editing starts the countdown and drops the typed digits', async () => {
    const p = await open()
    await openEditor(p)
    await press(p, '9')
    await setClockBack(p)
    await clickGlass(p)
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await clockText(p)).toBe('25:00')
    expect(await countsDown(p)).toBe(true)
    expect(await callsOf(p, 'SaveConfig')).toEqual([])
  })
})

describe('widget: drain and flip', () => {
  it('reset drains from the progress shown, blocks the glass and reset while busy, then shows a full glass', async () => {
    const p = await open()
    await clickGlass(p)
    await p.clock.fastForward(5 * 60_000)
    expect(await clockText(p)).toBe('20:00')
    expect(await upperSand(p)).toBe(topSandPoints(0.8))

    await chooseMenu(p, '重置')
    // The timer is reset at once; the glass still shows what it showed.
    expect(await clockText(p)).toBe('25:00')
    expect(await upperSand(p)).toBe(topSandPoints(0.8))
    await p.clock.runFor(300)
    const midway = await upperSand(p)
    expect(midway).not.toBeNull()
    expect(midway).not.toBe(topSandPoints(0.8))
    expect(await isShown(p, '.flip .stream')).toBe(true)
    await shot(p, 'reset-draining')

    // Busy: the glass does not start the countdown and a second reset does
    // not restart the drain (which would push the turn past 1 s).
    await clickGlass(p)
    await chooseMenu(p, '重置')
    expect(await isShown(p, '.menu')).toBe(false)
    await p.clock.runFor(700)
    expect(await isShown(p, '.flip.spinning')).toBe(true)
    expect(await upperSand(p)).toBeNull()
    expect(await isShown(p, '.flip .stream')).toBe(false)
    await clickGlass(p)
    expect(await countsDown(p)).toBe(false)

    expect(await finishAnimations(p, '.flip')).toBe(1)
    await p.locator('.flip:not(.spinning)').waitFor()
    expect(await upperSand(p)).toBe(topSandPoints(1))
    await clickGlass(p)
    expect(await countsDown(p)).toBe(true)
  })

  it("only the wrapper's own turn ends the flip, not an animation inside it", async () => {
    const p = await open({ config: config({ durationMinutes: 1 }) })
    await clickGlass(p)
    await p.clock.fastForward(59_000)
    await p.clock.runFor(1000)
    expect(await clockText(p)).toBe('00:00')
    expect(await isShown(p, '.flip.spinning')).toBe(false)
    // A click after the end starts a full run, and the glass turns over.
    await clickGlass(p)
    expect(await clockText(p)).toBe('01:00')
    expect(await isShown(p, '.flip.spinning')).toBe(true)
    await p
      .locator('.flip svg')
      .evaluate((svg) => svg.dispatchEvent(new AnimationEvent('animationend', { bubbles: true })))
    await p.clock.runFor(1000)
    expect(await isShown(p, '.flip.spinning')).toBe(true)
    expect(await clockText(p)).toBe('00:59')
    expect(await upperSand(p)).toBeNull()
    await finishAnimations(p, '.flip')
    await p.locator('.flip:not(.spinning)').waitFor()
    expect(await upperSand(p)).toBe(topSandPoints(59 / 60))
  })

  it("the settings panel ends a drain; the widget comes back with the countdown's own glass", async () => {
    const p = await open()
    await clickGlass(p)
    await p.clock.fastForward(60_000)
    await chooseMenu(p, '重置')
    await p.clock.runFor(100)
    await chooseMenu(p, '设置')
    await p.clock.runFor(2000)
    await click(p.locator('.done'))
    expect(await isShown(p, '.flip.spinning')).toBe(false)
    expect(await isShown(p, '.menu')).toBe(false)
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await upperSand(p)).toBe(topSandPoints(1))
    await clickGlass(p)
    expect(await countsDown(p)).toBe(true)
  })
})

describe('widget: nothing runs when nothing moves', () => {
  /** Over one second of the page's clock: frames asked for, figure frames
   *  drawn (the grain strip moved) and animations that exist at its end. */
  async function second(p: Page): Promise<{ requests: number; draws: number; animations: number }> {
    await p.evaluate(() => {
      const w = window as unknown as { __seen: { requests: number; draws: number }; __wrapped?: boolean }
      w.__seen = { requests: 0, draws: 0 }
      if (w.__wrapped) return
      w.__wrapped = true
      // The figure looks the frame facility up on every request.
      const request = window.requestAnimationFrame.bind(window)
      window.requestAnimationFrame = (cb) => {
        w.__seen.requests += 1
        return request(cb)
      }
      // A strip's first placement, as its group is made, is no frame drawn.
      new MutationObserver((records) => {
        w.__seen.draws += records.filter((r) => r.oldValue !== null).length
      }).observe(document.body, {
        subtree: true,
        attributes: true,
        attributeOldValue: true,
        attributeFilter: ['transform'],
      })
    })
    await p.clock.runFor(1000)
    return p.evaluate(() => ({
      ...(window as unknown as { __seen: { requests: number; draws: number } }).__seen,
      animations: document.getAnimations().length,
    }))
  }

  async function setHidden(p: Page, hidden: boolean): Promise<void> {
    await p.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h })
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') })
      document.dispatchEvent(new Event('visibilitychange'))
    }, hidden)
  }

  const still = { requests: 0, draws: 0, animations: 0 }

  it('asks for no frame and runs no animation while stopped, hidden or behind the panel', async () => {
    const p = await open()
    expect(await second(p)).toEqual(still)

    await clickGlass(p)
    const running = await second(p)
    // The grains fall at a capped rate, with no CSS animation of their own.
    expect(running.draws).toBeGreaterThanOrEqual(15)
    expect(running.draws).toBeLessThanOrEqual(21)
    expect(running.animations).toBe(0)

    await setHidden(p, true)
    await p.clock.runFor(100)
    expect(await second(p)).toEqual(still)
    await setHidden(p, false)
    expect((await second(p)).draws).toBeGreaterThan(0)

    await chooseMenu(p, '设置')
    await p.clock.runFor(100)
    expect(await second(p)).toEqual(still)
    await click(p.locator('.done'))
    expect((await second(p)).draws).toBeGreaterThan(0)

    await clickGlass(p)
    await p.clock.runFor(100)
    expect(await second(p)).toEqual(still)
  })
})
