// A recording, scriptable stand-in for the host, installed as the page's
// runtime (window.vantrelRuntime) so that the real bridge runs against it.
// Unit tests call installFakeHost themselves; the browser tests' harness
// hands the same function to the page before its scripts run, so its body
// uses nothing from outside itself.
import type { HostRuntime } from '../src/bridge/runtime'

/** What the fake host answers, per bound method. */
export interface FakeHostOptions {
  /** What LoadConfig answers; an empty record when left out, as a host with
   *  an empty file would. */
  config?: unknown
  /** Methods whose calls fail with this text. */
  fail?: Record<string, string>
  /** Methods whose calls never settle. */
  hang?: string[]
  /** Methods whose calls wait in `held` until the test answers them, one by
   *  one in any order or all of a method at once with `release`. */
  defer?: string[]
}

export interface RecordedCall {
  method: string
  args: unknown[]
}

export interface HeldCall extends RecordedCall {
  /** Answers the call with success (carrying value, null by default) and
   *  takes it out of `held`. */
  settle(value?: unknown): void
  /** Answers the call with a failure carrying this text and takes it out of `held`. */
  fail(text: string): void
}

export interface FakeHost {
  /** Each call with its arguments as the host receives them: a JSON copy
   *  taken at the call. */
  calls: RecordedCall[]
  methods(): string[]
  /** Calls of deferred methods not yet answered, oldest first. */
  held: HeldCall[]
  /** Gives the held calls of a method the answer they would have had undeferred. */
  release(method: string): void
  emit(event: string, data?: unknown): void
  /** Event names the page subscribed to, in order. */
  subscriptions: string[]
  opened: string[]
  quits: number
  /** One ordered log ("call:<method>") that other recorders (audio, views)
   *  may append to as well. */
  trace: string[]
}

/** Installs a fresh fake host as window.vantrelRuntime, and as window.__host
 *  for whoever looks at it from outside the page. */
export function installFakeHost(options: FakeHostOptions = {}): FakeHost {
  const handlers = new Map<string, Array<(data: unknown) => void>>()

  function answer(method: string): Promise<unknown> {
    const failure = options.fail?.[method]
    if (failure !== undefined) return Promise.reject(new Error(failure))
    if (method !== 'LoadConfig') return Promise.resolve(null)
    // Copied as the host's JSON answer would be: a fresh record each time.
    const config = 'config' in options ? options.config : {}
    return Promise.resolve(config === undefined ? undefined : JSON.parse(JSON.stringify(config)))
  }

  const host: FakeHost = {
    calls: [],
    methods: () => host.calls.map((c) => c.method),
    held: [],
    release(method) {
      for (const call of host.held.filter((c) => c.method === method)) {
        answer(method).then(
          (value) => call.settle(value),
          (failure: Error) => call.fail(failure.message),
        )
      }
    },
    emit(event, data) {
      for (const handler of handlers.get(event) ?? []) handler(data)
    },
    subscriptions: [],
    opened: [],
    quits: 0,
    trace: [],
  }

  const runtime: HostRuntime = {
    call(method, args) {
      const copied = JSON.parse(JSON.stringify(args)) as unknown[]
      host.calls.push({ method, args: copied })
      host.trace.push(`call:${method}`)
      if (options.hang?.includes(method)) return new Promise(() => {})
      if (options.defer?.includes(method)) {
        return new Promise((resolve, reject) => {
          // A call is answered once; a second answer changes nothing.
          const done = (go: () => void) => {
            const at = host.held.indexOf(held)
            if (at < 0) return
            host.held.splice(at, 1)
            go()
          }
          const held: HeldCall = {
            method,
            args: copied,
            settle: (value = null) => done(() => resolve(value)),
            fail: (text) => done(() => reject(new Error(text))),
          }
          host.held.push(held)
        })
      }
      return answer(method)
    },
    on(event, handler) {
      host.subscriptions.push(event)
      handlers.set(event, [...(handlers.get(event) ?? []), handler])
    },
    openInBrowser(url) {
      host.opened.push(url)
    },
    quit() {
      host.quits += 1
    },
  }

  window.vantrelRuntime = runtime
  ;(window as unknown as { __host: FakeHost }).__host = host
  return host
}

export function removeFakeHost(): void {
  delete window.vantrelRuntime
  delete (window as unknown as { __host?: FakeHost }).__host
}
