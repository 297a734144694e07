// A recording stand-in for the shell's runtime, installed as
// window.vantrelRuntime so the real bridge is exercised in unit tests.
import type { HostRuntime } from '../bridge/runtime'

export interface FakeRuntimeOptions {
  /** What LoadConfig answers; an Error makes the call fail. */
  config?: unknown
  /** Methods whose calls fail with this text. */
  fail?: Record<string, string>
  /** Methods whose calls never settle. */
  hang?: string[]
}

export interface FakeRuntime extends HostRuntime {
  /** Each call with its arguments as passed (not copied). */
  calls: Array<{ method: string; args: unknown[] }>
  methods(): string[]
  emit(event: string, data?: unknown): void
  opened: string[]
  quits: number
}

export function installFakeRuntime(options: FakeRuntimeOptions = {}): FakeRuntime {
  const handlers = new Map<string, Array<(data: unknown) => void>>()
  const fake: FakeRuntime = {
    calls: [],
    opened: [],
    quits: 0,
    methods: () => fake.calls.map((c) => c.method),
    emit(event, data) {
      for (const handler of handlers.get(event) ?? []) handler(data)
    },
    call(method, args) {
      fake.calls.push({ method, args })
      if (options.hang?.includes(method)) return new Promise(() => {})
      const failure = options.fail?.[method]
      if (failure !== undefined) return Promise.reject(new Error(failure))
      if (method === 'LoadConfig') {
        if (options.config instanceof Error) return Promise.reject(options.config)
        return Promise.resolve(options.config)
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
