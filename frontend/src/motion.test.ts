import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { streamStandsStill, useStreamStill } from './motion'
import { setSystemSignals } from './system'
import { useSettingsStore } from './stores/settings'
import { mountComposable } from '../testing/mount'

describe('streamStandsStill', () => {
  it.each([
    // reduced motion, power saver, keep the stream in power saver -> still
    [false, false, false, false],
    [false, false, true, false],
    [false, true, false, true],
    [false, true, true, false],
    [true, false, false, true],
    [true, true, true, true], // the key answers power saver only, never reduced motion
  ])('reduced motion %s, power saver %s, key %s: still %s', (reducedMotion, powerSaver, streamInPowerSaver, still) => {
    expect(streamStandsStill({ reducedMotion, powerSaver, streamInPowerSaver })).toBe(still)
  })
})

describe('useStreamStill', () => {
  afterEach(() => {
    setSystemSignals({ powerSaver: false })
    vi.unstubAllGlobals()
  })

  it('follows the system reduced-motion wish, power saver and the settings key as they change', async () => {
    const listeners: Array<(event: { matches: boolean }) => void> = []
    const query = vi.fn(() => ({
      matches: false,
      addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => listeners.push(fn),
    }))
    vi.stubGlobal('matchMedia', query)
    setActivePinia(createPinia())
    const settings = useSettingsStore()
    const { result: still } = mountComposable(() => useStreamStill())
    expect(query).toHaveBeenCalledWith('(prefers-reduced-motion: reduce)')
    expect(still.value).toBe(false)

    setSystemSignals({ powerSaver: true })
    expect(still.value).toBe(true)
    settings.streamInPowerSaver = true
    expect(still.value).toBe(false)

    for (const listener of listeners) listener({ matches: true })
    await nextTick()
    expect(still.value).toBe(true)
  })
})
