import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { grainRun, grainX, newStream, stepStream, useSandStream, type GrainRun, type StreamState } from './stream'
import { handFrames } from '../../testing/frames'
import { mountComposable } from '../../testing/mount'
import { setSystemSignals } from '../system'

const half = () => 0.5

/** A random source that counts how many numbers were drawn. */
function countingRandom() {
  const source = Object.assign(() => (source.draws++, 0.5), { draws: 0 })
  return source
}

function ys(state: { grains: ReadonlyArray<{ y: number }> }): number[] {
  return state.grains.map((g) => g.y)
}

function expectRun(run: GrainRun, count: number, newestY: number, oldestY: number) {
  expect(run.count).toBe(count)
  expect(run.newestY).toBeCloseTo(newestY, 9)
  expect(run.oldestY).toBeCloseTo(oldestY, 9)
}

function expectYs(actual: number[], expected: number[]) {
  expect(actual).toHaveLength(expected.length)
  actual.forEach((y, i) => expect(y).toBeCloseTo(expected[i], 9))
}

describe('stepStream', () => {
  it('emits on a 3 ms grid, each grain as far down as it has fallen since its slot', () => {
    const state = newStream()
    stepStream(state, 16, 70.5, 129, half)
    expectYs(ys(state), [72.034, 71.68, 71.326, 70.972, 70.618])
    expect(state.carry).toBe(1)
    for (const g of state.grains) {
      expect(g.x0).toBeCloseTo(50, 12)
      expect(g.phase).toBeCloseTo(Math.PI, 12)
    }

    stepStream(state, 50, 70.5, 129, half)
    expect(state.grains).toHaveLength(22)
    expect(state.grains[0].y).toBeCloseTo(77.934, 9)
    expect(state.grains[5].y).toBeCloseTo(76.164, 9)
    expect(state.grains[21].y).toBe(70.5)
    expect(state.carry).toBe(0)
    // Oldest first is lowest first, each one slot's fall below the next:
    // what lets the figure place them all from the run's two ends.
    for (let i = 1; i < 22; i++) expect(state.grains[i - 1].y - state.grains[i].y).toBeCloseTo(0.354, 9)
    expect(grainRun(state)).toEqual({ count: 22, newestY: 70.5, oldestY: state.grains[0].y })
    expect(grainRun(newStream())).toEqual({ count: 0, newestY: NaN, oldestY: NaN })
  })

  it('makes no grain, and draws no random number, for a slot whose start lies at the target', () => {
    const state = newStream()
    const random = countingRandom()
    stepStream(state, 16, 70.5, 71, random)
    expectYs(ys(state), [70.972, 70.618])
    expect(random.draws).toBe(4)
    expect(state.carry).toBe(1)
  })

  it('draws x0 first and the phase second', () => {
    const values = [0, 0.999, 1 / 4, 0.5]
    const state = newStream()
    stepStream(state, 6, 70.5, 129, () => values.shift()!)
    expect(state.grains.map((g) => [g.x0, g.phase])).toEqual([
      [49.7, 0.999 * 2 * Math.PI],
      [49.85, Math.PI],
    ])
  })

  it.each([
    // gap, moves an existing grain by, grains made from empty, carry left
    [250, 29.5, 83, 1],
    [251, 5.9, 16, 2],
    [1000, 5.9, 16, 2],
    [Infinity, 0, 0, 0],
    [NaN, 0, 0, 0],
    [-20, 0, 0, 0],
    [2.9, 0.3422, 0, 2.9],
    [3, 0.354, 1, 0],
  ])('takes a gap of %s as a move of %s, making %s grains with carry %s', (gap, move, made, carry) => {
    const moving: StreamState = { grains: [{ x0: 50, y: 80, phase: 0 }], carry: 0 }
    stepStream(moving, gap, 70.5, 129, half)
    expect(moving.grains[0].y).toBeCloseTo(80 + move, 9)

    const empty = newStream()
    stepStream(empty, gap, 70.5, 129, half)
    expect(empty.grains).toHaveLength(made)
    expect(empty.carry).toBeCloseTo(carry, 12)
    if (gap === 3) expect(empty.grains[0].y).toBe(70.5)
  })

  it('leaves the carry alone for an unusable gap', () => {
    const state: StreamState = { grains: [], carry: 2.5 }
    stepStream(state, NaN, 70.5, 129, half)
    stepStream(state, -Infinity, 70.5, 129, half)
    expect(state.carry).toBe(2.5)
  })

  it('culls grains that reach the target and keeps the rest in order', () => {
    const state: StreamState = {
      grains: [
        { x0: 50, y: 106, phase: 0 },
        { x0: 50, y: 100, phase: 1 },
        { x0: 50, y: 90, phase: 2 },
      ],
      carry: 0,
    }
    // A move of 1.18 takes the lowest past the target and the next exactly onto it.
    stepStream(state, 10, 70.5, 100 + (118 * 10) / 1000, half)
    expect(state.grains.map((g) => g.phase)).toEqual([2, Math.PI, Math.PI, Math.PI])
    expect(state.grains[0].y).toBeCloseTo(91.18, 9)

    // A target at or above the start line leaves nothing at all.
    stepStream(state, 16, 70.5, 70.5, half)
    expect(state.grains).toEqual([])
    stepStream(state, 16, 110, 90, half)
    expect(state.grains).toEqual([])
  })
})

