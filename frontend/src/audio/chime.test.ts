import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// A recording stand-in for Web Audio: every scheduling call lands in `log`
// as text, so a whole chime can be compared against one expected script.
let log: string[]
let constructed: number
let failOn: string | null

class FakeParam {
  constructor(private readonly name: string) {}
  set value(v: number) {
    log.push(`${this.name}.value=${v}`)
  }
  setValueAtTime(v: number, t: number) {
    log.push(`${this.name}.set(${v}@${t.toFixed(3)})`)
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    log.push(`${this.name}.ramp(${v}@${t.toFixed(3)})`)
  }
}

class FakeNode {
  constructor(readonly name: string) {}
  connect(to: FakeNode) {
    log.push(`${this.name}->${to.name}`)
  }
}

class FakeOscillator extends FakeNode {
  type = ''
  frequency: FakeParam
  constructor(name: string) {
    super(name)
    this.frequency = new FakeParam(`${name}.freq`)
  }
  start(t: number) {
    log.push(`${this.name}.start(${t.toFixed(3)}) ${this.type}`)
  }
  stop(t: number) {
    log.push(`${this.name}.stop(${t.toFixed(3)})`)
  }
}

class FakeGain extends FakeNode {
  gain: FakeParam
  constructor(name: string) {
    super(name)
    this.gain = new FakeParam(`${name}.gain`)
  }
}

class FakeContext {
  static now = 10
  static startState: 'suspended' | 'running' = 'running'
  state: 'suspended' | 'running' | 'closed' = FakeContext.startState
  resumes = 0
  closes = 0
  destination = new FakeNode('out')
  private oscs = 0
  private gains = 0
  constructor() {
    if (failOn === 'construct') throw new Error('no device')
    constructed += 1
    contexts.push(this)
  }
  get currentTime() {
    return FakeContext.now
  }
  resume() {
    this.resumes += 1
    return Promise.reject(new Error('denied'))
  }
  close() {
    this.closes += 1
    this.state = 'closed'
    return Promise.resolve()
  }
  createOscillator() {
    this.oscs += 1
    return new FakeOscillator(`osc${this.oscs}`)
  }
  createGain() {
    this.gains += 1
    if (failOn === `gain${this.gains}`) throw new Error('out of nodes')
    return new FakeGain(`gain${this.gains}`)
  }
}
let contexts: FakeContext[]

async function freshChime() {
  vi.resetModules()
  return (await import('./chime')).playChime
}

async function freshModule() {
  vi.resetModules()
  return import('./chime')
}

describe('chime', () => {
  beforeEach(() => {
    log = []
    constructed = 0
    contexts = []
    failOn = null
    FakeContext.now = 10
    FakeContext.startState = 'running'
    vi.stubGlobal('AudioContext', FakeContext)
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  it('schedules both notes with their swell and fade a little ahead of a running clock', async () => {
    const playChime = await freshChime()
    playChime()
    expect(log).toEqual([
      'osc1.freq.value=880',
      'gain1.gain.set(0.0001@10.050)',
      'gain1.gain.ramp(0.25@10.070)',
      'gain1.gain.ramp(0.0001@10.950)',
      'osc1->gain1',
      'gain1->out',
      'osc1.start(10.050) sine',
      'osc1.stop(11.000)',
      'osc2.freq.value=1174.66',
      'gain2.gain.set(0.0001@10.230)',
      'gain2.gain.ramp(0.25@10.250)',
      'gain2.gain.ramp(0.0001@11.230)',
      'osc2->gain2',
      'gain2->out',
      'osc2.start(10.230) sine',
      'osc2.stop(11.280)',
    ])
  })

  it('waits for a new or suspended context to run and its clock to move, then schedules ahead of it', async () => {
    FakeContext.startState = 'suspended'
    FakeContext.now = 0
    const playChime = await freshChime()
    playChime()
    expect(contexts[0].resumes).toBe(1)
    // Running, but the output has not started: the clock stands still.
    contexts[0].state = 'running'
    vi.advanceTimersByTime(100)
    expect(log).toEqual([])
    FakeContext.now = 0.37
    vi.advanceTimersByTime(10)
    expect(log).toContain('osc1.start(0.420) sine')
    expect(log).toContain('osc2.start(0.600) sine')
    // The rejected resume must not surface as an unhandled rejection.
    await Promise.resolve()
  })

  it('shares one context between chimes and gives up silently on an output that never runs', async () => {
    const playChime = await freshChime()
    playChime()
    contexts[0].state = 'suspended'
    log = []
    playChime()
    vi.advanceTimersByTime(60_000)
    expect(constructed).toBe(1)
    expect(contexts[0].resumes).toBe(1)
    expect(log).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('holds the output while asked and closes it only after the chime and the flash are over', async () => {
    const { holdChimeOutput, playChime, RELEASE_AFTER_MS } = await freshModule()
    holdChimeOutput(false)
    expect(constructed).toBe(0)
    FakeContext.startState = 'suspended'
    holdChimeOutput(true)
    expect(contexts[0].resumes).toBe(1)
    contexts[0].state = 'running'
    holdChimeOutput(false)
    vi.advanceTimersByTime(RELEASE_AFTER_MS - 1)
    // Held again before the release: the output stays.
    holdChimeOutput(true)
    vi.advanceTimersByTime(RELEASE_AFTER_MS)
    expect(contexts[0].closes).toBe(0)
    holdChimeOutput(false)
    vi.advanceTimersByTime(RELEASE_AFTER_MS)
    expect(contexts[0].closes).toBe(1)
    // The next countdown, and its chime, get a context of their own.
    holdChimeOutput(true)
    playChime()
    expect(constructed).toBe(2)
  })

  it('prepares once while idle, on a context of its own closed as soon as it runs', async () => {
    const { prepareChime } = await freshModule()
    FakeContext.startState = 'suspended'
    FakeContext.now = 0
    prepareChime()
    prepareChime()
    expect(contexts).toHaveLength(1)
    expect(contexts[0].resumes).toBe(1)
    contexts[0].state = 'running'
    vi.advanceTimersByTime(50)
    expect(contexts[0].closes).toBe(0)
    FakeContext.now = 0.02
    vi.advanceTimersByTime(10)
    expect(contexts[0].closes).toBe(1)
    expect(log).toEqual([])
  })

  it.each([
    ['no audio facility', 'none', []],
    ['the context cannot be made', 'construct', []],
    ['the second note fails half-way', 'gain2', ['osc1.start(10.050) sine', 'osc1.stop(11.000)']],
  ])('stays silent without throwing when %s', async (_name, fault, started) => {
    if (fault === 'none') vi.stubGlobal('AudioContext', undefined)
    else failOn = fault
    const playChime = await freshChime()
    expect(() => playChime()).not.toThrow()
    expect(log.filter((l) => /\.st(art|op)\(/.test(l))).toEqual(started)
  })
})
