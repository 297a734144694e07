import { afterEach, describe, expect, it, vi } from 'vitest'
import { pacedFrames } from './frames'
import { handFrames } from '../../testing/frames'

describe('pacedFrames', () => {
  afterEach(() => vi.useRealTimers())

  it('passes over page frames that come sooner than its rate allows', () => {
    const page = handFrames()
    const paced = pacedFrames(30, page)
    const delivered: number[] = []
    const loop = (t: number) => {
      delivered.push(t)
      paced.requestFrame(loop)
    }
    paced.requestFrame(loop)
    for (let i = 0; i <= 12; i++) page.frame(1000 + (i * 1000) / 60)
    // Every second frame of a 60 Hz display, each with the page's time.
    expect(delivered.map((t) => Math.round(t))).toEqual([1000, 1033, 1067, 1100, 1133, 1167, 1200])
    expect(page.pending()).toBe(1)
  })

  it('waits in a timer rather than on frames when the wait is long, and cancels either', () => {
    vi.useFakeTimers()
    const page = handFrames()
    const paced = pacedFrames(10, page)
    const delivered: number[] = []
    paced.requestFrame((t) => delivered.push(t))
    page.frame(0)
    const handle = paced.requestFrame((t) => delivered.push(t))
    page.frame(16)
    // 100 ms apart at most 10 a second; the 84 ms left are not spent on frames.
    expect(page.pending()).toBe(0)
    vi.advanceTimersByTime(70)
    expect(page.pending()).toBe(1)
    page.frame(100)
    expect(delivered).toEqual([0, 100])

    const cancelled = paced.requestFrame((t) => delivered.push(t))
    page.frame(116)
    paced.cancelFrame(cancelled)
    vi.advanceTimersByTime(1000)
    expect(page.pending()).toBe(0)
    paced.cancelFrame(handle)
    const again = paced.requestFrame((t) => delivered.push(t))
    paced.cancelFrame(again)
    expect(page.pending()).toBe(0)
    expect(delivered).toEqual([0, 100])
  })

  it('delivers at once after a long pause and when the clock goes back', () => {
    const page = handFrames()
    const paced = pacedFrames(30, page)
    const delivered: number[] = []
    for (const t of [5000, 9000, 100]) {
      paced.requestFrame((at) => delivered.push(at))
      page.frame(t)
    }
    expect(delivered).toEqual([5000, 9000, 100])
  })
})