describe('grainX', () => {
  it('sways 0.12 either side over 2π × 130 ms', () => {
    const grain = { x0: 50, y: 80, phase: 0 }
    expect(grainX(grain, 0)).toBe(50)
    expect(grainX(grain, (130 * Math.PI) / 2)).toBeCloseTo(50.12, 12)
    expect(grainX({ ...grain, phase: Math.PI / 2 }, 130 * Math.PI)).toBeCloseTo(49.88, 12)
  })
})

describe('useSandStream', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  function setup(initial = true) {
    const frames = handFrames()
    const running = ref(initial)
    const toY = ref(129)
    const fromYReads = { count: 0 }
    const mounted = mountComposable(() =>
      useSandStream({
        running: () => running.value,
        fromY: () => (fromYReads.count++, 70.5),
        toY: () => toY.value,
        requestFrame: frames.requestFrame,
        cancelFrame: frames.cancelFrame,
      }),
    )
    return { frames, running, toY, fromYReads, run: mounted.result.run, unmount: mounted.unmount }
  }

  function setHidden(hidden: boolean) {
    vi.spyOn(document, 'hidden', 'get').mockReturnValue(hidden)
    document.dispatchEvent(new Event('visibilitychange'))
  }

  it('steps 16 ms first, then the real gap bounded to 0..50 ms, publishing a new run and time per frame', () => {
    const { frames, run, fromYReads } = setup()
    expect(frames.pending()).toBe(1)
    expect(run.value.count).toBe(0)

    frames.frame(5000) // first frame: 16 ms whatever its time
    expectRun(run.value, 5, 70.618, 72.034)
    expect(frames.pending()).toBe(1)
    expect(fromYReads.count).toBe(1)

    frames.frame(5400) // 400 ms later: bounded to 50
    expectRun(run.value, 22, 70.5, 77.934)

    const before = run.value
    frames.frame(5300) // earlier than the last frame: nothing moves or is made
    expect(run.value).not.toBe(before)
    expect(run.value).toEqual(before)
    expect(frames.requests).toBe(4)
    expect(frames.pending()).toBe(1)
  })

  it('reads the target at every frame', () => {
    const { frames, run, toY } = setup()
    frames.frame(0)
    frames.frame(50)
    expect(run.value.oldestY).toBeGreaterThan(75)
    toY.value = 75
    frames.frame(66)
    expect(run.value.count).toBeGreaterThan(0)
    expect(run.value.oldestY).toBeLessThan(75)
  })

  it('stops when running turns false, keeps its grains, and resumes with a 16 ms step', async () => {
    const { frames, run, running } = setup()
    frames.frame(100)
    frames.frame(116)
    const held = run.value
    running.value = false
    await nextTick()
    expect(frames.pending()).toBe(0)
    expect(frames.cancels).toBe(1)
    expect(run.value).toBe(held)

    running.value = true
    await nextTick()
    expect(frames.pending()).toBe(1)
    frames.frame(60_000) // a minute later, still one 16 ms step
    expect(run.value.oldestY).toBeCloseTo(held.oldestY + 1.888, 9)
    expect(frames.pending()).toBe(1)
  })

  it('restarts with a 16 ms step after a stop found at the end of a frame', () => {
    const frames = handFrames()
    let running = true // not reactive: only a re-evaluation sees it change
    const { result } = mountComposable(() =>
      useSandStream({ running: () => running, fromY: () => 70.5, toY: () => 129, ...frames }),
    )
    frames.frame(0)
    running = false
    frames.frame(16)
    expect(frames.pending()).toBe(0)
    const held = result.run.value.oldestY
    running = true
    document.dispatchEvent(new Event('visibilitychange'))
    frames.frame(56)
    expect(result.run.value.oldestY).toBeCloseTo(held + 1.888, 9)
  })

  it('does no work while the page is hidden and resumes with a 16 ms step', () => {
    const { frames, run } = setup()
    frames.frame(100)
    const held = run.value
    setHidden(true)
    expect(frames.pending()).toBe(0)
    setHidden(true) // a second hidden event changes nothing
    expect(frames.cancels).toBe(1)

    setHidden(false)
    expect(frames.pending()).toBe(1)
    frames.frame(90_000)
    expect(run.value.oldestY).toBeCloseTo(held.oldestY + 1.888, 9)
  })

  it('does not start on a hidden page, nor while not running', async () => {
    vi.spyOn(document, 'hidden', 'get').mockReturnValue(true)
    const hidden = setup(true)
    expect(hidden.frames.requests).toBe(0)
    hidden.unmount()
    vi.restoreAllMocks()

    const idle = setup(false)
    expect(idle.frames.requests).toBe(0)
    idle.running.value = true
    await nextTick()
    expect(idle.frames.pending()).toBe(1)
  })

  it('never runs without a frame facility', () => {
    vi.stubGlobal('requestAnimationFrame', undefined)
    vi.stubGlobal('cancelAnimationFrame', undefined)
    const { result } = mountComposable(() => useSandStream({ running: () => true, fromY: () => 70.5, toY: () => 129 }))
    document.dispatchEvent(new Event('visibilitychange'))
    expect(result.run.value.count).toBe(0)
  })

  it('uses the page frames by default', () => {
    const request = vi.fn(() => 7)
    const cancel = vi.fn()
    vi.stubGlobal('requestAnimationFrame', request)
    vi.stubGlobal('cancelAnimationFrame', cancel)
    const { unmount } = mountComposable(() => useSandStream({ running: () => true, fromY: () => 70.5, toY: () => 129 }))
    expect(request).toHaveBeenCalledTimes(1)
    unmount()
    expect(cancel).toHaveBeenCalledWith(7)
  })

  it('cancels its frame on unmount and stops listening to visibility', () => {
    const { frames, unmount } = setup()
    unmount()
    expect(frames.pending()).toBe(0)
    setHidden(false)
    expect(frames.pending()).toBe(0)
  })
})

