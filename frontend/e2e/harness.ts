// Shared plumbing for the browser tests: Debian's chromium through
// playwright-core, the built page served over loopback http, a Vite dev
// server for component fixtures, and a scriptable fake of the shell runtime.
import { createServer, type Server } from 'node:http'
import { readFile } from 'node:fs/promises'
import { existsSync } from 'node:fs'
import { extname, join, normalize, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium, type Browser, type Page } from 'playwright-core'
import { createServer as createViteServer, type ViteDevServer } from 'vite'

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
  })
  await vite.listen()
  const address = vite.httpServer?.address()
  if (!address || typeof address === 'string') throw new Error('no port')
  return { vite, url: `http://127.0.0.1:${address.port}/`, close: () => vite.close() }
}

/** What the fake host answers, per bound method. */
export interface FakeHostOptions {
  /** The settings record that LoadConfig answers; undefined means a failed call. */
  config?: Record<string, unknown> | null
  /** Methods whose calls fail with this text. */
  fail?: Record<string, string>
  /** Methods whose calls never settle. */
  hang?: string[]
}

export interface RecordedCall {
  method: string
  args: unknown[]
}

/**
 * Installs a scriptable stand-in for the shell's runtime before the page's
 * scripts run. Calls are recorded in window.__host.calls; tests fire host
 * events with window.__host.emit(name) and read opened URLs and quit requests.
 */
export async function installFakeHost(page: Page, options: FakeHostOptions = {}): Promise<void> {
  await page.addInitScript((opts: FakeHostOptions) => {
    const handlers = new Map<string, Array<(data: unknown) => void>>()
    const host = {
      calls: [] as Array<{ method: string; args: unknown[] }>,
      opened: [] as string[],
      quits: 0,
      emit(name: string, data?: unknown) {
        for (const h of handlers.get(name) ?? []) h(data)
      },
    }
    ;(window as unknown as { __host: typeof host }).__host = host
    const defaults = {
      durationMinutes: 25,
      alwaysOnTop: true,
      reminders: { sound: true, windowFlash: true, notification: true, autoLoop: false },
      theme: 'violet-night',
    }
    ;(window as unknown as { vantrelRuntime: unknown }).vantrelRuntime = {
      call(method: string, args: unknown[]) {
        host.calls.push({ method, args: JSON.parse(JSON.stringify(args)) })
        if (opts.hang?.includes(method)) return new Promise(() => {})
        const failure = opts.fail?.[method]
        if (failure !== undefined) return Promise.reject(new Error(failure))
        if (method === 'LoadConfig') {
          if (opts.config === null) return Promise.reject(new Error('no config'))
          return Promise.resolve(JSON.parse(JSON.stringify(opts.config ?? defaults)))
        }
        return Promise.resolve(null)
      },
      on(event: string, handler: (data: unknown) => void) {
        const list = handlers.get(event) ?? []
        list.push(handler)
        handlers.set(event, list)
      },
      openInBrowser(url: string) {
        host.opened.push(url)
      },
      quit() {
        host.quits += 1
      },
    }
  }, options)
}

export async function hostCalls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (window as unknown as { __host: { calls: RecordedCall[] } }).__host.calls)
}
