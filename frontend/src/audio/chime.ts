// The end-of-countdown chime: two sine notes, a fourth apart, each with a fast
// swell and a long exponential fade. One audio context serves every chime for
// as long as the output is held; browsers cap how many a page may open.
//
// Two things about the audio output shape this file:
// - A context's clock can run before its output does: notes scheduled from
//   `currentTime` at once are then clipped or squeezed together. So notes are
//   scheduled only once the clock is seen moving in the running state, a
//   little ahead of it.
// - Starting the output (resuming a context) holds up the page's thread
//   until the sound system has the stream running. The page's first start
//   also loads the media framework: some 50 ms on an idle machine, seconds
//   on a busy one or with a cold plugin cache. Done at the finish, that froze
//   the flash and the turn. So that first start is made while the widget
//   stands idle (`prepareChime`), the output runs while a countdown runs
//   (`holdChimeOutput(true)`), and a finish only schedules notes on a running
//   output.
// Once let go, the context is closed rather than suspended: the clock of a
// resumed context runs ahead of its sound, which then comes out broken, and
// a closed one holds no stream, so it costs nothing while no countdown runs.
// The next countdown starts a context of its own.

interface Note {
  frequency: number
  /** seconds after the chime's start */
  offset: number
  /** seconds from the note's start to the end of its fade */
  length: number
}

const NOTES: readonly Note[] = [
  { frequency: 880, offset: 0, length: 0.9 },
  { frequency: 1174.66, offset: 0.18, length: 1.0 },
]

const SILENT = 0.0001
const PEAK = 0.25
const ATTACK_S = 0.02
/** The oscillator runs a little past the fade so it never clicks off audibly. */
const TAIL_S = 0.05
/** How far ahead of the running clock a chime starts: the render quantum
 *  that is being computed may already be on its way out. */
export const LEAD_S = 0.05
/** How often, and how long at most, a chime waits for the output to run. */
const WAIT_STEP_MS = 10
const WAIT_LIMIT_MS = 5000
/** How long the output is kept after it is let go: the last chime rings out
 *  and the flash (3 s) ends before the close, which holds up the page too. */
export const RELEASE_AFTER_MS = 3500

type AudioContextClass = new () => AudioContext

let shared: AudioContext | null = null
let prepared = false
let releaseTimer: ReturnType<typeof setTimeout> | null = null

function audioContextClass(): AudioContextClass | undefined {
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass }
  return g.AudioContext ?? g.webkitAudioContext
}

function context(): AudioContext | null {
  const Ctor = audioContextClass()
  if (Ctor === undefined) return null
  if (shared === null || shared.state === 'closed') shared = new Ctor()
  return shared
}

function resume(ctx: AudioContext): void {
  // The finish of a countdown is no user gesture; a context created or left
  // suspended by the autoplay policy has to be asked to run.
  if (ctx.state === 'suspended') ctx.resume().catch(() => {})
}

function schedule(ctx: AudioContext, t0: number): void {
  for (const note of NOTES) {
    const start = t0 + note.offset
    const osc = ctx.createOscillator()
    const gain = ctx.createGain()
    osc.type = 'sine'
    osc.frequency.value = note.frequency
    // Exponential ramps cannot start from or reach 0, hence the tiny floor.
    gain.gain.setValueAtTime(SILENT, start)
    gain.gain.exponentialRampToValueAtTime(PEAK, start + ATTACK_S)
    gain.gain.exponentialRampToValueAtTime(SILENT, start + note.length)
    osc.connect(gain)
    gain.connect(ctx.destination)
    osc.start(start)
    osc.stop(start + note.length + TAIL_S)
  }
}

/** Calls then(time) once the context runs and its clock has moved past
 *  `since`; gives up silently after WAIT_LIMIT_MS. */
function whenMoving(ctx: AudioContext, since: number, then: (now: number) => void, waited = 0): void {
  if (ctx.state === 'running' && ctx.currentTime > since) {
    then(ctx.currentTime)
    return
  }
  if (waited >= WAIT_LIMIT_MS || ctx.state === 'closed') return
  setTimeout(() => {
    try {
      whenMoving(ctx, since, then, waited + WAIT_STEP_MS)
    } catch {
      // A chime that cannot play is silent.
    }
  }, WAIT_STEP_MS)
}

/** Plays the chime. Never throws: a page without sound just stays silent. */
export function playChime(): void {
  try {
    const ctx = context()
    if (ctx === null) return
    if (ctx.state === 'running' && ctx.currentTime > 0) {
      schedule(ctx, ctx.currentTime + LEAD_S)
      return
    }
    const since = ctx.currentTime
    resume(ctx)
    whenMoving(ctx, since, (now) => schedule(ctx, now + LEAD_S))
  } catch {
    // Whatever was scheduled before the failure still plays.
  }
}

/**
 * Keeps the audio output running (true) while a countdown runs with the
 * sound on, so the finish finds it running; false lets it go RELEASE_AFTER_MS
 * later unless it is held again meanwhile. Never throws.
 */
export function holdChimeOutput(hold: boolean): void {
  try {
    if (releaseTimer !== null) {
      clearTimeout(releaseTimer)
      releaseTimer = null
    }
    if (hold) {
      const ctx = context()
      if (ctx !== null) resume(ctx)
      return
    }
    if (shared === null) return
    const ctx = shared
    releaseTimer = setTimeout(() => {
      releaseTimer = null
      if (shared === ctx) shared = null
      ctx.close().catch(() => {})
    }, RELEASE_AFTER_MS)
  } catch {
    // Without an output the chime is silent; nothing else depends on it.
  }
}

/**
 * Makes the page's first start of an output, the slow one, at a moment when
 * nothing moves on screen, on a context of its own that is closed again once
 * it runs. Once per page. Never throws.
 */
export function prepareChime(): void {
  if (prepared) return
  prepared = true
  try {
    const Ctor = audioContextClass()
    if (Ctor === undefined) return
    const ctx = new Ctor()
    const since = ctx.currentTime
    resume(ctx)
    whenMoving(ctx, since, () => {
      ctx.close().catch(() => {})
    })
  } catch {
    // Without an output the chime is silent; nothing else depends on it.
  }
}
