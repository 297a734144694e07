import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { shot } from './harness'
import { appPages, callsOf, chooseMenu, click, config, isShown, openMenu, press } from './views'

const pages = appPages()

async function openPanel(theme = 'violet-night'): Promise<Page> {
  const page = await pages.open({ config: config({ theme }) })
  await chooseMenu(page, '设置')
  await page.locator('.panel').waitFor()
  return page
}

function row(p: Page, label: string) {
  return p.locator('.row', { hasText: label })
}

async function rowState(p: Page, label: string): Promise<{ mark: boolean; box: boolean }> {
  const r = row(p, label)
  return {
    mark: await r.locator('.tick').evaluate((el) => el.classList.contains('on')),
    box: await r.locator('.row-check').isChecked(),
  }
}

async function savedRecords(p: Page): Promise<Array<Record<string, unknown>>> {
  return (await callsOf(p, 'SaveConfig')).map((c) => c.args[0] as Record<string, unknown>)
}

describe('settings panel: reminder rows', () => {
  it('shows the rows in order with the loaded switches', async () => {
    const p = await openPanel()
    expect(await p.locator('.section .label').allTextContents()).toEqual(['结束提醒', '主题'])
    expect(await p.locator('.row-label').allTextContents()).toEqual([
      '提示音',
      '窗口闪烁',
      '系统通知',
      '自动循环',
      '专注后休息',
      '紫罗兰夜',
      '熔金暮色',
    ])
    const marks = await p.locator('.tick').evaluateAll((els) => els.map((el) => el.classList.contains('on')))
    expect(marks).toEqual([true, true, true, false, false, true, false])
  })

  const targets: Array<[string, (p: Page) => Promise<void>]> = [
    ['its text', (p) => click(row(p, '窗口闪烁').locator('.row-label'))],
    ['its mark', (p) => click(row(p, '窗口闪烁').locator('.tick'))],
    ['the space between', (p) => click(row(p, '窗口闪烁'), { position: { x: 90, y: 6 } })],
    [
      'Space on its focused box',
      async (p) => {
        await row(p, '窗口闪烁').locator('.row-check').focus()
        await press(p, 'Space')
      },
    ],
  ]

  it.each(targets)('a click on %s flips that reminder once and saves once', async (_name, activate) => {
    const p = await openPanel()
    await activate(p)
    expect(await rowState(p, '窗口闪烁')).toEqual({ mark: false, box: false })
    await activate(p)
    expect(await rowState(p, '窗口闪烁')).toEqual({ mark: true, box: true })
    const saved = await savedRecords(p)
    expect(saved.map((r) => r.reminders)).toEqual([
      { sound: true, windowFlash: false, notification: true, autoLoop: false },
      { sound: true, windowFlash: true, notification: true, autoLoop: false },
    ])
    expect(saved.every((r) => !('window' in r))).toBe(true)
  })

  it('with all four off no mark shows in the first section', async () => {
    const p = await openPanel()
    for (const label of ['提示音', '窗口闪烁', '系统通知']) await click(row(p, label).locator('.row-label'))
    const visible = await p
      .locator('.section')
      .first()
      .locator('.tick')
      .evaluateAll((els) => els.filter((el) => getComputedStyle(el).opacity !== '0').length)
    expect(visible).toBe(0)
    expect(await callsOf(p, 'SaveConfig')).toHaveLength(3)
  })
})

