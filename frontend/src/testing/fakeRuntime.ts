// A recording stand-in for the shell's runtime, installed as
// window.vantrelRuntime so the real bridge is exercised in unit tests.
import type { HostRuntime } from '../bridge/runtime'

export interface FakeRuntimeOptions {
  /** What LoadConfig answers (an empty record when left out, as a host with
   *  an empty file would); an Error makes the call fail. */
  config?: unknown
  /** Methods whose calls fail with this text. */
  fail?: Record<string, string>
  /** Methods whose calls never settle. */
  hang?: string[]
  /** Methods whose calls wait in `held` until the test settles them, in any order. */
  defer?: string[]
}

export interface HeldCall {
  method: string
  args: unknown[]
  /** Answers the call with success (carrying value, null by default) and
   *  takes it out of `held`. */
  settle(value?: unknown): void
  /** Answers the call with a failure carrying this text and takes it out of `held`. */
  fail(text: string): void
}

export interface FakeRuntime extends HostRuntime {
  /** Each call with its arguments as passed (not copied). */
  calls: Array<{ method: string; args: unknown[] }>
  methods(): string[]
  emit(event: string, data?: unknown): void
  /** How many handlers the page has subscribed, over all events. */
  subscriptions(): number
  opened: string[]
  quits: number
  /** Calls of deferred methods not yet answered, oldest first. */
  held: HeldCall[]
}

export function installFakeRuntime(options: FakeRuntimeOptions = {}): FakeRuntime {
  const handlers = new Map<string, Array<(data: unknown) => void>>()
  const fake: FakeRuntime = {
    calls: [],
    held: [],
    opened: [],
    quits: 0,
    methods: () => fake.calls.map((c) => c.method),
    subscriptions: () => [...handlers.values()].reduce((n, list) => n + list.length, 0),
    emit(event, data) {
      for (const handler of handlers.get(event) ?? []) handler(data)
    },
    call(method, args) {
      fake.calls.push({ method, args })
      if (options.hang?.includes(method)) return new Promise(() => {})
      if (options.defer?.includes(method)) {
        return new Promise((resolve, reject) => {
          const held: HeldCall = {
            method,
            args,
            settle: (value = null) => answer(() => resolve(value)),
            fail: (text) => answer(() => reject(new Error(text))),
          }
          const answer = (go: () => void) => {
            fake.held.splice(fake.held.indexOf(held), 1)
            go()
          }
          fake.held.push(held)
        })
      }
      const failure = options.fail?.[method]
      if (failure !== undefined) return Promise.reject(new Error(failure))
      if (method === 'LoadConfig') {
        if (options.config instanceof Error) return Promise.reject(options.config)
        return Promise.resolve('config' in options ? options.config : {})
      }
      return Promise.resolve(null)
    },
    on(event, handler) {
      handlers.set(event, [...(handlers.get(event) ?? []), handler])
    },
    openInBrowser(url) {
      fake.opened.push(url)
    },
    quit() {
      fake.quits += 1
    },
  }
  window.vantrelRuntime = fake
  return fake
}

export function removeFakeRuntime(): void {
  delete window.vantrelRuntime
}
