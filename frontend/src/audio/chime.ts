// The end-of-countdown chime: two sine notes, a fourth apart, each with a fast
// swell and a long exponential fade. One audio context serves every chime for
// the life of the page; browsers cap how many a page may open.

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

type AudioContextClass = new () => AudioContext

let shared: AudioContext | null = null

function audioContextClass(): AudioContextClass | undefined {
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass }
  return g.AudioContext ?? g.webkitAudioContext
}

/** Plays the chime. Never throws: a page without sound just stays silent. */
export function playChime(): void {
  const Ctor = audioContextClass()
  if (Ctor === undefined) return
  try {
    shared ??= new Ctor()
    const ctx = shared
    // The finish of a countdown is no user gesture; a context created or left
    // suspended by the autoplay policy has to be asked to run.
    if (ctx.state === 'suspended') ctx.resume().catch(() => {})
    const t0 = ctx.currentTime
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
  } catch {
    // Whatever was scheduled before the failure still plays.
  }
}
