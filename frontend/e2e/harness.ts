// Shared plumbing for the browser tests: Debian's chromium through
// playwright-core, the built page served over loopback http, a Vite dev
// server for component fixtures, and the fake host put into the page.
import { createServer, type Server } from 'node:http'
import { readFile } from 'node:fs/promises'
import { inflateSync } from 'node:zlib'
import { existsSync } from 'node:fs'
import { extname, join, normalize, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type Browser, type Locator, type Page } from 'playwright-core'
import { createServer as createViteServer, type ViteDevServer } from 'vite'
import { defaultConfig } from '../src/config'
import { installFakeHost as installFakeHostInPage, type FakeHostOptions, type RecordedCall } from '../testing/fakeHost'

export type { FakeHostOptions, RecordedCall }

export const FRONTEND_DIR = resolve(fileURLToPath(new URL('..', import.meta.url)))
export const DIST_DIR = join(FRONTEND_DIR, 'dist')

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-features=Translate',
      '--autoplay-policy=no-user-gesture-required',
    ],
  })
}

/** A page the size of the widget window, at the widget's pixel ratio. */
export async function widgetPage(browser: Browser): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 180, height: 256 }, deviceScaleFactor: 1 })
  return context.newPage()
}

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
}

export interface Served {
  url: string
  close(): Promise<void>
}

/** Serves the built page (frontend/dist) on a free loopback port. */
export async function serveDist(dir = DIST_DIR): Promise<Served> {
  if (!existsSync(join(dir, 'index.html'))) {
    throw new Error(`no built page in ${dir}: run "npm run build" first`)
  }
  const root = resolve(dir)
  const server: Server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)
    const file = normalize(join(root, path === '/' ? 'index.html' : path))
    if (!file.startsWith(root + sep)) {
      res.writeHead(403).end()
      return
    }
    try {
      const body = await readFile(file)
      res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok))
  const address = server.address()
  if (address === null || typeof address === 'string') throw new Error('no port')
  return {
    url: `http://127.0.0.1:${address.port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  }
}

/** A Vite dev server over the frontend folder, for fixture pages under e2e/fixtures. */
export async function serveDev(): Promise<Served & { vite: ViteDevServer }> {
  const vite = await createViteServer({
    root: FRONTEND_DIR,
    configFile: join(FRONTEND_DIR, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
    // The benchmark page imports a component generated when the benchmark
    // runs; scanning it from here would only report it missing.
    optimizeDeps: { entries: ['index.html', 'e2e/fixtures/*.html'] },
  })
  await vite.listen()
  const address = vite.httpServer?.address()
  if (!address || typeof address === 'string') throw new Error('no port')
  return { vite, url: `http://127.0.0.1:${address.port}/`, close: () => vite.close() }
}

/**
 * Installs the fake host (testing/fakeHost.ts) in the page before its scripts
 * run, answering LoadConfig with the host's defaults unless told otherwise.
 * It is window.__host there: tests read its calls and fire host events
 * through it, and let deferred calls go with window.__host.release(method).
 */
export async function installFakeHost(page: Page, options: FakeHostOptions = {}): Promise<void> {
  await page.addInitScript(installFakeHostInPage, {
    ...options,
    config: options.config === undefined ? defaultConfig() : options.config,
  })
}

export async function hostCalls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (window as unknown as { __host: { calls: RecordedCall[] } }).__host.calls)
}

/** One scheduled note of the page's audio, as the real Web Audio nodes were told it. */
export interface RecordedNote {
  frequency: number
  type: string
  start: number
  stop: number
  /** The gain automation, in call order: [kind, value, time]. */
  gain: Array<[string, number, number]>
  /** The oscillator reaches the context's output through that gain node. */
  routed: boolean
}

export interface RecordedAudio {
  contexts: number
  notes: RecordedNote[]
}

/**
 * Records the page's audio graph while keeping the real Web Audio objects, so
 * a wrong call (a ramp to zero, a negative time) still fails as in the app.
 * Each started oscillator also appends "audio:<Hz>" to window.__host.trace
 * when the fake host is installed first.
 */
