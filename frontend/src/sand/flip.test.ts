import { afterEach, describe, expect, it, vi } from 'vitest'
import { useFlipAnimation, type FlipAnimationOptions } from './flip'
import { handFrames } from '../../testing/frames'
import { mountComposable } from '../../testing/mount'

function setup(options: FlipAnimationOptions = {}) {
  const frames = handFrames()
  const mounted = mountComposable(() =>
    useFlipAnimation({ requestFrame: frames.requestFrame, cancelFrame: frames.cancelFrame, ...options }),
  )
  const flip = mounted.result
  const state = () => [flip.animPhase.value, flip.animProgress.value]
  return { frames, flip, state, unmount: mounted.unmount }
}

describe('useFlipAnimation', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('starts with no animation', () => {
    expect(setup().state()).toEqual([null, null])
  })

  it('drains linearly from the first frame, then flips', () => {
    const { frames, flip, state } = setup()
    flip.playReset(0.4)
    expect(state()).toEqual(['draining', 0.4])
    expect(frames.pending()).toBe(1)

    frames.frame(5000) // the drain is timed from here, not from the call
    expect(state()).toEqual(['draining', 0.4])
    frames.frame(5450)
    expect(flip.animPhase.value).toBe('draining')
    expect(flip.animProgress.value).toBeCloseTo(0.2, 12)
    frames.frame(5899)
    expect(flip.animProgress.value).toBeGreaterThan(0)
    frames.frame(5900)
    expect(state()).toEqual(['flipping', 0])
    expect(frames.pending()).toBe(0)
    expect(frames.requests).toBe(4)
  })

  it('restarts a running drain from the new ratio, timed again from the next frame', () => {
    const { frames, flip, state } = setup()
    flip.playReset(0.8)
    frames.frame(0)
    frames.frame(450)
    expect(flip.animProgress.value).toBeCloseTo(0.4, 12)

    flip.playReset(0.5)
    expect(frames.cancels).toBe(1)
    expect(frames.pending()).toBe(1)
    expect(state()).toEqual(['draining', 0.5])
    frames.frame(10_000)
    expect(state()).toEqual(['draining', 0.5])
    frames.frame(10_899)
    expect(flip.animPhase.value).toBe('draining')
    frames.frame(10_900)
    expect(state()).toEqual(['flipping', 0])
  })

  it.each([
    [0, 'flipping', 0],
    [-3, 'flipping', 0],
    [NaN, 'flipping', 0],
    [1.7, 'draining', 1],
    [Infinity, 'draining', 1],
  ])('playReset(%s) starts %s at %s', (from, phase, progress) => {
    const { frames, flip, state } = setup()
    flip.playReset(from)
    expect(state()).toEqual([phase, progress])
    expect(frames.pending()).toBe(phase === 'draining' ? 1 : 0)
  })

  it('ends a drain of 0 ms on its first frame', () => {
    const { frames, flip, state } = setup({ drainMs: 0 })
    flip.playReset(1)
    expect(state()).toEqual(['draining', 1])
    frames.frame(123)
    expect(state()).toEqual(['flipping', 0])
    expect(frames.pending()).toBe(0)
  })

  it.each([-100, NaN])('takes the default drain for an unusable drainMs (%s)', (drainMs) => {
    const { frames, flip, state } = setup({ drainMs })
    flip.playReset(1)
    frames.frame(0)
    frames.frame(450)
    expect(flip.animProgress.value).toBeCloseTo(0.5, 12)
    frames.frame(900)
    expect(state()).toEqual(['flipping', 0])
  })

  it('flips at once without any frame facility', () => {
    vi.stubGlobal('requestAnimationFrame', undefined)
    const { result } = mountComposable(() => useFlipAnimation())
    result.playReset(0.6)
    expect([result.animPhase.value, result.animProgress.value]).toEqual(['flipping', 0])
  })

  it('flips at once on playFlip and ends on reveal, cancelling a pending drain', () => {
    const { frames, flip, state } = setup()
    flip.playReset(0.9)
    flip.playFlip()
    expect(state()).toEqual(['flipping', 0])
    expect(frames.pending()).toBe(0)

    flip.playReset(0.9)
    frames.frame(0)
    flip.reveal()
    expect(state()).toEqual([null, null])
    expect(frames.pending()).toBe(0)
    frames.frame(2000) // nothing left to deliver
    expect(state()).toEqual([null, null])
  })

  it('cancels its frame on unmount and leaves the outputs as they were', () => {
    const { frames, flip, state, unmount } = setup()
    flip.playReset(0.5)
    frames.frame(0)
    frames.frame(90)
    const before = state()
    unmount()
    expect(frames.pending()).toBe(0)
    expect(state()).toEqual(before)
  })
})
