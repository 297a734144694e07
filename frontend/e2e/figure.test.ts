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

async function open(query: string): Promise<Page> {
  const page = await widgetPage(browser)
  await page.goto(`${server.url}e2e/fixtures/figure.html?${query}`)
  await page.waitForSelector('svg.sand-glass')
  return page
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
      await page.context().close()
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
      expect(Math.abs(Number(cx) - 50)).toBeLessThanOrEqual(0.42)
      expect(cx).toMatch(/^\d+\.\d\d$/)
    }
    expect(d.splash).toEqual({ cx: '50', cy: '107.30825683520604', r: '1.0', last: true })
    const group = await page.evaluate(() => {
      const g = document.querySelector('g.stream')!
      const grain = g.querySelector('circle:not(.splash)')!
      return { filter: g.getAttribute('filter'), r: grain.getAttribute('r'), fill: getComputedStyle(grain).fill }
    })
    expect(group).toEqual({ filter: 'url(#bloom)', r: '0.3', fill: 'rgb(237, 130, 131)' })
    await page.context().close()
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
    await page.context().close()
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
    await page.context().close()
  })

  it('animates the grains on the page frames', async () => {
    const page = await open('progress=0.5&running=1')
    await page.waitForFunction(() => document.querySelectorAll('g.stream circle').length > 20)
    const first = (await drawn(page)).grains
    await page.waitForTimeout(100) // real frames are what is under test here
    const later = (await drawn(page)).grains
    expect(later).not.toEqual(first)
    await page.context().close()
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
    await page.context().close()
  })

  it.each(['violet-night', 'molten-dusk'])('looks right in %s (screenshot)', async (theme) => {
    const page = await open(`progress=0.5&running=1&manual=1&theme=${theme}`)
    for (let t = 0; t <= 800; t += 16) await page.evaluate((at) => (window as any).__frames.step(at), t)
    const colours = await page.evaluate(() => {
      const stops = [...document.querySelectorAll('#frame stop, #sand stop')]
      return stops.map((s) => getComputedStyle(s).stopColor)
    })
    // Every stop takes a theme colour; none is left at the black of an unset role.
    expect(colours).toHaveLength(10)
    expect(colours).not.toContain('rgb(0, 0, 0)')
    mkdirSync(SHOTS_DIR, { recursive: true })
    await page.locator('svg.sand-glass').screenshot({ path: `${SHOTS_DIR}/figure-${theme}.png` })
    await page.context().close()
  })
})