export async function installAudioRecorder(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const Real = window.AudioContext
    const audio = { contexts: 0, notes: [] as unknown[] }
    ;(window as unknown as { __audio: typeof audio }).__audio = audio
    if (Real === undefined) return
    type Note = {
      frequency: number
      type: string
      start: number
      stop: number
      gain: Array<[string, number, number]>
      routed: boolean
    }
    type GainRecord = { log: Array<[string, number, number]>; toOutput: boolean }
    const gains = new WeakMap<AudioNode, GainRecord>()
    class RecordingContext extends Real {
      constructor(options?: AudioContextOptions) {
        super(options)
        audio.contexts += 1
      }
      createGain(): GainNode {
        const node = super.createGain()
        const record: GainRecord = { log: [], toOutput: false }
        gains.set(node, record)
        const param = node.gain
        const wrap = (kind: string, orig: (v: number, t: number) => AudioParam) => (v: number, t: number) => {
          record.log.push([kind, v, t])
          return orig.call(param, v, t)
        }
        param.setValueAtTime = wrap('set', param.setValueAtTime)
        param.exponentialRampToValueAtTime = wrap('exp', param.exponentialRampToValueAtTime)
        param.linearRampToValueAtTime = wrap('lin', param.linearRampToValueAtTime)
        const connect = node.connect.bind(node) as (to: AudioNode) => AudioNode
        ;(node as unknown as { connect: unknown }).connect = (to: AudioNode) => {
          if (to === this.destination) record.toOutput = true
          return connect(to)
        }
        return node
      }
      createOscillator(): OscillatorNode {
        const osc = super.createOscillator()
        let via: GainRecord | undefined
        const note: Note = { frequency: NaN, type: '', start: NaN, stop: NaN, gain: [], routed: false }
        audio.notes.push(note)
        const connect = osc.connect.bind(osc) as (to: AudioNode) => AudioNode
        ;(osc as unknown as { connect: unknown }).connect = (to: AudioNode) => {
          via = gains.get(to)
          return connect(to)
        }
        const start = osc.start.bind(osc)
        osc.start = (when?: number) => {
          // Read at the start: by then the page has scheduled the whole note.
          note.frequency = osc.frequency.value
          note.type = osc.type
          note.start = when ?? 0
          note.gain = via?.log ?? []
          note.routed = via?.toOutput ?? false
          ;(window as unknown as { __host?: { trace: string[] } }).__host?.trace.push(`audio:${osc.frequency.value}`)
          start(when)
        }
        const stop = osc.stop.bind(osc)
        osc.stop = (when?: number) => {
          note.stop = when ?? 0
          stop(when)
        }
        return osc
      }
    }
    window.AudioContext = RecordingContext
  })
}

export async function recordedAudio(page: Page): Promise<RecordedAudio> {
  return page.evaluate(() => (window as unknown as { __audio: RecordedAudio }).__audio)
}

/** The wall-clock start of every page test that uses the fake clock. */
export const CLOCK_START = new Date('2026-03-02T09:00:00Z').getTime()

/**
 * The built page in a widget-sized tab with the fake host, the audio recorder
 * and a paused fake clock: timers, animation frames and Date move only when
 * the test calls page.clock.runFor / fastForward. CSS animations, which run
 * on the browser's own clock, are frozen at their first frame; a test ends
 * one with finishAnimations.
 */
export async function openApp(
  browser: Browser,
  url: string,
  host: FakeHostOptions = {},
  beforeLoad?: (page: Page) => void,
): Promise<Page> {
  const page = await widgetPage(browser)
  beforeLoad?.(page)
  await page.clock.install({ time: CLOCK_START })
  await page.clock.pauseAt(CLOCK_START + 1000)
  await installFakeHost(page, host)
  await installAudioRecorder(page)
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Animation.enable')
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 0 })
  await page.goto(url)
  await page.locator('#app > *').first().waitFor()
  return page
}

/** Runs the CSS animations of the elements matching the selector to their end,
 *  firing their animationend events. Returns how many were finished. */
export async function finishAnimations(page: Page, selector: string): Promise<number> {
  return page.evaluate((sel) => {
    let n = 0
    for (const animation of document.getAnimations()) {
      const target = (animation.effect as KeyframeEffect | null)?.target
      if (target instanceof Element && target.matches(sel)) {
        animation.finish()
        n += 1
      }
    }
    return n
  }, selector)
}

/** Saves a screenshot when VANTREL_SHOTS names a folder; for looking at, not asserting. */
export async function shot(
  target: Page | Locator,
  name: string,
  animations: 'allow' | 'disabled' = 'allow',
): Promise<void> {
  const dir = process.env.VANTREL_SHOTS
  if (!dir) return
  await target.screenshot({ path: join(dir, `${name}.png`), animations, omitBackground: true })
}

/** A screenshot's pixels, 4 bytes (RGBA) each, row by row. */
export interface Pixels {
  width: number
  height: number
  rgba: Uint8Array
}

/** Decodes the PNG that chromium's screenshots are: 8 bits a channel, RGB or
 *  RGBA, not interlaced. */
export function decodePng(png: Buffer): Pixels {
  const width = png.readUInt32BE(16)
  const height = png.readUInt32BE(20)
  const [depth, colour, , , interlace] = png.subarray(24, 29)
  const channels = colour === 6 ? 4 : colour === 2 ? 3 : 0
  if (depth !== 8 || channels === 0 || interlace !== 0)
    throw new Error(`unsupported PNG (depth ${depth}, colour ${colour})`)
  const chunks: Buffer[] = []
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at)
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length))
    at += length + 12
  }
  const raw = inflateSync(Buffer.concat(chunks))
  const stride = width * channels
  const rows = new Uint8Array(height * stride)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0
      const c = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0
      const p = a + b - c
      const paeth =
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
          ? a
          : Math.abs(p - b) <= Math.abs(p - c)
            ? b
            : c
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter]
      rows[y * stride + i] = (line[i] + predictor) & 0xff
    }
  }
  if (channels === 4) return { width, height, rgba: rows }
  const rgba = new Uint8Array(width * height * 4)
  for (let i = 0; i < width * height; i++) {
    rgba.set(rows.subarray(i * 3, i * 3 + 3), i * 4)
    rgba[i * 4 + 3] = 255
  }
  return { width, height, rgba }
}
