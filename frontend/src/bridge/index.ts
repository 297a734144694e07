// The page bridge: the only way the page reaches the host. Four bound calls of
// the host's App object and three operations of the shell's page-side runtime.
// The runtime is looked up on every operation, so one injected after this
// module loaded (a test's fake host) is the one used.
import type { Config, SavedConfig } from '../config'
import { createFallbackHost, type FallbackHost } from './fallback'
import { hostRuntime, type HostRuntime } from './runtime'

let fallback: FallbackHost | undefined

/** The shell's runtime, or, in a plain browser, one in-memory host for the page's life. */
function runtime(): HostRuntime {
  const injected = hostRuntime()
  if (injected !== undefined) return injected
  fallback ??= createFallbackHost()
  return fallback
}

// Bound calls: async so that a runtime throwing synchronously still reaches
// the caller as a failed answer, never as an exception at the call site.

/** The host's settings record; `window` only when the host holds a position. */
export async function LoadConfig(): Promise<Partial<Config>> {
  return (await runtime().call('LoadConfig', [])) as Partial<Config>
}

/** Saves the record; fails with the host's text when the file cannot be written. */
export async function SaveConfig(config: SavedConfig): Promise<void> {
  await runtime().call('SaveConfig', [config])
}

export async function SetAlwaysOnTop(on: boolean): Promise<void> {
  await runtime().call('SetAlwaysOnTop', [on])
}

/** The host shows its own text for the kind of block that ended. */
export async function NotifyFinished(ended: 'focus' | 'break' = 'focus'): Promise<void> {
  await runtime().call('NotifyFinished', ended === 'focus' ? [] : [ended])
}

/** Runs the handler on every delivery of the event, for the life of the page. */
export function onHostEvent(event: string, handler: (data: unknown) => void): void {
  runtime().on(event, handler)
}

/** Opens an http(s) address in the desktop's browser. Any other scheme
 *  (file:, javascript:, a custom handler) is refused: the desktop would run
 *  or open it with the user's rights. */
export function openInBrowser(url: string): void {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return
  runtime().openInBrowser(url)
}

/** Asks the shell to close the window the way the system's close does. */
export function quitApp(): void {
  runtime().quit()
}
