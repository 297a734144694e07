// A stand-in for the shell's runtime when the page runs in a plain browser
// (the Vite dev server, a browser tab): it answers the bound calls from an
// in-memory settings record the way the host does, and ticks like the host.
import type { HostRuntime } from './runtime'
import { defaultConfig, isRecord, REMINDER_KEYS, type Config, type Reminders } from '../config'
import { DEFAULT_MINUTES, MAX_MINUTES, MIN_MINUTES } from '../time'
import { normalizeRhythm, normalizeToday } from '../rhythm'

const TICK_PERIOD_MS = 250

/** The host's rule for a saved duration: outside the range becomes the default. */
function hostDuration(value: number): number {
  return value < MIN_MINUTES || value > MAX_MINUTES ? DEFAULT_MINUTES : value
}

/** Decodes a saved record like the host's binding: absent members take empty
 *  values, and a member of the wrong type fails the call. */
function decodeSaved(arg: unknown): Config | Error {
  if (!isRecord(arg)) return new Error('SaveConfig: expected a settings object')
  const { durationMinutes = 0, alwaysOnTop = false, theme = '', reminders = {}, streamInPowerSaver = false } = arg
  if (typeof durationMinutes !== 'number' || !Number.isInteger(durationMinutes)) {
    return new Error('SaveConfig: durationMinutes must be a whole number')
  }
  if (typeof alwaysOnTop !== 'boolean') return new Error('SaveConfig: alwaysOnTop must be a boolean')
  if (typeof theme !== 'string') return new Error('SaveConfig: theme must be a string')
  if (typeof streamInPowerSaver !== 'boolean') return new Error('SaveConfig: streamInPowerSaver must be a boolean')
  if (!isRecord(reminders)) return new Error('SaveConfig: reminders must be an object')
  const decoded: Reminders = { sound: false, windowFlash: false, notification: false, autoLoop: false }
  for (const key of REMINDER_KEYS) {
    const value = reminders[key] ?? false
    if (typeof value !== 'boolean') return new Error(`SaveConfig: reminders.${key} must be a boolean`)
    decoded[key] = value
  }
  // The host maps the rhythm's numbers out of range to their defaults, as the page does.
  return {
    durationMinutes: hostDuration(durationMinutes),
    alwaysOnTop,
    theme,
    reminders: decoded,
    streamInPowerSaver,
    rhythm: normalizeRhythm(arg.rhythm),
    today: normalizeToday(arg.today),
  }
}

function copy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T
}

export interface FallbackHost extends HostRuntime {
  /** The record as the fallback holds it now (a copy). */
  snapshot(): Config
}

export function createFallbackHost(initial: Config = defaultConfig()): FallbackHost {
  let cfg = copy(initial)
  const handlers = new Map<string, Array<(data: unknown) => void>>()
  let ticking = false

  function emit(event: string): void {
    for (const handler of handlers.get(event) ?? []) handler(undefined)
  }

  // The interval starts with the first subscriber, so a page that never
  // listens to "tick" keeps no timer running.
  function startTicking(): void {
    if (ticking) return
    ticking = true
    setInterval(() => emit('tick'), TICK_PERIOD_MS)
  }

  return {
    async call(method: string, args: unknown[]): Promise<unknown> {
      switch (method) {
        case 'LoadConfig':
          return copy(cfg)
        case 'SaveConfig': {
          const decoded = decodeSaved(args[0])
          if (decoded instanceof Error) throw decoded
          // The page never decides the window position; keep the held one.
          cfg = cfg.window === undefined ? decoded : { ...decoded, window: cfg.window }
          return null
        }
        case 'SetAlwaysOnTop':
          if (typeof args[0] !== 'boolean') throw new Error('SetAlwaysOnTop: expected a boolean')
          cfg = { ...cfg, alwaysOnTop: args[0] }
          return null
        case 'NotifyFinished':
          if (args.length > 1 || (args.length === 1 && args[0] !== 'focus' && args[0] !== 'break')) {
            throw new Error('NotifyFinished: expected no argument, "focus" or "break"')
          }
          return null
        default:
          throw new Error(`unknown method ${method}`)
      }
    },
    on(event: string, handler: (data: unknown) => void): void {
      handlers.set(event, [...(handlers.get(event) ?? []), handler])
      if (event === 'tick') startTicking()
    },
    openInBrowser(url: string): void {
      window.open(url, '_blank', 'noopener,noreferrer')
    },
    quit(): void {
      // A browser tab cannot close a window it did not open; nothing to do.
    },
    snapshot: () => copy(cfg),
  }
}
