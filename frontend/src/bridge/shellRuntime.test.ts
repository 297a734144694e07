// The shell's page bridge (shell/page_bridge.js) over the WebView2 web
// view's one-way messages, run against a stand-in window of its own per test:
// the WebKit path is exercised end to end by the Linux shell's tests, while
// no WebView2 runtime runs here.
import { describe, expect, it } from 'vitest'
import SOURCE from '../../../shell/page_bridge.js?raw'

const TOKEN = '0123456789abcdef0123456789abcdef'
const ORIGIN = 'https://vantrel.invalid'

type Listener = (event: { data: unknown }) => void
interface Runtime {
  call(method: string, args: unknown[]): Promise<unknown>
  on(event: string, handler: (data: unknown) => void): void
  openInBrowser(url: string): void
  quit(): void
}

/** A window with a WebView2 message channel; what the page posts is kept. */
function load({ origin = ORIGIN, top = true } = {}) {
  const posted: Array<Record<string, unknown>> = []
  const listeners: Listener[] = []
  const win: Record<string, unknown> = {
    addEventListener() {},
    chrome: {
      webview: {
        postMessage: (message: Record<string, unknown>) => posted.push(message),
        addEventListener: (type: string, listener: Listener) => {
          if (type === 'message') listeners.push(listener)
        },
      },
    },
  }
  win.top = top ? win : {}
  const doc = { readyState: 'complete', addEventListener() {} }
  const source = SOURCE.replaceAll('__VANTREL_TOKEN__', TOKEN).replaceAll('__VANTREL_ORIGIN__', ORIGIN)
  new Function('window', 'document', 'location', source)(win, doc, { origin })
  const fromHost = (data: unknown) => listeners.forEach((listener) => listener({ data }))
  return { runtime: win.vantrelRuntime as Runtime | undefined, posted, fromHost }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('shell runtime: over WebView2 messages', () => {
  it('announces itself and sends every message with the run token', () => {
    const { runtime, posted } = load()
    expect(runtime).toBeDefined()
    runtime!.quit()
    runtime!.openInBrowser('https://example.org/')
    expect(posted).toEqual([
      { kind: 'ready', token: TOKEN },
      { kind: 'quit', token: TOKEN },
      { kind: 'open', url: 'https://example.org/', token: TOKEN },
    ])
  })

  it('answers each call by its id, in whatever order the host replies', async () => {
    const { runtime, posted, fromHost } = load()
    const first = runtime!.call('LoadConfig', [])
    const second = runtime!.call('SaveConfig', [{ durationMinutes: 5 }])
    const calls = posted.filter((message) => message.kind === 'call')
    expect(calls).toEqual([
      { kind: 'call', method: 'LoadConfig', args: '[]', id: 1, token: TOKEN },
      { kind: 'call', method: 'SaveConfig', args: '[{"durationMinutes":5}]', id: 2, token: TOKEN },
    ])
    fromHost({ kind: 'reply', id: 2, ok: false, error: 'open config.json.tmp: permission denied' })
    fromHost({ kind: 'reply', id: 7, ok: true, value: 'not ours' })
    fromHost({ kind: 'reply', id: 1, ok: true, value: { durationMinutes: 25 } })
    await expect(second).rejects.toThrow(new Error('open config.json.tmp: permission denied'))
    await expect(first).resolves.toEqual({ durationMinutes: 25 })

    const nothing = runtime!.call('NotifyFinished', [])
    fromHost({ kind: 'reply', id: 3, ok: true })
    await expect(nothing).resolves.toBeNull()
  })

  it('delivers host events to every subscriber and ignores other messages', async () => {
    const { runtime, fromHost } = load()
    const seen: string[] = []
    runtime!.on('tick', () => seen.push('a'))
    runtime!.on('tick', () => seen.push('b'))
    fromHost({ kind: 'event', name: 'tick' })
    fromHost({ kind: 'event', name: 'other' })
    fromHost('tick')
    fromHost(null)
    await settle()
    expect(seen).toEqual(['a', 'b'])
  })

  it('refuses arguments that JSON cannot carry without posting them', async () => {
    const { runtime, posted } = load()
    const cyclic: Record<string, unknown> = {}
    cyclic.self = cyclic
    await expect(runtime!.call('SaveConfig', [cyclic])).rejects.toThrow()
    expect(posted.filter((message) => message.kind === 'call')).toEqual([])
  })

  it.each([
    ['a frame', { top: false }],
    ['another origin', { origin: 'https://elsewhere.example' }],
  ])('stays out of %s', (_, where) => {
    const { runtime, posted } = load(where)
    expect(runtime).toBeUndefined()
    expect(posted).toEqual([])
  })
})
