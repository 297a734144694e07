import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { shot } from './harness'
import {
  appPages,
  callsOf,
  click,
  clickGlass,
  clockText,
  config,
  countsDown,
  isShown,
  openEditor,
  openMenu,
  press,
} from './views'

const pages = appPages()

async function open(durationMinutes = 25): Promise<Page> {
  return pages.open({ config: config({ durationMinutes }) })
}

/** A number-pad digit with NumLock on. Playwright's own "Numpad4" models
 *  NumLock off (it sends ArrowLeft), so the key goes straight through CDP. */
async function numpadDigit(p: Page, digit: string): Promise<void> {
  const cdp = await p.context().newCDPSession(p)
  const key = { key: digit, code: `Numpad${digit}`, windowsVirtualKeyCode: 96 + Number(digit), location: 3 }
  await p.clock.runFor(1)
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', text: digit, ...key })
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key })
  await cdp.detach()
}

async function digits(p: Page): Promise<string | null> {
  return p.locator('.edit-digits').textContent()
}

async function savedDurations(p: Page): Promise<unknown[]> {
  return (await callsOf(p, 'SaveConfig')).map((c) => (c.args[0] as { durationMinutes: number }).durationMinutes)
}

describe('duration editor: typing and confirming', () => {
  it.each([
    // keys after opening at 25 minutes, box before Enter, clock after, saved minutes
    [['4', '5'], '45', '45:00', [45]],
    [['0'], '0', '01:00', [1]],
    [['0', '0', '0'], '000', '01:00', [1]],
    [['0', '0', '7'], '007', '07:00', [7]],
    [['4', '5', '0'], '450', '180:00', [180]],
    [['9', '9', '9'], '999', '180:00', [180]],
    [['1', '2', '3', '4'], '123', '123:00', [123]],
    [['Backspace', '7'], '7', '07:00', [7]],
    [['num:4', 'num:2'], '42', '42:00', [42]],
    [['Backspace', 'Backspace', 'Backspace'], '', '25:00', []],
    [['a', 'Space', 'ArrowLeft', 'Delete', 'Shift', 'Numpad4'], '25', '25:00', [25]],
  ])('keys %j show "%s" and set %s', async (keys, shown, clock, saved) => {
    const p = await open()
    await openEditor(p)
    expect(await digits(p)).toBe('25')
    for (const key of keys) {
      if (key.startsWith('num:')) await numpadDigit(p, key.slice(4))
      else await press(p, key)
    }
    expect(await digits(p)).toBe(shown)
    await press(p, 'Enter')
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await clockText(p)).toBe(clock)
    expect(await savedDurations(p)).toEqual(saved)
  })

  it('a seeded three-digit value is replaced by the first digit; Escape applies nothing', async () => {
    const p = await open(180)
    await openEditor(p)
    expect(await digits(p)).toBe('180')
    await press(p, '5')
    expect(await digits(p)).toBe('5')
    await press(p, 'Escape')
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await clockText(p)).toBe('180:00')
    expect(await callsOf(p, 'SaveConfig')).toEqual([])
  })

  const standings: Array<{ phase: string; arrange: (p: Page) => Promise<void>; after: string; running: boolean }> = [
    {
      phase: 'paused: starts over, idle at full length',
      arrange: async (p) => {
        await clickGlass(p)
        await p.clock.runFor(10_000)
        await clickGlass(p)
      },
      after: '25:00',
      running: false,
    },
    {
      phase: 'finished: starts over, idle at full length',
      arrange: async (p) => {
        await clickGlass(p)
        await p.clock.fastForward(25 * 60_000)
        expect(await clockText(p)).toBe('00:00')
      },
      after: '25:00',
      running: false,
    },
    {
      phase: 'running: goes on to the same end',
      arrange: async (p) => {
        await clickGlass(p)
        await p.clock.runFor(10_000)
      },
      after: '24:49',
      running: true,
    },
  ]

  it.each(standings)('Enter straight after opening, $phase; saves again', async ({ arrange, after, running }) => {
    const p = await open()
    await arrange(p)
    await openEditor(p)
    expect(await digits(p)).toBe('25')
    // A finish saved today's count already; the confirm saves once more.
    const earlier = (await savedDurations(p)).length
    await press(p, 'Enter')
    await p.clock.runFor(998)
    expect(await clockText(p)).toBe(after)
    expect(await countsDown(p)).toBe(running)
    expect((await savedDurations(p)).slice(earlier)).toEqual([25])
  })

  it('the confirm button keeps the focus in the box, confirms, and its click stops in the row', async () => {
    const p = await open()
    await openEditor(p)
    const focused = () => p.evaluate(() => document.activeElement?.className ?? '')
    expect(await focused()).toBe('time-input')
    await press(p, '3')
    await shot(p, 'editor-open')
    // A right-click leaves the editor open (its press takes the focus away);
    // a click on the box brings the focus back.
    await openMenu(p)
    await click(p.locator('.time-input'))
    const box = (await p.locator('.edit-confirm').boundingBox())!
    await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    await p.mouse.down()
    expect(await focused()).toBe('time-input')
    await p.clock.runFor(1)
    await p.mouse.up()
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await clockText(p)).toBe('03:00')
    expect(await savedDurations(p)).toEqual([3])
    // The click did not reach the widget box, which would have closed the menu.
    expect(await isShown(p, '.menu')).toBe(true)
  })

  it('after Tab the digits no longer reach the box; Enter on the button confirms', async () => {
    const p = await open()
    await openEditor(p)
    await press(p, 'Tab')
    expect(await p.evaluate(() => document.activeElement?.className)).toBe('edit-confirm')
    await press(p, '7')
    expect(await digits(p)).toBe('25')
    await press(p, 'Enter')
    expect(await isShown(p, '.edit-row')).toBe(false)
    expect(await savedDurations(p)).toEqual([25])
  })

  it('a click elsewhere in the row stays in the row', async () => {
    const p = await open()
    await openEditor(p)
    await press(p, '8')
    await click(p.locator('.edit-row'), { position: { x: 91, y: 5 } })
    expect(await isShown(p, '.edit-row')).toBe(true)
    expect(await digits(p)).toBe('8')
  })
})
