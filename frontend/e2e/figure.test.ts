// The sand glass figure in chromium: what is drawn for a given progress, the
// falling grains, and how it looks in both themes.
import { mkdirSync } from 'node:fs'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, serveDev, widgetPage } from './harness'
import { fixed2 } from '../src/sand/geometry'
import { newStream, stepStream } from '../src/sand/stream'

const SHOTS_DIR = process.env.VANTREL_SHOTS_DIR ?? '/work/wt/sand-shots'

let browser: Browser
let server: Awaited<ReturnType<typeof serveDev>>

beforeAll(async () => {
  server = await serveDev()
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await server?.close()
})

const complaints = new WeakMap<Page, string[]>()

async function open(query: string): Promise<Page> {
  const page = await widgetPage(browser)
  const heard: string[] = []
  complaints.set(page, heard)
  page.on('console', (m) => {
    if (m.type() === 'warning' || m.type() === 'error') heard.push(m.text())
  })
  page.on('pageerror', (e) => heard.push(String(e)))
  await page.goto(`${server.url}e2e/fixtures/figure.html?${query}`)
  await page.waitForSelector('svg.sand-glass')
  return page
}

/** Closes the page; a Vue warning or a page error on the way fails the test. */
async function done(page: Page): Promise<void> {
  await page.context().close()
  expect(complaints.get(page)).toEqual([])
}

interface Drawn {
  upper: string | null
  pile: string | null
  stream: boolean
  outline: string | null
  grains: Array<[string | null, string | null]>
  splash: { cx: string | null; cy: string | null; r: string | null; last: boolean } | null
}

async function drawn(page: Page): Promise<Drawn> {
  return page.evaluate(() => {
    const svg = document.querySelector('svg.sand-glass')!
    const group = svg.querySelector('g.stream')
    const splash = group?.querySelector('circle.splash') ?? null
    return {
      upper: svg.querySelector('polygon.upper-sand')?.getAttribute('points') ?? null,
      pile: svg.querySelector('polygon.pile')?.getAttribute('points') ?? null,
      stream: group !== null,
      outline: svg.querySelector('g.outline path')?.getAttribute('d') ?? null,
      grains: [...(group?.querySelectorAll('circle:not(.splash)') ?? [])].map(
        (c) => [c.getAttribute('cx'), c.getAttribute('cy')] as [string | null, string | null],
      ),
      splash: splash && {
        cx: splash.getAttribute('cx'),
        cy: splash.getAttribute('cy'),
        r: splash.getAttribute('r'),
        last: group!.lastElementChild === splash,
      },
    }
  })
}

const OUTLINE = 'M26,8 H74 L53.33,70 L74,132 H26 L46.67,70 Z'
const FULL_UPPER = '30.17,11.00 69.83,11.00 50,70.5'
const HALF_UPPER = '35.98,28.43 64.02,28.43 50,70.5'
const HALF_PILE = '50.00,107.31 34.39,116.32 30.17,129.00 69.83,129.00 65.61,116.32'

