// Benchmark, not a test: what the running sand glass costs per frame in
// chromium. Builds bench/page for production, shows the running figure in a
// widget-sized page and reads the browser's own trace: main-thread time per
// frame in script, style, layout and paint, raster time, and the CPU share of
// the whole browser process tree. Variants show what the shipped drawing saves.
//
//   npm run bench:figure                 (BENCH_SECONDS, BENCH_ROUNDS to change the run)
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { build, type Plugin } from 'vite'
import type { Browser } from 'playwright-core'
import { FRONTEND_DIR, launchBrowser, serveDist, widgetPage } from '../e2e/harness'

const SECONDS = Number(process.env.BENCH_SECONDS ?? 3)
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3)
const WARM_UP_MS = 1000

const VARIANTS: Array<{ name: string; query: string }> = [
  { name: 'idle (not running)', query: 'variant=idle' },
  { name: 'shipped (refs)', query: 'variant=refs' },
  { name: 'template render', query: 'variant=reactive' },
]

// What the browser's own performance panel records.
const CATEGORIES = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-devtools.timeline.frame',
  'toplevel',
  'v8.execute',
]

type Bucket = 'script' | 'style' | 'layout' | 'paint' | 'other'
const BUCKET_OF: Record<string, Bucket> = {
  FunctionCall: 'script',
  FireAnimationFrame: 'script',
  EvaluateScript: 'script',
  'v8.compile': 'script',
  'v8.compileModule': 'script',
  'v8.evaluateModule': 'script',
  RunMicrotasks: 'script',
  TimerFire: 'script',
  EventDispatch: 'script',
  MinorGC: 'script',
  MajorGC: 'script',
  'V8.GC_SCAVENGER': 'script',
  UpdateLayoutTree: 'style',
  RecalculateStyles: 'style',
  ParseAuthorStyleSheet: 'style',
  Layout: 'layout',
  PrePaint: 'paint',
  Paint: 'paint',
  Layerize: 'paint',
  UpdateLayer: 'paint',
  UpdateLayerTree: 'paint',
  CompositeLayers: 'paint',
  Commit: 'paint',
}

interface TraceEvent {
  name: string
  ph: string
  ts: number
  dur?: number
  /** Thread CPU time; unlike wall time it does not count time spent descheduled. */
  tdur?: number
  tts?: number
  pid: number
  tid: number
  args?: { name?: string }
}

interface Span {
  name: string
  start: number
  end: number
  /** Thread CPU time in microseconds (wall time where the trace has none). */
  cpu: number
}

/**
 * Complete spans of one thread from X events and B/E pairs. The machines are
 * shared, so the figures are thread CPU time: wall time would count the
 * moments the thread waited for a core.
 */
function spans(events: TraceEvent[]): Span[] {
  const out: Span[] = []
  const open: TraceEvent[] = []
  for (const e of events) {
    if (e.ph === 'X' && e.dur !== undefined) {
      out.push({ name: e.name, start: e.ts, end: e.ts + e.dur, cpu: e.tdur ?? e.dur })
    } else if (e.ph === 'B') open.push(e)
    else if (e.ph === 'E') {
      const begin = open.pop()
      if (!begin) continue
      const cpu = begin.tts !== undefined && e.tts !== undefined ? e.tts - begin.tts : e.ts - begin.ts
      out.push({ name: begin.name, start: begin.ts, end: e.ts, cpu })
    }
  }
  return out.sort((a, b) => a.start - b.start || b.end - a.end)
}

/**
 * Self time per bucket, as the browser's own profiler counts it: an event's
 * time less its children's, charged to its bucket or, for internal events
 * without one, to the nearest ancestor's.
 */
function selfTimes(list: Span[]): Record<Bucket, number> {
  const totals: Record<Bucket, number> = { script: 0, style: 0, layout: 0, paint: 0, other: 0 }
  const stack: Array<{ span: Span; bucket: Bucket; children: number }> = []
  const close = (entry: { span: Span; bucket: Bucket; children: number }) => {
    totals[entry.bucket] += Math.max(0, entry.span.cpu - entry.children)
    const parent = stack[stack.length - 1]
    if (parent) parent.children += entry.span.cpu
  }
  for (const span of list) {
    while (stack.length && stack[stack.length - 1].span.end <= span.start) close(stack.pop()!)
    const inherited = stack.length ? stack[stack.length - 1].bucket : 'other'
    stack.push({ span, bucket: BUCKET_OF[span.name] ?? inherited, children: 0 })
  }
  while (stack.length) close(stack.pop()!)
  return totals
}

