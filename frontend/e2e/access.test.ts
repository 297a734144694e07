// The page for people who do not use a mouse or do not see the screen:
// an automated audit of every view and state, the names and roles a screen
// reader gets, what the live region says through a run, the keyboard, the
// focus marks, the text contrast over a light and a dark desktop, and the
// reduced-motion forms of the flip and the flash.
import axe from 'axe-core'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { finishAnimations, shot } from './harness'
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

const THEMES = ['violet-night', 'molten-dusk'] as const
const ACCENT = { 'violet-night': 'rgb(192, 130, 238)', 'molten-dusk': 'rgb(255, 158, 74)' }

// Everything axe runs by default (WCAG 2.0 to 2.2 A and AA, and its best
// practices), with one rule off and one narrowed:
// - page-has-heading-one, off: the window is one 180 x 256 control surface
//   with no document to outline; a heading would be a line of noise before
//   the glass in every reading. The views are landmarks (main) instead.
// - label-content-name-mismatch, everywhere but the clock: the clock's
//   visible text is the countdown, a value that changes every second, not a
//   label; its name says what pressing it does ("设置时长，当前 25 分钟") and
//   the time left is a timer of its own.
// Colour contrast stays on, but axe cannot judge text over the translucent
// gradients of the card and leaves it "incomplete"; the contrast check below
// measures those.
const AXE_RUNS = [
  {
    context: 'document',
    options: {
      rules: { 'page-has-heading-one': { enabled: false }, 'label-content-name-mismatch': { enabled: false } },
    },
  },
  { context: { exclude: [['.time']] }, options: { runOnly: ['label-content-name-mismatch'] } },
]

type AuditWindow = { axe: typeof axe; __audit: string[] | null }

