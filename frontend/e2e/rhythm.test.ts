// The rhythm's views in the built page: the panel with its new controls, a
// break on the face in both themes, and the menu's count line.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { CLOCK_START, finishAnimations, recordedAudio, shot } from './harness'
import { appPages, callsOf, chooseMenu, click, clickGlass, config, openMenu } from './views'
import { localDateKey } from '../src/rhythm'

const pages = appPages()
const THEMES = ['violet-night', 'molten-dusk'] as const
const CALM = { 'violet-night': 'rgb(159, 183, 238)', 'molten-dusk': 'rgb(169, 211, 176)' }

function withRhythm(theme: string, extra: Record<string, unknown> = {}) {
  return {
    ...config({ durationMinutes: 1, theme, reminders: { sound: false, windowFlash: false } }),
    rhythm: { breakAfterFocus: true, shortBreakMinutes: 1, longBreakMinutes: 15, longBreakEvery: 4 },
    ...extra,
  }
}

async function openPanel(theme: string, extra: Record<string, unknown> = {}): Promise<Page> {
  const page = await pages.open({ config: { ...config({ theme }), ...extra } })
  await chooseMenu(page, '设置')
  await page.locator('.panel').waitFor()
  return page
}

describe('rhythm: the settings panel', () => {
  it.each(THEMES)('holds the switch and the play mark without scrolling, in %s', async (theme) => {
    const p = await openPanel(theme)
    expect(await p.locator('.row-label').allTextContents()).toEqual([
      '提示音',
      '窗口闪烁',
      '系统通知',
      '自动循环',
      '专注后休息',
      '紫罗兰夜',
      '熔金暮色',
    ])
    const fit = await p.locator('.panel').evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight }))
    expect(fit.scroll).toBeLessThanOrEqual(fit.client)
    const done = (await p.locator('.done').boundingBox())!
    expect(done.y + done.height).toBeLessThanOrEqual(256)
    // The play mark sits on the sound row, before its check mark.
    const hear = (await p.locator('.row', { hasText: '提示音' }).locator('.hear').boundingBox())!
    const tick = (await p.locator('.row', { hasText: '提示音' }).locator('.tick').boundingBox())!
    expect(hear.x + hear.width).toBeLessThanOrEqual(tick.x)
    // Where the window test presses it (tests/e2e/page_probe.py HEAR_POINT).
    expect([Math.round(hear.x + hear.width / 2), Math.round(hear.y + hear.height / 2)]).toEqual(HEAR_POINT)
    await shot(p, `rhythm-panel-${theme}`)
  })

  it('the switch saves the rhythm; the play mark plays the chime with the sound off and flips nothing', async () => {
    const p = await openPanel('violet-night', {
      reminders: { sound: false, windowFlash: true, notification: true, autoLoop: false },
    })
    await click(p.locator('.row', { hasText: '专注后休息' }).locator('.row-label'))
    const saved = (await callsOf(p, 'SaveConfig')).map((c) => (c.args[0] as { rhythm: unknown }).rhythm)
    expect(saved).toEqual([{ breakAfterFocus: true, shortBreakMinutes: 5, longBreakMinutes: 15, longBreakEvery: 4 }])

    await click(p.locator('.hear'))
    await p.clock.runFor(50)
    const notes = (await recordedAudio(p)).notes.map((n) => Math.round(n.frequency * 100) / 100)
    expect(notes).toEqual([880, 1174.66])
    // The sound row's switch stays off and nothing more was saved.
    expect(await p.locator('.row', { hasText: '提示音' }).locator('.row-check').isChecked()).toBe(false)
    expect(await callsOf(p, 'SaveConfig')).toHaveLength(1)
  })

  it('Tab reaches the switch and the play mark, each named and with a visible keyboard mark', async () => {
    const p = await openPanel('molten-dusk')
    const seen: Array<{ name: string; outline: string }> = []
    for (let i = 0; i < 9; i++) {
      await p.keyboard.press('Tab')
      seen.push(
        await p.evaluate(() => {
          const el = document.activeElement as HTMLElement
          const row = el.closest('.row')
          const name =
            el.getAttribute('aria-label') ?? row?.querySelector('.row-label')?.textContent ?? el.textContent ?? ''
          const marked = row && el.classList.contains('row-check') ? row : el
          const style = getComputedStyle(marked)
          return { name: name.trim(), outline: style.outlineStyle === 'none' ? 'none' : style.outlineColor }
        }),
      )
    }
    const hear = seen.find((s) => s.name === '试听提示音')
    const rhythm = seen.find((s) => s.name === '专注后休息')
    expect(hear?.outline).toBe('rgb(255, 158, 74)')
    expect(rhythm).toBeDefined()
  })
})

describe('rhythm: a break on the face', () => {
  it.each(THEMES)('shows the label and the calm colour through the break, in %s', async (theme) => {
    const p = await pages.open({ config: withRhythm(theme) })
    await clickGlass(p)
    await p.clock.runFor(60_000)
    await finishAnimations(p, '.flip')
    await p.clock.runFor(1000)
    expect(await p.locator('.break-label').textContent()).toBe('休息')
    expect(await p.locator('.time').textContent()).toBe('00:59休息')
    expect(await p.locator('.time').evaluate((el) => getComputedStyle(el).color)).toBe(CALM[theme])
    // The label stays inside the window, beside the clock.
    const label = (await p.locator('.break-label').boundingBox())!
    expect(label.x + label.width).toBeLessThanOrEqual(178)
    await shot(p, `rhythm-break-${theme}`)
    const notified = (await callsOf(p, 'NotifyFinished')).map((c) => c.args)
    expect(notified).toEqual([[]])
    await p.clock.runFor(60_000)
    expect((await callsOf(p, 'NotifyFinished')).map((c) => c.args)).toEqual([[], ['break']])
    expect(await p.locator('.break-label').count()).toBe(0)
    expect(await p.locator('.time').evaluate((el) => getComputedStyle(el).color)).not.toBe(CALM[theme])
  })

  it("the menu's first line is today's count, not an action", async () => {
    const today = { date: localDateKey(CLOCK_START), focusCount: 3 }
    const p = await pages.open({ config: withRhythm('violet-night', { today }) })
    await openMenu(p)
    const first = p.locator('.menu > *').first()
    expect(await first.textContent()).toBe('今日专注 3 次')
    expect(await first.evaluate((el) => el.tagName)).not.toBe('BUTTON')
    expect(await p.locator('.menu .item-text').allTextContents()).toEqual(['重置', '置顶开/关', '设置', '退出'])
    await shot(p, 'rhythm-menu-count')
    // Where the window tests press the entries (tests/e2e/page_probe.py).
    const rows = await p
      .locator('.menu button')
      .evaluateAll((els) =>
        els.map((el) => Math.round(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2)),
      )
    expect(rows).toEqual(EXPECTED_MENU_ROWS)
  })
})

const EXPECTED_MENU_ROWS = [85, 112, 139, 166]
const HEAR_POINT = [143, 34]
