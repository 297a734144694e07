// The built page's colour roles, theme switching and page-wide behaviour, in
// Debian's chromium at the widget's size.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { installFakeHost, launchBrowser, serveDist, widgetPage, type Served } from './harness'

type Roles = Record<string, string>

const VIOLET_NIGHT: Roles = {
  'grad-a': '#ce76bc',
  'grad-b': '#cf7363',
  'grad-c': '#c082ee',
  'grad-d': '#cd6e8a',
  'grad-e': '#ed8a3a',
  'sand-a': '#d17dd2',
  'sand-b': '#ed8283',
  'sand-c': '#bf6e46',
  'sand-d': '#d27ed1',
  'sand-e': '#d27ed1',
  stream: '#ed8283',
  text: '#f5f0ff',
  'text-dim': '#b6b0c3',
  border: 'rgba(122, 92, 190, .26)',
  glow: 'rgba(192, 130, 238, .55)',
  'input-border': 'rgba(192, 130, 238, .35)',
  'input-bg': 'rgba(192, 130, 238, .1)',
  'menu-bg': 'rgba(31, 31, 38, .96)',
  'panel-top': 'rgba(36, 36, 41, .9)',
  'panel-bottom': 'rgba(30, 30, 35, .84)',
  calm: '#9fb7ee',
}

const MOLTEN_DUSK: Roles = {
  'grad-a': '#ffe08a',
  'grad-b': '#ffae59',
  'grad-c': '#ff9e4a',
  'grad-d': '#f97c43',
  'grad-e': '#f2593d',
  'sand-a': '#ffe08a',
  'sand-b': '#ffae59',
  'sand-c': '#ff9e4a',
  'sand-d': '#f97c43',
  'sand-e': '#f2593d',
  stream: '#ffc46b',
  text: '#fff4e3',
  'text-dim': '#b3a491',
  border: 'rgba(255, 160, 80, .24)',
  glow: 'rgba(255, 158, 74, .55)',
  'input-border': 'rgba(255, 160, 80, .28)',
  'input-bg': 'rgba(255, 158, 74, .08)',
  'menu-bg': 'rgba(26, 18, 16, .96)',
  'panel-top': 'rgba(26, 18, 16, .88)',
  'panel-bottom': 'rgba(13, 9, 8, .82)',
  calm: '#a9d3b0',
}

/** Every role as the root element's computed style gives it, in the same
 *  synchronous turn as the optional attribute change before it. */
async function rootRoles(page: Page, theme?: string | null): Promise<Roles> {
  return page.evaluate(
    ({ names, theme }) => {
      const root = document.documentElement
      if (theme === null) root.removeAttribute('data-theme')
      else if (theme !== undefined) root.setAttribute('data-theme', theme)
      const style = getComputedStyle(root)
      return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(`--${name}`).trim()]))
    },
    { names: Object.keys(VIOLET_NIGHT), theme },
  )
}

/** The colour that each text stands for, as the browser resolves it. */
async function resolved(page: Page, roles: Roles): Promise<Roles> {
  return page.evaluate((roles) => {
    const probe = document.createElement('span')
    document.body.append(probe)
    const out: Record<string, string> = {}
    for (const [name, value] of Object.entries(roles)) {
      probe.style.color = ''
      probe.style.color = value
      out[name] = probe.style.color === '' ? `not a colour: ${value}` : getComputedStyle(probe).color
    }
    probe.remove()
    return out
  }, roles)
}

/** The stated text with its spacing dropped, so "rgba(1, 2, 3, .5)" and "rgba(1,2,3,.5)" agree. */
function compact(roles: Roles): Roles {
  return Object.fromEntries(
    // The same colour however it is spelled: spaces, case, a leading zero.
    Object.entries(roles).map(([name, value]) => [
      name,
      value
        .replace(/\s+/g, '')
        .toLowerCase()
        .replace(/(?<![\d.])0\./g, '.'),
    ]),
  )
}

async function expectRoles(page: Page, actual: Roles, expected: Roles): Promise<void> {
  expect(compact(actual)).toEqual(compact(expected))
  expect(await resolved(page, actual)).toEqual(await resolved(page, expected))
}

let browser: Browser
let served: Served
let page: Page

beforeAll(async () => {
  served = await serveDist()
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await served?.close()
})

beforeEach(async () => {
  page = await widgetPage(browser)
  await installFakeHost(page)
  await page.goto(served.url)
})

afterEach(async () => {
  await page.context().close()
})

describe('page: colour roles', () => {
  it('sets every role on the root element for both themes', async () => {
    await expectRoles(page, await rootRoles(page, null), VIOLET_NIGHT)
    await expectRoles(page, await rootRoles(page, 'violet-night'), VIOLET_NIGHT)
    await expectRoles(page, await rootRoles(page, 'molten-dusk'), MOLTEN_DUSK)
    // Only the exact id selects molten-dusk; anything else is the default.
    await expectRoles(page, await rootRoles(page, 'Molten-Dusk'), VIOLET_NIGHT)
  })

  it('recolours an element that uses a role in the same turn as the switch, and back', async () => {
    const seen = await page.evaluate(() => {
      const root = document.documentElement
      const box = document.createElement('div')
      box.style.cssText =
        'color: var(--text); background: linear-gradient(170deg, var(--panel-top), var(--panel-bottom)); border: 1px solid var(--border)'
      document.body.append(box)
      const look = () => {
        const s = getComputedStyle(box)
        return [s.color, s.backgroundImage, s.borderTopColor].join(' | ')
      }
      root.setAttribute('data-theme', 'violet-night')
      const violet = look()
      root.setAttribute('data-theme', 'molten-dusk')
      const molten = look()
      root.setAttribute('data-theme', 'violet-night')
      const back = look()
      box.remove()
      return { violet, molten, back }
    })
    expect(seen.violet).toBe(
      'rgb(245, 240, 255) | linear-gradient(170deg, rgba(36, 36, 41, 0.9), rgba(30, 30, 35, 0.84)) | rgba(122, 92, 190, 0.26)',
    )
    expect(seen.molten).toBe(
      'rgb(255, 244, 227) | linear-gradient(170deg, rgba(26, 18, 16, 0.88), rgba(13, 9, 8, 0.82)) | rgba(255, 160, 80, 0.24)',
    )
    expect(seen.back).toBe(seen.violet)
  })
})