async function audit(page: Page, state: string): Promise<void> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axe.source)
  // Not awaited here: axe's own waits need the page's clock moved, below.
  await page.evaluate((runs) => {
    const w = window as unknown as AuditWindow
    w.__audit = null
    void (async () => {
      const found: string[] = []
      try {
        for (const { context, options } of runs) {
          const r = await w.axe.run(
            (context === 'document' ? document : context) as axe.ElementContext,
            options as axe.RunOptions,
          )
          found.push(...r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}`))
        }
      } catch (e) {
        found.push(`axe failed: ${e}`)
      }
      w.__audit = found
    })()
  }, AXE_RUNS)
  // axe hands each rule's result on through a zero-delay timer, and the page's
  // clock is the test's: it moves a millisecond at a time until axe is done.
  let found: string[] | null = null
  for (let step = 0; step < 2000 && found === null; step++) {
    await page.clock.runFor(1)
    found = await page.evaluate(() => (window as unknown as AuditWindow).__audit)
  }
  expect(found, state).toEqual([])
}

/**
 * Every visible text on the page with its contrast over the desktop's white
 * and black, the lowest over the stack of backgrounds behind it (each
 * gradient at either end; a gradient of straight colour stops is lightest
 * and darkest at its ends).
 */
async function contrasts(page: Page): Promise<Array<{ text: string; white: number; black: number }>> {
  return page.evaluate(() => {
    type RGBA = [number, number, number, number]
    const parse = (text: string): RGBA[] =>
      [...text.matchAll(/rgba?\(([^)]+)\)/g)].map((m) => {
        const [r, g, b, a] = m[1].split(',').map((x) => Number.parseFloat(x))
        return [r, g, b, a ?? 1]
      })
    const over = (top: RGBA, below: RGBA): RGBA => {
      const a = top[3]
      return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1) as RGBA
    }
    const luminance = (c: RGBA): number => {
      const lin = c.slice(0, 3).map((v) => {
        const s = v / 255
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
      })
      return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    }
    const ratio = (a: RGBA, b: RGBA): number => {
      const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
      return (hi + 0.05) / (lo + 0.05)
    }
    const shown = (el: Element): boolean => {
      for (let e: Element | null = el; e; e = e.parentElement) {
        const s = getComputedStyle(e)
        if (s.opacity === '0' || s.visibility === 'hidden' || e.getAttribute('aria-hidden') === 'true') return false
        if (e.classList.contains('visually-hidden') || e.hasAttribute('hidden')) return false
      }
      return el.getBoundingClientRect().width > 0
    }
    const out: Array<{ text: string; white: number; black: number }> = []
    for (const el of document.querySelectorAll('#app *')) {
      const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim() !== '')
      if (own.length === 0 || !shown(el)) continue
      // Backgrounds from the element outwards; each layer one or two colours.
      const layers: RGBA[][] = []
      for (let e: Element | null = el; e; e = e.parentElement) {
        const s = getComputedStyle(e)
        const image = s.backgroundImage.includes('gradient') ? parse(s.backgroundImage) : []
        if (image.length > 0) layers.push([image[0], image[image.length - 1]])
        const colour = parse(s.backgroundColor)[0]
        if (colour && colour[3] > 0) layers.push([colour])
      }
      const fg = parse(getComputedStyle(el).color)[0]
      const worst = (desktop: RGBA): number => {
        let grounds: RGBA[] = [desktop]
        for (const layer of layers.reverse()) grounds = grounds.flatMap((g) => layer.map((c) => over(c, g)))
        layers.reverse()
        return Math.min(...grounds.map((g) => ratio(over(fg, g), g)))
      }
      out.push({
        text: own.map((n) => n.textContent!.trim()).join(' '),
        white: worst([255, 255, 255, 1]),
        black: worst([0, 0, 0, 1]),
      })
    }
    return out
  })
}

// Words need 4.5:1; a lone symbol such as the confirm button's ✓, which is
// named in words for assistive technology, is a graphic and needs 3:1.
const WORDS = /[\p{L}\p{N}]/u

async function expectReadable(page: Page, state: string): Promise<void> {
  const low = (await contrasts(page)).filter((c) => Math.min(c.white, c.black) < (WORDS.test(c.text) ? 4.5 : 3))
  expect(low, state).toEqual([])
}

async function check(page: Page, state: string): Promise<void> {
  await audit(page, state)
  await expectReadable(page, state)
}

/** Role, name and value of one element as the browser's accessibility tree has them. */
async function axNode(page: Page, selector: string): Promise<{ role: unknown; name: unknown; value: unknown }> {
  const cdp = await page.context().newCDPSession(page)
  const { root } = await cdp.send('DOM.getDocument')
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector })
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })
  await cdp.detach()
  return { role: nodes[0]?.role?.value, name: nodes[0]?.name?.value, value: nodes[0]?.value?.value }
}

async function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return 'body'
    // The text of a control named by its content, without its check mark.
    return el.getAttribute('aria-label') ?? (el.closest('label') ?? el).textContent!.replace('✓', '').trim()
  })
}

/** The focus mark the focused element shows: an outline on it, or on its
 *  row for the invisible switches; the digits box's is its caret. */
async function focusMark(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement!
    if (el.classList.contains('time-input')) {
      const caret = getComputedStyle(el.querySelector('.fake-caret')!)
      return caret.opacity === '0' ? 'none' : `caret ${caret.backgroundColor}`
    }
    const marked = el.classList.contains('row-check') ? el.closest('.row')! : el
    const s = getComputedStyle(marked)
    return s.outlineStyle === 'none' ? 'none' : `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`
  })
}

describe('access: audit and contrast', () => {
  it.each(THEMES)('%s: no violations and readable text in every view and state', async (theme) => {
    const p = await pages.open({ config: config({ theme, durationMinutes: 1 }) })
    await check(p, 'idle')
    await clickGlass(p)
    await check(p, 'running')
    await clickGlass(p)
    await check(p, 'paused')
    await shot(p, `paused-${theme}`, 'disabled')
    await openEditor(p)
    await check(p, 'editor open')
    await press(p, 'Escape')
    await openMenu(p)
    await check(p, 'menu open')
    await press(p, 'Escape')
    await clickGlass(p)
    await p.clock.runFor(61_000)
    expect(await clockText(p)).toBe('00:00')
    await check(p, 'finished')
    await openMenu(p)
    await click(p.locator('.menu button', { hasText: '设置' }))
    await p.locator('.panel').waitFor()
    await check(p, 'settings panel')
  })
})

describe('access: names, roles and the live region', () => {
  it('names every control by what it does now and tells the run as it goes', async () => {
    const p = await pages.open({ config: config({ durationMinutes: 1, reminders: { autoLoop: true } }) })
    // Every line the live region ever added, in order.
    await p.evaluate(() => {
      const said: string[] = ((window as unknown as { __said: string[] }).__said = [])
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) said.push(n.textContent ?? '')
      }).observe(document.querySelector('[role="log"]')!, { childList: true })
    })
    const said = () => p.evaluate(() => (window as unknown as { __said: string[] }).__said)

    expect(await p.locator('body').ariaSnapshot()).toBe(
      [
        '- main:',
        '  - button "开始"',
        '  - button "设置时长，当前 1 分钟": 01:00',
        '  - timer: 剩余 1 分 0 秒',
        '- log',
      ].join('\n'),
    )
    await clickGlass(p)
    await p.clock.runFor(3000)
    expect(await p.getByRole('timer').textContent()).toBe('剩余 0 分 57 秒')
    expect(await p.getByRole('button', { name: '暂停' }).count()).toBe(1)
    await clickGlass(p)
    expect(await p.getByRole('button', { name: '继续' }).count()).toBe(1)

    // The clock tells the time left when it takes the focus.
    await p.getByRole('button', { name: '设置时长，当前 1 分钟' }).focus()
    const description = await p.evaluate(() => {
      const ids = document.activeElement!.getAttribute('aria-describedby')!.split(' ')
      return ids.map((id) => document.getElementById(id)!.textContent).join(' ')
    })
    expect(description).toBe('剩余 0 分 57 秒')

    await openMenu(p)
    expect(await p.locator('.menu').ariaSnapshot()).toBe(
      [
        '- text: 今日专注 0 次',
        '- menu "菜单":',
        '  - menuitem "重置"',
        '  - menuitemcheckbox "置顶开/关" [checked]',
        '  - menuitem "设置"',
        '  - menuitem "退出"',
      ].join('\n'),
    )
    await click(p.locator('.menu button', { hasText: '置顶开/关' }))
    await openMenu(p)
    expect(await p.getByRole('menuitemcheckbox', { name: '置顶开/关' }).getAttribute('aria-checked')).toBe('false')
    await click(p.locator('.menu button', { hasText: '重置' }))
    await p.clock.runFor(1000)
    expect(await finishAnimations(p, '.flip')).toBe(1)

    await openEditor(p)
    expect(await axNode(p, '.time-input')).toEqual({ role: 'textbox', name: '时长（分钟）', value: '1' })
    expect(await axNode(p, '.edit-confirm')).toEqual({ role: 'button', name: '确定', value: undefined })
    await press(p, 'Escape')

    // Running to the end with the automatic restart, first on the widget,
    // then behind the settings panel: the region outlives the swap.
    await clickGlass(p)
    await p.clock.runFor(60_000)
    await openMenu(p)
    await click(p.locator('.menu button', { hasText: '设置' }))
    await p.clock.runFor(60_000)
    expect(await said()).toEqual([
      '已开始',
      '已暂停',
      '已重置',
      '已开始',
      '专注时间结束',
      '已开始',
      '专注时间结束',
      '已开始',
    ])
    // Only the last few lines stay in the page.
    expect(await p.locator('[role="log"] p').count()).toBeLessThanOrEqual(3)

    expect(await p.locator('.panel').ariaSnapshot()).toBe(
      [
        '- main:',
        '  - group "结束提醒":',
        '    - text: 结束提醒',
        '    - switch "提示音" [checked]',
        '    - text: 提示音',
        '    - button "试听提示音": ▶',
        '    - switch "窗口闪烁" [checked]',
        '    - text: 窗口闪烁',
        '    - switch "系统通知" [checked]',
        '    - text: 系统通知',
        '    - switch "自动循环" [checked]',
        '    - text: 自动循环',
        '    - switch "专注后休息"',
        '    - text: 专注后休息',
        '  - radiogroup "主题":',
        '    - text: 主题',
        '    - radio "紫罗兰夜" [checked]',
        '    - text: 紫罗兰夜',
        '    - radio "熔金暮色"',
        '    - text: 熔金暮色',
        '  - link "vantrel.app":',
        '    - /url: https://vantrel.app',
        '  - button "完成"',
      ].join('\n'),
    )
  })
})

describe('access: keyboard and focus', () => {
  it.each(THEMES)('%s: the whole widget by keys alone, the focus always marked in the accent', async (theme) => {
    const p = await pages.open({ config: config({ theme }) })
    const mark = `solid 2px ${ACCENT[theme]}`
    const expectFocus = async (name: string, capture?: string) => {
      expect(await focused(p)).toBe(name)
      expect(await focusMark(p)).toBe(name === '时长（分钟）' ? `caret ${ACCENT[theme]}` : mark)
      if (capture) await shot(p, `focus-${capture}-${theme}`, 'disabled')
    }

    await press(p, 'Tab')
    await expectFocus('开始', 'glass')
    await press(p, 'Space')
    expect(await countsDown(p)).toBe(true)
    await expectFocus('暂停')
    await press(p, 'Enter')
    expect(await countsDown(p)).toBe(false)
    await expectFocus('继续')

    await press(p, 'Tab')
    await expectFocus('设置时长，当前 25 分钟', 'clock')
    await press(p, 'Enter')
    await expectFocus('时长（分钟）', 'digits')
    await press(p, '9')
    await press(p, 'Tab')
    await expectFocus('确定', 'confirm')
    // Escape leaves the editor from its button too, applying nothing.
    await press(p, 'Escape')
    await expectFocus('设置时长，当前 25 分钟')
    await press(p, 'Enter')
    await press(p, '3')
    await press(p, 'Enter')
    expect(await clockText(p)).toBe('03:00')
    await expectFocus('设置时长，当前 3 分钟')

    // The menu from the keyboard; arrows wrap; Escape gives the focus back.
    await press(p, 'Shift+F10')
    await expectFocus('重置', 'menu-item')
    await press(p, 'ArrowUp')
    await expectFocus('退出')
    await press(p, 'ArrowDown')
    await expectFocus('重置')
    await press(p, 'Escape')
    expect(await isShown(p, '.menu')).toBe(false)
    await expectFocus('设置时长，当前 3 分钟')
    // The Menu key opens it once, not open-and-shut.
    await press(p, 'ContextMenu')
    await press(p, 'End')
    await expectFocus('退出')
    await press(p, 'Home')
    await press(p, 'ArrowDown')
    await expectFocus('置顶开/关')
    await press(p, 'Enter')
    expect((await callsOf(p, 'SetAlwaysOnTop')).map((c) => c.args)).toEqual([[false]])
    expect(await isShown(p, '.menu')).toBe(false)
    await expectFocus('设置时长，当前 3 分钟')

    // The settings panel: switches, the theme as a choice of one, Escape.
    await press(p, 'Shift+F10')
    await press(p, 'ArrowDown')
    await press(p, 'ArrowDown')
    await press(p, 'Enter')
    await expectFocus('提示音', 'switch')
    await press(p, 'Space')
    const saved = async () => (await callsOf(p, 'SaveConfig')).map((c) => c.args[0] as Record<string, unknown>)
    expect((await saved()).at(-1)?.reminders).toMatchObject({ sound: false })
    // On past the play mark, the other switches and the rhythm's switch.
    for (let i = 0; i < 6; i++) await press(p, 'Tab')
    const other = theme === 'violet-night' ? 'molten-dusk' : 'violet-night'
    await expectFocus(theme === 'violet-night' ? '紫罗兰夜' : '熔金暮色')
    await press(p, 'ArrowDown')
    expect(await p.evaluate(() => document.documentElement.dataset.theme)).toBe(other)
    expect((await saved()).at(-1)?.theme).toBe(other)
    await press(p, 'ArrowUp')
    expect(await p.evaluate(() => document.documentElement.dataset.theme)).toBe(theme)
    await shot(p, `focus-radio-${theme}`, 'disabled')
    await press(p, 'Tab')
    await expectFocus('vantrel.app', 'site')
    await press(p, 'Tab')
    await expectFocus('完成', 'done')
    await press(p, 'Escape')
    expect(await isShown(p, '.panel')).toBe(false)
    // The new length started the paused countdown over.
    await expectFocus('开始')
  })

  it('a pointer shows no focus mark, and the editor gets its keys back after a right-click', async () => {
    const p = await pages.open()
    await clickGlass(p)
    expect([await focused(p), await focusMark(p)]).toEqual(['暂停', 'none'])
    await openEditor(p)
    const outline = () => p.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle)
    const caret = () => p.locator('.fake-caret').evaluate((el) => getComputedStyle(el).opacity)
    expect([await focused(p), await outline(), await caret()]).toEqual(['时长（分钟）', 'none', '1'])
    const height = await p.locator('.time-input').evaluate((el) => el.getBoundingClientRect().height)
    await press(p, 'Backspace')
    await press(p, 'Backspace')
    expect(await p.locator('.edit-digits').textContent()).toBe('')
    // Typing does not bring an outline to the mouse user's box either.
    expect(await outline()).toBe('none')
    expect(await p.locator('.time-input').evaluate((el) => el.getBoundingClientRect().height)).toBe(height)

    // The menu takes the keys, and the caret says so; closing it hands them back.
    await openMenu(p)
    expect([await focused(p), await focusMark(p)]).toEqual(['重置', 'none'])
    expect(await caret()).toBe('0')
    await press(p, 'Escape')
    expect(await isShown(p, '.menu')).toBe(false)
    expect(await focused(p)).toBe('时长（分钟）')
    expect(await caret()).toBe('1')
    await press(p, '4')
    await press(p, '5')
    expect(await p.locator('.edit-digits').textContent()).toBe('45')
    // A second right-click closes the menu the same way.
    await openMenu(p)
    await click(p.locator('.flip'), { button: 'right', position: { x: 8, y: 100 } })
    expect(await focused(p)).toBe('时长（分钟）')
    expect(await p.locator('.edit-digits').textContent()).toBe('45')
    await press(p, 'Enter')
    // Running, the countdown keeps its end; the new length shows in the clock's name.
    expect(await focused(p)).toBe('设置时长，当前 45 分钟')

    await openMenu(p)
    await click(p.locator('.menu button', { hasText: '设置' }))
    expect([await focused(p), await focusMark(p)]).toEqual(['提示音', 'none'])
    await click(p.locator('.done'))
    expect([await focused(p), await focusMark(p)]).toEqual(['暂停', 'none'])
  })
})

describe('access: reduced motion', () => {
  it('turns the flip into a short fade and the flash into a steady border', async () => {
    const p = await pages.open({ config: config({ durationMinutes: 1 }) })
    const animation = (selector: string) => p.locator(selector).evaluate((el) => getComputedStyle(el).animationName)
    await p.emulateMedia({ reducedMotion: 'reduce' })

    await clickGlass(p)
    await p.clock.runFor(10_000)
    await openMenu(p)
    await click(p.locator('.menu button', { hasText: '重置' }))
    await p.clock.runFor(1000)
    expect(await animation('.flip.spinning')).toBe('vantrel-flip-fade')
    // Its end ends the turn as the half-turn's does.
    expect(await finishAnimations(p, '.flip')).toBe(1)
    // The end's event comes with the browser's next frame.
    await p.locator('.flip:not(.spinning)').waitFor()

    await clickGlass(p)
    await p.clock.runFor(61_000)
    expect(await isShown(p, '.widget.is-flash')).toBe(true)
    expect(await animation('.widget')).toBe('none')
    expect(await p.locator('.widget').evaluate((el) => getComputedStyle(el).borderTopColor)).toBe(
      ACCENT['violet-night'],
    )
    await openEditor(p)
    expect(await animation('.fake-caret')).toBe('none')

    // The same page without the preference blinks and turns as before.
    await p.emulateMedia({ reducedMotion: 'no-preference' })
    expect(await animation('.widget')).not.toBe('none')
    expect(await animation('.fake-caret')).not.toBe('none')
  })
})
