import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { useHeldValue } from './held'
import { mountComposable } from '../../testing/mount'

// A source stepped by hand on a clock stepped by hand, 50 ms frames.
function setup(holding: boolean) {
  const source = ref(1)
  const running = ref(holding)
  let clock = 0
  const { result: held, unmount } = mountComposable(() =>
    useHeldValue({ source: () => source.value, holding: () => running.value, interval: 50, now: () => clock }),
  )
  const change = async (value: number, at: number) => {
    vi.advanceTimersByTime(at - clock)
    clock = at
    source.value = value
    await nextTick()
  }
  return { source, running, held, change, unmount }
}

describe('useHeldValue', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('shows every change at once while not holding', async () => {
    const { held, change } = setup(false)
    for (const [value, at] of [
      [0.9, 250],
      [0.8, 500],
      [0.7, 510],
    ]) {
      await change(value, at)
      expect(held.value.value).toBe(value)
    }
  })

  it('holds a countdown tick until the next drawn frame, then takes the latest value', async () => {
    const { held, change } = setup(true)
    await change(0.9, 250)
    expect(held.value.value).toBe(1)
    vi.advanceTimersByTime(40)
    expect(held.value.value).toBe(1)
    held.take()
    expect(held.value.value).toBe(0.9)
    // A frame with nothing held changes nothing.
    await change(0.8, 500)
    held.take()
    held.take()
    expect(held.value.value).toBe(0.8)
  })

  it('draws a held change after two intervals when no frame comes', async () => {
    const { held, change } = setup(true)
    await change(0.9, 250)
    vi.advanceTimersByTime(99)
    expect(held.value.value).toBe(1)
    vi.advanceTimersByTime(1)
    expect(held.value.value).toBe(0.9)
  })

  it('lets through at once a value that moves faster than the frames (the drain)', async () => {
    const { held, change } = setup(true)
    await change(0.9, 1000)
    expect(held.value.value).toBe(1)
    await change(0.85, 1016)
    expect(held.value.value).toBe(0.85)
    await change(0.8, 1033)
    expect(held.value.value).toBe(0.8)
    // Back at the countdown's pace, changes wait again.
    await change(0.79, 1283)
    expect(held.value.value).toBe(0.8)
  })

  it('takes a held change when told (the stream stopped), and leaves no timer behind', async () => {
    const { held, running, change, unmount } = setup(true)
    await change(0.9, 250)
    running.value = false
    held.take()
    expect(held.value.value).toBe(0.9)
    expect(vi.getTimerCount()).toBe(0)
    // Not holding any more: the next change is drawn at once.
    await change(0.8, 500)
    expect(held.value.value).toBe(0.8)

    running.value = true
    await change(0.7, 750)
    expect(vi.getTimerCount()).toBe(1)
    unmount()
    expect(vi.getTimerCount()).toBe(0)
  })
})