describe('page: document and page-wide styles', () => {
  it('is the zh-CN document with one module script and one style sheet under /assets/', async () => {
    const doc = await page.evaluate(async () => {
      const html = await (await fetch('/')).text()
      const d = new DOMParser().parseFromString(html, 'text/html')
      return {
        lang: d.documentElement.lang,
        charset: d.characterSet,
        title: d.title,
        scripts: [...d.querySelectorAll('script')].map((s) => [
          s.type,
          s.getAttribute('src'),
          s.parentElement?.tagName,
        ]),
        sheets: [...d.querySelectorAll('link[rel="stylesheet"]')].map((l) => [
          l.getAttribute('href'),
          l.parentElement?.tagName,
        ]),
        inlineStyles: d.querySelectorAll('style').length,
        body: [...d.body.children].map((e) => [e.tagName, e.id, e.childNodes.length]),
      }
    })
    expect(doc.lang).toBe('zh-CN')
    expect(doc.charset).toBe('UTF-8')
    expect(doc.title).toBe('Vantrel')
    expect(doc.scripts).toEqual([['module', expect.stringMatching(/^\/assets\/[^/]+\.js$/), 'HEAD']])
    expect(doc.sheets).toEqual([[expect.stringMatching(/^\/assets\/[^/]+\.css$/), 'HEAD']])
    expect(doc.inlineStyles).toBe(0)
    expect(doc.body).toEqual([['DIV', 'app', 0]])
  })

  it('fills the window, shows the desktop through the body and styles buttons plainly', async () => {
    const styles = await page.evaluate(() => {
      const pick = (el: Element, props: string[]) => {
        const s = getComputedStyle(el)
        return Object.fromEntries(props.map((p) => [p, s.getPropertyValue(p)]))
      }
      const button = document.createElement('button')
      button.textContent = '重置'
      document.body.append(button)
      const out = {
        heights: ['html', 'body', '#app'].map((sel) => document.querySelector(sel)!.getBoundingClientRect().height),
        body: pick(document.body, ['margin-top', 'margin-left', 'background-color', 'font-family']),
        button: pick(button, [
          'border-top-style',
          'background-color',
          'padding-top',
          'padding-left',
          'cursor',
          'font-family',
          'color',
        ]),
        bodyColor: getComputedStyle(document.body).color,
      }
      button.remove()
      return out
    })
    expect(styles.heights).toEqual([256, 256, 256])
    expect(styles.body).toEqual({
      'margin-top': '0px',
      'margin-left': '0px',
      'background-color': 'rgba(0, 0, 0, 0)',
      'font-family': '"Segoe UI", "Microsoft YaHei", system-ui, sans-serif',
    })
    expect(styles.button).toEqual({
      'border-top-style': 'none',
      'background-color': 'rgba(0, 0, 0, 0)',
      'padding-top': '0px',
      'padding-left': '0px',
      cursor: 'pointer',
      'font-family': styles.body['font-family'],
      color: styles.bodyColor,
    })
  })

  it('never scrolls, even with content taller and wider than the window', async () => {
    await page.evaluate(() => {
      const tall = document.createElement('div')
      tall.style.cssText = 'width: 600px; height: 2000px'
      tall.textContent = '专注时间'
      document.body.append(tall)
    })
    await page.mouse.move(90, 128)
    await page.mouse.wheel(0, 600)
    await page.mouse.wheel(300, 0)
    await page.keyboard.press('PageDown')
    await page.keyboard.press('End')
    await page.keyboard.press('Space')
    // Let any scroll the input caused be applied before reading the offsets.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    const view = await page.evaluate(() => ({
      x: window.scrollX,
      y: window.scrollY,
      bodyTop: document.body.scrollTop,
      barWidth: window.innerWidth - document.documentElement.clientWidth,
      barHeight: window.innerHeight - document.documentElement.clientHeight,
    }))
    expect(view).toEqual({ x: 0, y: 0, bodyTop: 0, barWidth: 0, barHeight: 0 })
  })

  it('lets no text be selected by dragging, double-clicking or selecting all', async () => {
    await page.evaluate(() => {
      const text = document.createElement('p')
      text.id = 'words'
      text.style.cssText = 'margin: 0; font-size: 20px; line-height: 40px'
      text.textContent = '专注时间结束 Focus ends'
      document.body.prepend(text)
    })
    const selection = () => page.evaluate(() => window.getSelection()?.toString() ?? '')
    const box = (await page.locator('#words').boundingBox())!
    await page.mouse.move(box.x + 2, box.y + 20)
    await page.mouse.down()
    await page.mouse.move(box.x + box.width - 2, box.y + 20, { steps: 8 })
    await page.mouse.up()
    expect(await selection()).toBe('')
    await page.mouse.dblclick(box.x + box.width - 20, box.y + 20)
    expect(await selection()).toBe('')
    await page.keyboard.press('Control+A')
    expect(await selection()).toBe('')
  })
})
