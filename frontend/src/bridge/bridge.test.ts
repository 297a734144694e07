import { afterEach, describe, expect, it, vi } from 'vitest'
import { LoadConfig, NotifyFinished, SaveConfig, SetAlwaysOnTop, onHostEvent, openInBrowser, quitApp } from '.'
import { createFallbackHost } from './fallback'
import { defaultConfig, defaultRhythm } from '../config'
import { installFakeHost, removeFakeHost } from '../../testing/fakeHost'

afterEach(() => {
  removeFakeHost()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('bridge: over the injected runtime', () => {
  it('passes each operation to the runtime present at the time of the call', async () => {
    expect(await LoadConfig()).toEqual(defaultConfig()) // no runtime yet: the fallback answers

    const fake = installFakeHost({ config: { durationMinutes: 7 } })
    const ticks: unknown[] = []
    expect(await LoadConfig()).toEqual({ durationMinutes: 7 })
    const saved = { ...defaultConfig(), theme: 'molten-dusk' }
    await SaveConfig(saved)
    await SetAlwaysOnTop(false)
    await NotifyFinished()
    onHostEvent('tick', (data) => ticks.push(data))
    fake.emit('tick')
    fake.emit('tick')
    openInBrowser('https://example.org/vantrel')
    quitApp()

    expect(fake.calls).toEqual([
      { method: 'LoadConfig', args: [] },
      { method: 'SaveConfig', args: [saved] },
      { method: 'SetAlwaysOnTop', args: [false] },
      { method: 'NotifyFinished', args: [] },
    ])
    expect(ticks).toHaveLength(2)
    expect(fake.opened).toEqual(['https://example.org/vantrel'])
    expect(fake.quits).toBe(1)
  })

  it('turns a host failure, or a runtime that throws, into a failed answer', async () => {
    installFakeHost({ fail: { SaveConfig: 'open config.json.tmp: permission denied' } })
    await expect(SaveConfig(defaultConfig())).rejects.toThrow('permission denied')

    window.vantrelRuntime!.call = () => {
      throw new Error('runtime gone')
    }
    const answer = NotifyFinished()
    await expect(answer).rejects.toThrow('runtime gone')
  })

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'mailto:someone@example.org', 'example.org', ''])(
    'refuses to open %j in the browser',
    (url) => {
      const fake = installFakeHost()
      openInBrowser(url)
      expect(fake.opened).toEqual([])
    },
  )
})

describe('bridge: the fallback host', () => {
  it('answers the defaults and keeps what is saved', async () => {
    const host = createFallbackHost()
    expect(await host.call('LoadConfig', [])).toEqual(defaultConfig())
    const saved = {
      durationMinutes: 45,
      alwaysOnTop: false,
      reminders: { sound: false, windowFlash: true, notification: false, autoLoop: true },
      theme: 'molten-dusk',
      streamInPowerSaver: true,
      rhythm: { breakAfterFocus: true, shortBreakMinutes: 3, longBreakMinutes: 30, longBreakEvery: 2 },
      today: { date: '2026-12-17', focusCount: 5 },
    }
    await host.call('SaveConfig', [saved])
    expect(await host.call('LoadConfig', [])).toEqual(saved)
    await host.call('SetAlwaysOnTop', [true])
    expect(host.snapshot().alwaysOnTop).toBe(true)
  })

  it.each([
    [0, 25],
    [-1, 25],
    [181, 25],
    [1, 1],
    [180, 180],
  ])('saves %i minutes as %i, like the host', async (sent, kept) => {
    const host = createFallbackHost()
    await host.call('SaveConfig', [{ ...defaultConfig(), durationMinutes: sent }])
    expect(host.snapshot().durationMinutes).toBe(kept)
  })

  it('keeps its own window position whatever the page sends', async () => {
    const host = createFallbackHost({ ...defaultConfig(), window: { x: 300, y: 200 } })
    await host.call('SaveConfig', [{ ...defaultConfig(), window: { x: 1, y: 1 } }])
    expect(host.snapshot().window).toEqual({ x: 300, y: 200 })

    const none = createFallbackHost()
    await none.call('SaveConfig', [{ ...defaultConfig(), window: { x: 1, y: 1 } }])
    expect(none.snapshot()).not.toHaveProperty('window')
  })

  it('stores absent members as empty values and refuses wrong types', async () => {
    const host = createFallbackHost()
    await host.call('SaveConfig', [{ durationMinutes: 30 }])
    expect(host.snapshot()).toEqual({
      durationMinutes: 30,
      alwaysOnTop: false,
      theme: '',
      reminders: { sound: false, windowFlash: false, notification: false, autoLoop: false },
      streamInPowerSaver: false,
      rhythm: defaultRhythm(),
      today: { date: '', focusCount: 0 },
    })
    await expect(host.call('SaveConfig', [{ durationMinutes: 30.5 }])).rejects.toThrow()
    await expect(host.call('SaveConfig', [{ theme: 3 }])).rejects.toThrow()
    await expect(host.call('SaveConfig', [{ streamInPowerSaver: 'yes' }])).rejects.toThrow()
    await expect(host.call('SetAlwaysOnTop', ['yes'])).rejects.toThrow()
    expect(host.snapshot().durationMinutes).toBe(30)
  })

  it('ticks every 250 ms to every subscriber, and not before the first one', () => {
    vi.useFakeTimers()
    const host = createFallbackHost()
    expect(vi.getTimerCount()).toBe(0)
    let a = 0
    let b = 0
    host.on('tick', () => a++)
    host.on('tick', () => b++)
    expect(vi.getTimerCount()).toBe(1)
    vi.advanceTimersByTime(1000)
    expect([a, b]).toEqual([4, 4])
  })

  it('opens addresses in a new browsing context and ignores quit', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const host = createFallbackHost()
    host.openInBrowser('https://example.org/')
    host.quit()
    expect(open).toHaveBeenCalledWith('https://example.org/', '_blank', 'noopener,noreferrer')
  })
})