describe('useSandStream: standing still and a hidden session', () => {
  afterEach(() => setSystemSignals({ sessionHidden: false }))

  function setup() {
    const frames = handFrames()
    const still = ref(true)
    const running = ref(true)
    const toY = ref(129)
    const { result } = mountComposable(() =>
      useSandStream({
        running: () => running.value,
        still: () => still.value,
        fromY: () => 70.5,
        toY: () => toY.value,
        random: half,
        ...frames,
      }),
    )
    return { frames, still, running, toY, run: result.run }
  }

  it('draws the whole column from the neck to the target once, with no frame, and cuts it as the target rises', async () => {
    const { frames, run, toY, running } = setup()
    expect(frames.requests).toBe(0)
    const column = run.value
    expect(column.count).toBeGreaterThan(150)
    expect(column.newestY).toBeGreaterThanOrEqual(70.5)
    expect(column.oldestY).toBeLessThan(129)
    expect(column.oldestY + 0.354).toBeGreaterThanOrEqual(129) // reaches the pile

    toY.value = 110
    await nextTick()
    // Nothing moved: the same top, cut at the new target.
    expect(run.value.count).toBeLessThan(column.count)
    expect(run.value.newestY).toBe(column.newestY)
    expect(run.value.oldestY).toBeLessThan(110)
    expect(run.value.oldestY + 0.354).toBeGreaterThanOrEqual(110)
    expect(frames.requests).toBe(0)

    running.value = false
    await nextTick()
    toY.value = 100
    await nextTick()
    expect(run.value.oldestY).toBeGreaterThan(100) // not redrawn while paused
  })

  /** The grain that stood at y has moved on by one 16 ms step: a grain of
   *  the run now lies 1.888 lower. */
  function movedOn(run: GrainRun, y: number): boolean {
    const slots = (y + 1.888 - run.newestY) / 0.354
    return Math.abs(slots - Math.round(slots)) < 1e-6 && slots > -1e-6 && Math.round(slots) < run.count
  }

  it('falls again from where it stood when it may move', async () => {
    const { frames, run, still } = setup()
    const stood = run.value.newestY
    still.value = false
    await nextTick()
    expect(frames.pending()).toBe(1)
    frames.frame(1000)
    expect(movedOn(run.value, stood)).toBe(true)
    still.value = true
    await nextTick()
    expect(frames.pending()).toBe(0)
  })

  it('stops its frames the moment the host says the session is hidden, and resumes with a 16 ms step', () => {
    const { frames, run, still } = setup()
    still.value = false
    setSystemSignals({ sessionHidden: false })
    return nextTick().then(() => {
      frames.frame(0)
      const held = run.value
      setSystemSignals({ sessionHidden: true })
      expect(frames.pending()).toBe(0)
      frames.frame(50)
      expect(run.value).toBe(held)
      setSystemSignals({ sessionHidden: false })
      expect(frames.pending()).toBe(1)
      frames.frame(60_000)
      expect(movedOn(run.value, held.newestY)).toBe(true)
    })
  })
})