describe('settings panel: themes, link, done', () => {
  // A few roles as computed colours, read off elements of every view.
  const violet = {
    text: 'rgb(245, 240, 255)',
    accent: 'rgb(192, 130, 238)',
    border: 'rgba(122, 92, 190, 0.26)',
    frameTop: 'rgb(206, 118, 188)',
  }
  const molten = {
    text: 'rgb(255, 244, 227)',
    accent: 'rgb(255, 158, 74)',
    border: 'rgba(255, 160, 80, 0.24)',
    frameTop: 'rgb(255, 224, 138)',
  }

  async function panelColours(p: Page) {
    return {
      text: await p.locator('.panel').evaluate((el) => getComputedStyle(el).color),
      accent: await p
        .locator('.tick.on')
        .first()
        .evaluate((el) => getComputedStyle(el).color),
      border: await p.locator('.panel').evaluate((el) => getComputedStyle(el).borderTopColor),
    }
  }

  async function widgetColours(p: Page) {
    await openMenu(p)
    const colours = {
      text: await p.locator('.time').evaluate((el) => getComputedStyle(el).color),
      border: await p.locator('.widget').evaluate((el) => getComputedStyle(el).borderTopColor),
      frameTop: await p
        .locator('#frame stop')
        .first()
        .evaluate((el) => getComputedStyle(el).stopColor),
      quit: await p.locator('.menu .danger').evaluate((el) => getComputedStyle(el).color),
    }
    await click(p.locator('.menu button', { hasText: '设置' }))
    return colours
  }

  it('choosing a theme recolours the panel and the widget at once, moves the mark and saves', async () => {
    const p = await openPanel()
    expect(await panelColours(p)).toEqual({ text: violet.text, accent: violet.accent, border: violet.border })
    await shot(p, 'panel-violet-night')

    await click(row(p, '熔金暮色').locator('.row-label'))
    expect(await p.evaluate(() => document.documentElement.dataset.theme)).toBe('molten-dusk')
    expect(await panelColours(p)).toEqual({ text: molten.text, accent: molten.accent, border: molten.border })
    expect(await rowState(p, '熔金暮色')).toEqual({ mark: true, box: true })
    expect(await rowState(p, '紫罗兰夜')).toEqual({ mark: false, box: false })
    await shot(p, 'panel-molten-dusk')

    // The chosen theme again: nothing visible changes, the box stays checked, saved again.
    await click(row(p, '熔金暮色').locator('.tick'))
    expect(await rowState(p, '熔金暮色')).toEqual({ mark: true, box: true })
    expect((await savedRecords(p)).map((r) => r.theme)).toEqual(['molten-dusk', 'molten-dusk'])

    await click(p.locator('.done'))
    expect(await isShown(p, '.panel')).toBe(false)
    const widget = await widgetColours(p)
    expect(widget).toEqual({
      text: molten.text,
      border: molten.border,
      frameTop: molten.frameTop,
      quit: 'rgb(224, 108, 117)',
    })

    await click(row(p, '紫罗兰夜'))
    expect(await panelColours(p)).toEqual({ text: violet.text, accent: violet.accent, border: violet.border })
    await click(p.locator('.done'))
    expect(await widgetColours(p)).toEqual({
      text: violet.text,
      border: violet.border,
      frameTop: violet.frameTop,
      quit: 'rgb(224, 108, 117)',
    })
  })

  it('the site link, clicked or middle-clicked, shows the host name and opens in the desktop browser without leaving the page', async () => {
    const p = await openPanel()
    const popups: string[] = []
    p.context().on('page', (opened) => popups.push(opened.url()))
    await p.evaluate(() => {
      // Listened for on the window, so each entry tells whether the page
      // prevented the browser's own handling of that click.
      const seen: string[] = []
      ;(window as unknown as { __linkClicks: string[] }).__linkClicks = seen
      for (const type of ['click', 'auxclick'])
        window.addEventListener(type, (e) => seen.push(`${type}:${(e as MouseEvent).button}:${e.defaultPrevented}`))
    })
    const link = p.locator('a.site')
    expect(await link.textContent()).toBe('vantrel.app')
    const before = p.url()
    await click(link)
    await click(link, { button: 'middle' })
    await p.clock.runFor(100)
    expect(await isShown(p, '.panel')).toBe(true)
    // A window the site link opened would be reported before the one a plain
    // link clicked after it opens: once that one is here, the site link's
    // would have been too.
    const plain = await p.evaluate(() => {
      const a = document.createElement('a')
      a.href = 'about:blank#after'
      a.target = '_blank'
      a.textContent = 'after'
      a.className = 'after'
      a.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 99; background: white'
      document.body.append(a)
      return a.href
    })
    const linkClicks = await p.evaluate(() => [...(window as unknown as { __linkClicks: string[] }).__linkClicks])
    const opened = p.context().waitForEvent('page')
    await click(p.locator('a.after'))
    await opened
    expect(p.url()).toBe(before)
    expect(popups).toEqual([plain])
    expect(linkClicks).toEqual(['click:0:true', 'auxclick:1:true'])
    expect(await p.evaluate(() => (window as unknown as { __host: { opened: string[] } }).__host.opened)).toEqual([
      'https://vantrel.app',
      'https://vantrel.app',
    ])
  })

  it('"完成" brings the widget back with menu and editor closed', async () => {
    const p = await openPanel()
    await click(p.locator('.done'))
    expect(await isShown(p, '.widget')).toBe(true)
    expect(await isShown(p, '.menu')).toBe(false)
    expect(await isShown(p, '.edit-row')).toBe(false)
  })
})
