// The sand glass figure in chromium: what is drawn for a given progress, the
// falling grains, and how it looks in both themes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { launchBrowser, serveDev, shot, widgetPage } from './harness'
import { fixed2 } from '../src/sand/geometry'
import { newStream, stepStream } from '../src/sand/stream'
import type { HandFrames } from '../testing/frames'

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

/** What the fixture page (fixtures/figure.ts) hands the test on window. */
interface FigureWindow {
  __figure: { progress: unknown; running: boolean }
  __frames: HandFrames
}
/** An element the test marks to see whether it was built anew. */
type Marked = Element & { __mark?: number }

interface Drawn {
  upper: string | null
  pile: string | null
  stream: boolean
  outline: string | null
  grains: Array<[string | null, string | null]>
  splash: { cx: string | null; cy: string | null; r: string | null; last: boolean } | null
}

/** Delivers the fixture's pending animation frames (manual=1) with time t. */
async function step(page: Page, t: number): Promise<void> {
  await page.evaluate((at) => (window as unknown as FigureWindow).__frames.frame(at), t)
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
      // One strip holds the grains, each a move to its centre, then its
      // circle; it is shifted down and clipped to the grains in view.
      grains: (() => {
        const path = group?.querySelector('path.grains')
        const clip = group?.querySelector('clipPath rect')
        if (!path || !clip) return []
        const offset = Number(/^translate\(0 ([^)]+)\)$/.exec(path.getAttribute('transform') ?? '')?.[1])
        const top = Number(clip.getAttribute('y'))
        const bottom = top + Number(clip.getAttribute('height'))
        return [...(path.getAttribute('d') ?? '').matchAll(/M([^,]+),([^m]+)m/g)]
          .map((m) => [m[1], Number(m[2]) + offset] as const)
          .filter(([, y]) => y >= top && y < bottom)
          .reverse()
          .map(([x, y]) => [x, y.toFixed(2)] as [string | null, string | null])
      })(),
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
      // No frame is asked for while no grain falls, and nothing animates on
      // its own: the splash moves with the figure's frames.
      const busy = await page.evaluate(() => [
        document.getAnimations().length,
        (window as unknown as FigureWindow).__frames.pending(),
      ])
      expect(busy).toEqual(d.stream ? [0, 1] : [0, 0])
      await done(page)
    }
  })

  it('drops grains from the neck onto the pile, moving them at 20 frames a second', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    const gaps = [16]
    await step(page, 1000)
    for (let i = 1; i <= 20; i++) {
      // A page frame sooner than 50 ms after the last drawn one is passed over.
      const before = await drawn(page)
      await step(page, 1000 + i * 50 - 17)
      expect((await drawn(page)).grains).toEqual(before.grains)
      await step(page, 1000 + i * 50)
      gaps.push(50)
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
      const path = g.querySelector('path.grains')!
      return {
        filter: g.getAttribute('filter'),
        fill: getComputedStyle(path).fill,
        // Each grain is a full circle of radius 0.3 about its centre.
        circle: path
          .getAttribute('d')!
          .split('M')[1]
          .replace(/^[^m]+/, ''),
      }
    })
    expect(group).toEqual({
      filter: 'url(#bloom)',
      fill: 'rgb(237, 130, 131)',
      circle: 'm-0.3,0a0.3,0.3 0 1,0 0.6,0a0.3,0.3 0 1,0 -0.6,0',
    })
    await done(page)
  })

  it('pulses the splash on the figure frames exactly as its keyframes say, from the start of each run', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    const seen: Array<{ at: number; opacity: string; transform: string; expected: [string, string] }> = []
    for (const t of [5000, 5050, 5100, 5200, 5250, 5300, 5400, 5450, 5500, 5550, 5750]) {
      await step(page, t)
      seen.push(
        await page.evaluate((at) => {
          const splash = document.querySelector('circle.splash') as SVGCircleElement
          const style = getComputedStyle(splash)
          // The same keyframes and timing played by the browser itself, held
          // at the moment of the pulse that this frame shows.
          const probe = document.createElementNS('http://www.w3.org/2000/svg', 'circle')
          splash.parentElement!.appendChild(probe)
          const played = probe.animate(
            [
              { opacity: 0, transform: 'scale(0.4)' },
              { opacity: 0.9, transform: 'scale(1)' },
              { opacity: 0, transform: 'scale(0.4)' },
            ],
            { duration: 500, easing: 'linear', iterations: Infinity },
          )
          ;(played.effect as KeyframeEffect).setKeyframes([
            { opacity: 0, transform: 'scale(0.4)', easing: 'ease-out' },
            { opacity: 0.9, transform: 'scale(1)', easing: 'ease-out' },
            { opacity: 0, transform: 'scale(0.4)' },
          ])
          played.pause()
          played.currentTime = (at - 5000) % 500
          const reference = getComputedStyle(probe)
          const expected: [string, string] = [reference.opacity, reference.transform]
          played.cancel()
          probe.remove()
          return { at, opacity: style.opacity, transform: style.transform, expected, box: style.transformBox }
        }, t),
      )
    }
    for (const frame of seen) {
      expect(Number(frame.opacity)).toBeCloseTo(Number(frame.expected[0]), 2)
      const scale = (text: string) => Number(/matrix\(([^,]+),/.exec(text)?.[1] ?? 'NaN')
      expect(scale(frame.transform)).toBeCloseTo(scale(frame.expected[1]), 2)
    }
    // A full cycle is 0.5 s: the peak at 250 and 750 ms, nothing at 0 and 500.
    expect(seen.filter((f) => [5000, 5250, 5500, 5750].includes(f.at)).map((f) => f.opacity)).toEqual([
      '0',
      '0.9',
      '0',
      '0.9',
    ])
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('circle.splash')!).transformOrigin)).toBe(
      '1px 1px',
    )

    // A stream that comes back starts its pulse again from the first moment.
    await page.evaluate(() => ((window as unknown as FigureWindow).__figure.running = false))
    await page.waitForFunction(() => !document.querySelector('g.stream'))
    await page.evaluate(() => ((window as unknown as FigureWindow).__figure.running = true))
    await page.waitForFunction(() => document.querySelector('g.stream'))
    await step(page, 9125)
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('circle.splash')!).opacity)).toBe('0')
    await step(page, 9250)
    expect(
      Number(await page.evaluate(() => getComputedStyle(document.querySelector('circle.splash')!).opacity)),
    ).toBeCloseTo(0.9 * 0.6846, 2)
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0)
    await done(page)
  })

  // A countdown tick between two stream frames would cost a drawn frame of
  // its own; it is drawn with the stream's next frame instead.
  it('moves the chambers with the stream frames while it runs, and at once while stopped', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    const setProgress = (p: number) =>
      page.evaluate((v) => ((window as unknown as FigureWindow).__figure.progress = v), p)
    await step(page, 1000)
    const start = await drawn(page)

    await setProgress(0.45)
    const held = await drawn(page)
    expect([held.upper, held.pile]).toEqual([start.upper, start.pile])
    await step(page, 1050)
    const moved = await drawn(page)
    expect(moved.upper).not.toBe(start.upper)
    expect(moved.pile).not.toBe(start.pile)
    // The stream's foot follows the pile it is drawn with.
    const fresh = await open('progress=0.45&running=1&manual=1')
    expect((await drawn(fresh)).splash?.cy).toBe(moved.splash?.cy)
    await done(fresh)

    await page.evaluate(() => ((window as unknown as FigureWindow).__figure.running = false))
    await setProgress(0.4)
    const stopped = await drawn(page)
    expect(stopped.upper).not.toBe(moved.upper)
    expect(await page.evaluate(() => (window as unknown as FigureWindow).__frames.pending())).toBe(0)
    await done(page)
  })

  it('hides the stream on pause and brings back the same grains on resume', async () => {
    const page = await open('progress=0.5&running=1&manual=1')
    for (let t = 0; t <= 500; t += 50) await step(page, t)
    const before = (await drawn(page)).grains
    expect(before.length).toBeGreaterThan(50)

    await page.evaluate(() => ((window as unknown as FigureWindow).__figure.running = false))
    await page.waitForFunction(() => !document.querySelector('g.stream'))
    expect(await page.evaluate(() => (window as unknown as FigureWindow).__frames.pending())).toBe(0)

    await page.evaluate(() => ((window as unknown as FigureWindow).__figure.running = true))
    await page.waitForFunction(() => document.querySelector('g.stream'))
    const resumed = await drawn(page)
    expect(resumed.grains).toEqual(before)
    expect(resumed.splash?.last).toBe(true)

    // However long the pause, the first frame after it is a 16 ms step.
    await step(page, 100_000)
    const model = newStream()
    for (const gap of [16, ...Array(10).fill(50), 16]) stepStream(model, gap, 70.5, 107.30825683520604)
    expect((await drawn(page)).grains.map(([, cy]) => cy)).toEqual(model.grains.map((g) => fixed2(g.y)))
    await done(page)
  })

  it('lands grains on the floor line when no pile is drawn yet, and stops when the upper sand runs out', async () => {
    const page = await open('progress=1&running=1&manual=1')
    let d = await drawn(page)
    expect(d.pile).toBeNull()
    expect(d.splash?.cy).toBe('129')

    await page.evaluate(() => ((window as unknown as FigureWindow).__figure.progress = 0.002))
    // No stream frame comes: the held change is drawn after two of its intervals.
    expect((await drawn(page)).stream).toBe(true)
    // Polled on a timer: this page's animation frames come only from the test.
    await page.waitForFunction(() => !document.querySelector('g.stream'), undefined, { polling: 20 })
    d = await drawn(page)
    expect(d.upper).toBeNull()
    expect(await page.evaluate(() => (window as unknown as FigureWindow).__frames.pending())).toBe(0)
    await done(page)
  })

  it('animates the grains on the page frames', async () => {
    const page = await open('progress=0.5&running=1')
    await page.waitForFunction(
      () => (document.querySelector('g.stream path')?.getAttribute('d')?.split('M').length ?? 0) > 20,
    )
    const first = (await drawn(page)).grains
    // Real frames are what is under test here: nothing but them may move the grains.
    const placed = await page.evaluate(() => document.querySelector('g.stream path.grains')?.getAttribute('transform'))
    await page.waitForFunction(
      (before) => document.querySelector('g.stream path.grains')?.getAttribute('transform') !== before,
      placed,
      { timeout: 10_000 },
    )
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
    for (let t = 0; t <= 800; t += 16) await step(page, t)
    const look = () =>
      page.evaluate(() => {
        const svg = document.querySelector('svg.sand-glass') as SVGSVGElement & { __mark?: number }
        const stops = [...svg.querySelectorAll('#frame stop, #sand stop')].map((s) => getComputedStyle(s).stopColor)
        const grain = svg.querySelector('g.stream circle')!
        return { same: svg.__mark === 1, stops, stream: getComputedStyle(grain).fill }
      })
    await page.evaluate(() => ((document.querySelector('svg.sand-glass') as Marked).__mark = 1))
    const figureShot = (theme: string) => shot(page.locator('svg.sand-glass'), `figure-${theme}`, 'disabled')

    const violet = await look()
    expect(violet.stops.slice(0, 2)).toEqual(['rgb(206, 118, 188)', 'rgb(207, 115, 99)'])
    expect(violet.stops.slice(5)).toEqual([
      'rgb(209, 125, 210)',
      'rgb(237, 130, 131)',
      'rgb(191, 110, 70)',
      'rgb(210, 126, 209)',
      'rgb(210, 126, 209)',
    ])
    await figureShot('violet-night')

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
    await figureShot('molten-dusk')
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
    const primitives = [
      'feGaussianBlur SourceGraphic 2 blur',
      'feMerge',
      'feMergeNode blur',
      'feMergeNode SourceGraphic',
    ]
    expect(filters).toEqual([{ id: 'bloom', region: ['userSpaceOnUse', '-12', '4', '124', '132'], primitives }])
    expect(await page.evaluate(() => document.querySelector('g.outline')!.getAttribute('filter'))).toBe('url(#bloom)')
    await done(page)
  })

  it('builds the definitions and the outline once, whatever the inputs do', async () => {
    const page = await open('progress=0.9&running=1&manual=1')
    await page.evaluate(() => {
      ;(document.querySelector('svg.sand-glass defs') as Marked).__mark = 1
      ;(document.querySelector('g.outline') as Marked).__mark = 1
    })
    for (const change of [{ progress: 0.2 }, { running: false }, { progress: NaN }, { running: true, progress: 0.7 }]) {
      await page.evaluate((c) => Object.assign((window as unknown as FigureWindow).__figure, c), change)
      await page.evaluate(() => (window as unknown as FigureWindow).__frames.frame(performance.now()))
    }
    const kept = await page.evaluate(() => [
      (document.querySelector('svg.sand-glass defs') as Marked).__mark,
      (document.querySelector('g.outline') as Marked).__mark,
    ])
    expect(kept).toEqual([1, 1])
    const d = await drawn(page)
    expect([d.upper, d.stream]).toEqual(['33.41,20.72 66.59,20.72 50,70.5', true])
    await done(page)
  })
})