describe('sand glass figure', () => {
  it.each([
    ['1', FULL_UPPER, null],
    ['0.5', HALF_UPPER, HALF_PILE],
    ['0.003', null, '50.00,72.43 48.79,73.13 30.17,129.00 69.83,129.00 51.21,73.13'],
    ['0', null, '50.00,69.50 50.00,69.50 30.17,129.00 69.83,129.00 50.00,69.50'],
    ['NaN', null, null],
  ])('progress %s draws the upper sand %s and the pile %s', async (progress, upper, pile) => {
    for (const running of ['0', '1']) {
      const page = await open(`progress=${progress}&running=${running}&manual=1`)
      const d = await drawn(page)
      expect(d.upper).toBe(upper)
      expect(d.pile).toBe(pile)
      expect(d.outline).toBe(OUTLINE)
      // Grains fall only while running and while there is upper sand to fall.
      expect(d.stream).toBe(running === '1' && upper !== null)
      // The layers, bottom to top.
      const order = await page.evaluate(() =>
        [...document.querySelector('svg.sand-glass')!.children].map((e) => e.getAttribute('class') ?? e.tagName),
      )
      const expected = ['defs', 'pile', 'stream', 'upper-sand', 'outline'].filter(
        (layer) =>
          layer === 'defs' ||
          layer === 'outline' ||
          (layer === 'pile' && pile !== null) ||
          (layer === 'upper-sand' && upper !== null) ||
          (layer === 'stream' && d.stream),
      )
      expect(order).toEqual(expected)
      // Nothing animates and no frame is asked for while no grain falls.
      const busy = await page.evaluate(() => [document.getAnimations().length, (window as any).__frames.pending()])
      expect(busy).toEqual(d.stream ? [1, 1] : [0, 0])
      await done(page)
    }
  })

  it('drops grains from the neck onto the pile, moving them frame by frame', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    const gaps = [16]
    await page.evaluate(() => (window as any).__frames.step(1000))
    for (let i = 1; i <= 40; i++) {
      await page.evaluate((t) => (window as any).__frames.step(t), 1000 + i * 17)
      gaps.push(17)
    }
    const d = await drawn(page)

    // The heights do not depend on the random sway, so the model tells where
    // every grain must be drawn.
    const model = newStream()
    for (const gap of gaps) stepStream(model, gap, 70.5, 107.30825683520604)
    expect(d.grains.map(([, cy]) => cy)).toEqual(model.grains.map((g) => fixed2(g.y)))
    expect(d.grains.length).toBeGreaterThan(90)
    for (const [cx, cy] of d.grains) {
      expect(Number(cy)).toBeGreaterThanOrEqual(70.5)
      expect(Number(cy)).toBeLessThan(107.31)
      // The sway's own bounds: 50 - 0.42 in floating point is not 49.58.
      expect(Number(cx)).toBeGreaterThanOrEqual(49.58)
      expect(Number(cx)).toBeLessThanOrEqual(50.42)
      expect(cx).toMatch(/^\d+\.\d\d$/)
    }
    expect(d.splash).toEqual({ cx: '50', cy: '107.30825683520604', r: '1.0', last: true })
    const group = await page.evaluate(() => {
      const g = document.querySelector('g.stream')!
      const grain = g.querySelector('circle:not(.splash)')!
      return { filter: g.getAttribute('filter'), r: grain.getAttribute('r'), fill: getComputedStyle(grain).fill }
    })
    expect(group).toEqual({ filter: 'url(#stream-bloom)', r: '0.3', fill: 'rgb(237, 130, 131)' })

    const pulse = await page.evaluate(() => {
      const splash = document.querySelector('circle.splash')!
      const style = getComputedStyle(splash)
      const [animation] = splash.getAnimations()
      const keyframes = (animation.effect as KeyframeEffect).getKeyframes()
      return {
        duration: animation.effect!.getComputedTiming().duration,
        iterations: animation.effect!.getComputedTiming().iterations,
        easing: style.animationTimingFunction,
        box: style.transformBox,
        origin: style.transformOrigin,
        frames: keyframes.map((k) => [k.offset, k.opacity, k.transform]),
      }
    })
    expect(pulse).toEqual({
      duration: 500,
      iterations: Infinity,
      easing: 'ease-out',
      box: 'fill-box',
      origin: '1px 1px',
      frames: [
        [0, '0', 'scale(0.4)'],
        [0.5, '0.9', 'scale(1)'],
        [1, '0', 'scale(0.4)'],
      ],
    })
    await done(page)
  })

  it('hides the stream on pause and brings back the same grains on resume', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    for (let t = 0; t <= 160; t += 16) await page.evaluate((at) => (window as any).__frames.step(at), t)
    const before = (await drawn(page)).grains
    expect(before.length).toBeGreaterThan(50)

    await page.evaluate(() => ((window as any).__figure.running = false))
    await page.waitForFunction(() => !document.querySelector('g.stream'))
    expect(await page.evaluate(() => (window as any).__frames.pending())).toBe(0)

    await page.evaluate(() => ((window as any).__figure.running = true))
    await page.waitForFunction(() => document.querySelector('g.stream'))
    const resumed = await drawn(page)
    expect(resumed.grains).toEqual(before)
    expect(resumed.splash?.last).toBe(true)

    // However long the pause, the first frame after it is a 16 ms step.
    await page.evaluate(() => (window as any).__frames.step(100_000))
    const model = newStream()
    for (let i = 0; i < 12; i++) stepStream(model, 16, 70.5, 107.30825683520604)
    expect((await drawn(page)).grains.map(([, cy]) => cy)).toEqual(model.grains.map((g) => fixed2(g.y)))
    await done(page)
  })

  it('lands grains on the floor line when no pile is drawn yet, and stops when the upper sand runs out', async () => {
    const page = await open('progress=1&running=1&manual=1')
    let d = await drawn(page)
    expect(d.pile).toBeNull()
    expect(d.splash?.cy).toBe('129')

    await page.evaluate(() => ((window as any).__figure.progress = 0.002))
    await page.waitForFunction(() => !document.querySelector('g.stream'))
    d = await drawn(page)
    expect(d.upper).toBeNull()
    expect(await page.evaluate(() => (window as any).__frames.pending())).toBe(0)
    await done(page)
  })

  it('animates the grains on the page frames', async () => {
    const page = await open('progress=0.5&running=1')
    await page.waitForFunction(() => document.querySelectorAll('g.stream circle').length > 20)
    const first = (await drawn(page)).grains
    await page.waitForTimeout(100) // real frames are what is under test here
    const later = (await drawn(page)).grains
    expect(later).not.toEqual(first)
    await done(page)
  })

  it('turns the glass a half-turn about its own centre in the flip wrapper', async () => {
    const page = await open('progress=0&flip=1')
    const result = await page.evaluate(async () => {
      const wrapper = document.getElementById('flip')!
      const box = wrapper.getBoundingClientRect()
      wrapper.classList.add('spinning')
      const [animation] = wrapper.getAnimations()
      const timing = animation.effect!.getComputedTiming()
      const keyframes = (animation.effect as KeyframeEffect).getKeyframes()
      const ended = new Promise<string>((ok) =>
        wrapper.addEventListener('animationend', (e) => ok((e.target as Element).id), { once: true }),
      )
      animation.finish()
      return {
        size: [box.width, box.height],
        cursor: getComputedStyle(wrapper).cursor,
        duration: timing.duration,
        easing: getComputedStyle(wrapper).animationTimingFunction,
        fill: timing.fill,
        iterations: timing.iterations,
        to: keyframes[keyframes.length - 1].transform,
        endedOn: await ended,
        afterEnd: getComputedStyle(wrapper).transform,
      }
    })
    expect(result).toEqual({
      size: [150, 204],
      cursor: 'pointer',
      duration: 600,
      easing: 'ease-in-out',
      fill: 'none',
      iterations: 1,
      to: 'rotate(180deg)',
      endedOn: 'flip',
      afterEnd: 'none',
    })
    await done(page)
  })

  it('recolours in place when the theme changes (screenshots of both themes)', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    for (let t = 0; t <= 800; t += 16) await page.evaluate((at) => (window as any).__frames.step(at), t)
    const look = () =>
      page.evaluate(() => {
        const svg = document.querySelector('svg.sand-glass') as SVGSVGElement & { __mark?: number }
        const stops = [...svg.querySelectorAll('#frame stop, #sand stop')].map((s) => getComputedStyle(s).stopColor)
        const grain = svg.querySelector('g.stream circle')!
        return { same: svg.__mark === 1, stops, stream: getComputedStyle(grain).fill }
      })
    await page.evaluate(() => ((document.querySelector('svg.sand-glass') as any).__mark = 1))
    mkdirSync(SHOTS_DIR, { recursive: true })
    const shot = (theme: string) =>
      page.locator('svg.sand-glass').screenshot({ path: `${SHOTS_DIR}/figure-${theme}.png`, animations: 'disabled' })

    const violet = await look()
    expect(violet.stops.slice(0, 2)).toEqual(['rgb(206, 118, 188)', 'rgb(207, 115, 99)'])
    expect(violet.stops.slice(5)).toEqual([
      'rgb(209, 125, 210)',
      'rgb(237, 130, 131)',
      'rgb(191, 110, 70)',
      'rgb(210, 126, 209)',
      'rgb(210, 126, 209)',
    ])
    await shot('violet-night')

    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'molten-dusk'))
    const molten = await look()
    expect(molten.same).toBe(true)
    // In molten-dusk the sand stops repeat the frame's, one for one.
    expect(molten.stops.slice(0, 5)).toEqual([
      'rgb(255, 224, 138)',
      'rgb(255, 174, 89)',
      'rgb(255, 158, 74)',
      'rgb(249, 124, 67)',
      'rgb(242, 89, 61)',
    ])
    expect(molten.stops.slice(5)).toEqual(molten.stops.slice(0, 5))
    expect(molten.stream).toBe('rgb(255, 196, 107)')
    await shot('molten-dusk')
    await done(page)
  })

  it('glows with a Gaussian blur under the unblurred shape', async () => {
    const page = await open('progress=0.5')
    const filters = await page.evaluate(() =>
      [...document.querySelectorAll('defs filter')].map((f) => ({
        id: f.id,
        region: ['filterUnits', 'x', 'y', 'width', 'height'].map((a) => f.getAttribute(a)),
        primitives: [...f.querySelectorAll('*')].map((e) =>
          [e.tagName, ...['in', 'stdDeviation', 'result'].map((a) => e.getAttribute(a) ?? '')].join(' ').trim(),
        ),
      })),
    )
    const primitives = ['feGaussianBlur SourceGraphic 2 blur', 'feMerge', 'feMergeNode blur', 'feMergeNode SourceGraphic']
    expect(filters).toEqual([
      { id: 'bloom', region: ['userSpaceOnUse', '-12', '4', '124', '132'], primitives },
      { id: 'stream-bloom', region: ['userSpaceOnUse', '38', '58', '24', '78'], primitives },
    ])
    expect(await page.evaluate(() => document.querySelector('g.outline')!.getAttribute('filter'))).toBe('url(#bloom)')
    await done(page)
  })

  // The stream's glow is computed over a box around the stream only. That
  // must not change a pixel against the figure-wide region of `bloom`.
  it.each([
    ['0.5', 1],
    ['1', 1],
    ['0.0031', 1],
    ['0.5', 2],
  ])('draws the stream glow at progress %s, scale %s, exactly as the figure-wide region would', async (progress, scale) => {
    const context = await browser.newContext({ viewport: { width: 180, height: 256 }, deviceScaleFactor: scale })
    const page = await context.newPage()
    await page.goto(`${server.url}e2e/fixtures/figure.html?progress=${progress}&running=1&manual=1`)
    await page.waitForSelector('g.stream')
    for (let t = 0; t <= 960; t += 16) await page.evaluate((at) => (window as any).__frames.step(at), t)
    const shot = () => page.locator('svg.sand-glass').screenshot({ animations: 'disabled' })
    const setFilter = (value: string) =>
      page.evaluate((v) => document.querySelector('g.stream')!.setAttribute('filter', v), value)

    const shipped = await shot()
    await setFilter('url(#bloom)')
    const wide = await shot()
    expect(shipped.equals(wide)).toBe(true)

    // The comparison does see a clipped glow.
    await page.evaluate(() => {
      const f = document.getElementById('stream-bloom')!
      f.setAttribute('x', '47')
      f.setAttribute('width', '6')
    })
    await setFilter('url(#stream-bloom)')
    expect((await shot()).equals(wide)).toBe(false)
    await context.close()
  })

  it('builds the definitions and the outline once, whatever the inputs do', async () => {
    const page = await open('progress=0.9&running=1&manual=1')
    await page.evaluate(() => {
      ;(document.querySelector('svg.sand-glass defs') as any).__mark = 1
      ;(document.querySelector('g.outline') as any).__mark = 1
    })
    for (const change of [{ progress: 0.2 }, { running: false }, { progress: NaN }, { running: true, progress: 0.7 }]) {
      await page.evaluate((c) => Object.assign((window as any).__figure, c), change)
      await page.evaluate(() => (window as any).__frames.step(performance.now()))
    }
    const kept = await page.evaluate(() => [
      (document.querySelector('svg.sand-glass defs') as any).__mark,
      (document.querySelector('g.outline') as any).__mark,
    ])
    expect(kept).toEqual([1, 1])
    const d = await drawn(page)
    expect([d.upper, d.stream]).toEqual(['33.41,20.72 66.59,20.72 50,70.5', true])
    await done(page)
  })
})
