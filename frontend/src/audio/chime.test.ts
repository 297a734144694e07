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
  state: 'suspended' | 'running' = 'running'
  resumes = 0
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

describe('chime', () => {
  beforeEach(() => {
    log = []
    constructed = 0
    contexts = []
    failOn = null
    FakeContext.now = 10
    vi.stubGlobal('AudioContext', FakeContext)
  })
  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it('schedules both notes with their swell and fade on the context clock', async () => {
    const playChime = await freshChime()
    playChime()
    expect(log).toEqual([
      'osc1.freq.value=880',
      'gain1.gain.set(0.0001@10.000)',
      'gain1.gain.ramp(0.25@10.020)',
      'gain1.gain.ramp(0.0001@10.900)',
      'osc1->gain1',
      'gain1->out',
      'osc1.start(10.000) sine',
      'osc1.stop(10.950)',
      'osc2.freq.value=1174.66',
      'gain2.gain.set(0.0001@10.180)',
      'gain2.gain.ramp(0.25@10.200)',
      'gain2.gain.ramp(0.0001@11.180)',
      'osc2->gain2',
      'gain2->out',
      'osc2.start(10.180) sine',
      'osc2.stop(11.230)',
    ])
  })

  it('shares one context between chimes and resumes it when suspended', async () => {
    const playChime = await freshChime()
    playChime()
    contexts[0].state = 'suspended'
    FakeContext.now = 42
    log = []
    playChime()
    expect(constructed).toBe(1)
    expect(contexts[0].resumes).toBe(1)
    // The rejected resume must not surface as an unhandled rejection.
    await Promise.resolve()
    expect(log).toContain('osc3.start(42.000) sine')
  })

  it.each([
    ['no audio facility', 'none', []],
    ['the context cannot be made', 'construct', []],
    ['the second note fails half-way', 'gain2', ['osc1.start(10.000) sine', 'osc1.stop(10.950)']],
  ])('stays silent without throwing when %s', async (_name, fault, started) => {
    if (fault === 'none') vi.stubGlobal('AudioContext', undefined)
    else failOn = fault
    const playChime = await freshChime()
    expect(() => playChime()).not.toThrow()
    expect(log.filter((l) => /\.st(art|op)\(/.test(l))).toEqual(started)
  })
})