interface Sample {
  framesPerSecond: number
  perFrame: Record<Bucket | 'total' | 'raster', number>
  treeCpuPercent: number
}

function analyse(raw: Buffer, seconds: number): Omit<Sample, 'treeCpuPercent'> {
  const events = (JSON.parse(raw.toString('utf8')) as { traceEvents: TraceEvent[] }).traceEvents
  const threadNames = new Map<string, string>()
  for (const e of events)
    if (e.ph === 'M' && e.name === 'thread_name') threadNames.set(`${e.pid}:${e.tid}`, e.args?.name ?? '')
  const byThread = new Map<string, TraceEvent[]>()
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`
    if (!byThread.has(key)) byThread.set(key, [])
    byThread.get(key)!.push(e)
  }
  // The page's renderer main thread is the one that ran its frames.
  const mains = [...byThread.keys()].filter((k) => threadNames.get(k) === 'CrRendererMain')
  const main = mains.sort((a, b) => byThread.get(b)!.length - byThread.get(a)!.length)[0]
  const mainSpans = main ? spans(byThread.get(main)!) : []
  const frames = Math.max(1, mainSpans.filter((s) => s.name === 'FireAnimationFrame').length)
  const totals = selfTimes(mainSpans)
  const rendererPid = main?.split(':')[0]
  let raster = 0
  for (const [key, list] of byThread) {
    if (key === main || !key.startsWith(`${rendererPid}:`)) continue
    for (const s of spans(list)) if (s.name === 'RasterTask') raster += s.cpu
  }
  const ms = (us: number) => us / 1000 / frames
  const total = totals.script + totals.style + totals.layout + totals.paint + totals.other
  return {
    framesPerSecond: mainSpans.some((s) => s.name === 'FireAnimationFrame') ? frames / seconds : 0,
    perFrame: {
      script: ms(totals.script),
      style: ms(totals.style),
      layout: ms(totals.layout),
      paint: ms(totals.paint),
      other: ms(totals.other),
      total: ms(total),
      raster: ms(raster),
    },
  }
}

/** CPU ticks (user + system) of every process below this one: the browser tree. */
async function treeTicks(): Promise<number> {
  const parents = new Map<number, number>()
  const ticks = new Map<number, number>()
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8')
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      parents.set(Number(entry), Number(fields[1]))
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]))
    } catch {
      // the process ended while we looked
    }
  }
  let sum = 0
  for (const [pid, t] of ticks) {
    let p = parents.get(pid)
    while (p !== undefined && p !== process.pid && p > 1) p = parents.get(p)
    if (p === process.pid) sum += t
  }
  return sum
}

const TICKS_PER_SECOND = 100 // USER_HZ on Linux

async function measure(browser: Browser, url: string): Promise<Sample> {
  const page = await widgetPage(browser)
  await page.goto(url)
  await page.waitForSelector('svg.sand-glass')
  await page.waitForTimeout(WARM_UP_MS)
  // Grains are circles in the reference variant and subpaths of one path as shipped.
  const grains = await page.evaluate(
    () =>
      document.querySelectorAll('g.stream circle:not(.splash)').length +
      (document.querySelector('g.stream path')?.getAttribute('d')?.split('M').length ?? 1) -
      1,
  )
  if (!url.includes('variant=idle') && grains < 50) throw new Error(`no falling grains on ${url}`)

  // CPU share first, without the tracing overhead.
  const before = await treeTicks()
  await page.waitForTimeout(SECONDS * 1000)
  const treeCpuPercent = (((await treeTicks()) - before) / TICKS_PER_SECOND / SECONDS) * 100

  await browser.startTracing(page, { categories: CATEGORIES })
  await page.waitForTimeout(SECONDS * 1000)
  const trace = await browser.stopTracing()
  await page.context().close()
  return { ...analyse(trace, SECONDS), treeCpuPercent }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}

const FIGURE = join(FRONTEND_DIR, 'src', 'components', 'SandGlassSvg.vue')
/** Beside the shipped figure, so that its relative imports hold. */
const TEMPLATE_RENDERED = join(FRONTEND_DIR, 'src', 'components', 'TemplateRenderedSandGlass.vue')

function cut(text: string, from: string, to: string, by: string): string {
  const start = text.indexOf(from)
  const end = text.indexOf(to, start)
  if (start < 0 || end < 0) throw new Error(`the figure no longer has "${from}" before "${to}": update the benchmark`)
  return text.slice(0, start) + by + text.slice(end)
}

/**
 * The reference drawing, derived from the shipped figure at build time so the
 * two never drift apart: the same component with the grain strip moved by
 * hand replaced by a v-for of circles, one per grain of the stream's run,
 * swaying as the stream's model sways them, re-rendered by Vue every frame
 * (its splash holds still).
 */
// The n-th grain the model makes took the strip pattern's numbers 2n and
// 2n + 1 for its sway centre and phase.
const TEMPLATE_GRAINS = `import { fixed2 } from '../sand/geometry'
import { grainX, SWAY_CENTRE_MIN, SWAY_CENTRE_SPAN } from '../sand/stream'
const grains = computed(() => {
  const { count, newestY } = run.value
  const t = time.value ?? 0
  const newest = strip.drawn / 2 - 1
  return Array.from({ length: count }, (_, k) => {
    const n = (newest - k) % strip.period
    const grain = {
      x0: SWAY_CENTRE_MIN + strip.pattern[2 * n] * SWAY_CENTRE_SPAN,
      y: newestY + k * GRAIN_SPACING,
      phase: strip.pattern[2 * n + 1] * 2 * Math.PI,
    }
    return { x: grainX(grain, t), y: grain.y }
  })
})
`
function templateRenderedFigure(): Plugin {
  return {
    name: 'template-rendered-sand-glass',
    enforce: 'pre',
    resolveId: (source) => (source.endsWith('/TemplateRenderedSandGlass.vue') ? TEMPLATE_RENDERED : null),
    async load(id) {
      if (id !== TEMPLATE_RENDERED) return null
      let code = await readFile(FIGURE, 'utf8')
      code = cut(code, '// The grains and the splash change on every frame', '</script>', TEMPLATE_GRAINS)
      code = cut(
        code,
        '<g v-if="streaming" class="stream"',
        '<circle ref="splash"',
        '<g v-if="streaming" class="stream" filter="url(#bloom)">\n      <circle v-for="(g, i) in grains" :key="i" :cx="fixed2(g.x)" :cy="fixed2(g.y)" r="0.3" />\n      ',
      )
      return code.replace("import { computed, useTemplateRef, watch } from 'vue'", "import { computed } from 'vue'")
    },
  }
}

async function main(): Promise<void> {
  const outDir = await mkdtemp(join(tmpdir(), 'vantrel-bench-'))
  const browser = await launchBrowser()
  try {
    await build({
      root: join(FRONTEND_DIR, 'bench', 'page'),
      configFile: join(FRONTEND_DIR, 'vite.config.ts'),
      logLevel: 'warn',
      plugins: [templateRenderedFigure()],
      build: { outDir, emptyOutDir: true },
    })
    const served = await serveDist(outDir)
    try {
      // The first page of a fresh browser pays for its start-up: not counted.
      await measure(browser, `${served.url}?progress=0.5&variant=refs`)
      const samples = new Map<string, Sample[]>(VARIANTS.map((v) => [v.name, []]))
      // Rounds interleave the variants so that drift on a shared machine
      // spreads over all of them.
      for (let round = 0; round < ROUNDS; round++) {
        for (const variant of VARIANTS) {
          samples.get(variant.name)!.push(await measure(browser, `${served.url}?progress=0.5&${variant.query}`))
        }
      }
      console.log(
        `sand glass figure, progress 0.5, chromium ${browser.version()}, ${SECONDS} s x ${ROUNDS} rounds, medians`,
      )
      console.log(
        'renderer main-thread CPU ms per frame (per second for idle); raster = tile raster CPU ms per frame; tree CPU = whole browser, % of one core',
      )
      const header = [
        'variant',
        'frames/s',
        'script',
        'style',
        'layout',
        'paint',
        'other',
        'main total',
        'raster',
        'tree CPU %',
      ]
      console.log(header.map((h, i) => (i === 0 ? h.padEnd(24) : h.padStart(12))).join(''))
      for (const variant of VARIANTS) {
        const list = samples.get(variant.name)!
        const fps = median(list.map((s) => s.framesPerSecond))
        // Idle runs no frames: show its main-thread time per second instead.
        const scale = fps === 0 ? SECONDS : 1
        const col = (key: keyof Sample['perFrame']) => (median(list.map((s) => s.perFrame[key])) / scale).toFixed(3)
        const cells = [
          fps.toFixed(1),
          col('script'),
          col('style'),
          col('layout'),
          col('paint'),
          col('other'),
          col('total'),
          col('raster'),
          median(list.map((s) => s.treeCpuPercent)).toFixed(1),
        ]
        console.log(variant.name.padEnd(24) + cells.map((c) => c.padStart(12)).join(''))
      }
    } finally {
      await served.close()
    }
  } finally {
    await browser.close()
    await rm(outDir, { recursive: true, force: true })
  }
}

await main()
