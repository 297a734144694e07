import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useSettingsStore } from './settings'
import { installFakeRuntime, removeFakeRuntime } from '../testing/fakeRuntime'

const DEFAULT_STATE = {
  durationMinutes: 25,
  alwaysOnTop: true,
  theme: 'violet-night',
  reminders: { sound: true, windowFlash: true, notification: true, autoLoop: false },
}

/** Lets every answer that has come in be handled. */
function settled(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}

function pageTheme(): string | null {
  return document.documentElement.getAttribute('data-theme')
}

function state(store: ReturnType<typeof useSettingsStore>) {
  const { durationMinutes, alwaysOnTop, theme, reminders } = store.$state
  return { durationMinutes, alwaysOnTop, theme, reminders: { ...reminders } }
}

beforeEach(() => {
  setActivePinia(createPinia())
  document.documentElement.removeAttribute('data-theme')
})

afterEach(removeFakeRuntime)

describe('settings store: load', () => {
  const full = {
    durationMinutes: 40,
    alwaysOnTop: false,
    reminders: { sound: false, windowFlash: false, notification: false, autoLoop: true },
    theme: 'molten-dusk',
    window: { x: 120, y: -40 },
  }

  it.each([
    ['a full record', full, { ...full, window: undefined }],
    ['240 minutes', { ...full, durationMinutes: 240 }, { durationMinutes: 180 }],
    ['2.4 minutes', { ...full, durationMinutes: 2.4 }, { durationMinutes: 2 }],
    ['no duration', { ...full, durationMinutes: undefined }, { durationMinutes: 25 }],
    ['a duration as text', { ...full, durationMinutes: '30' }, { durationMinutes: 25 }],
    ['a theme in other letter case', { ...full, theme: 'Molten-Dusk' }, { theme: 'violet-night' }],
    ['an unknown theme', { ...full, theme: 'solarized' }, { theme: 'violet-night' }],
    ['an empty theme', { ...full, theme: '' }, { theme: 'violet-night' }],
    [
      'only autoLoop among the switches',
      { ...full, reminders: { autoLoop: true } },
      { reminders: { sound: true, windowFlash: true, notification: true, autoLoop: true } },
    ],
    [
      'switches of the wrong type or unknown',
      { ...full, reminders: { sound: 'no', chime: false, windowFlash: false } },
      { reminders: { sound: true, windowFlash: false, notification: true, autoLoop: false } },
    ],
    ['no reminders', { ...full, reminders: undefined }, { reminders: DEFAULT_STATE.reminders }],
  ])('takes %s', async (_name, answer, expected) => {
    installFakeRuntime({ config: answer })
    const settings = useSettingsStore()
    await settings.load()
    const want = { ...full, ...expected }
    expect(state(settings)).toEqual({
      durationMinutes: want.durationMinutes,
      alwaysOnTop: want.alwaysOnTop,
      theme: want.theme,
      reminders: want.reminders,
    })
    expect(pageTheme()).toBe(want.theme)
  })

  it.each([
    ['a failed call', { config: new Error('read failed') }],
    ['an answer that is not a record', { config: null }],
  ])('changes nothing after %s', async (_name, options) => {
    const fake = installFakeRuntime(options)
    const settings = useSettingsStore()
    document.documentElement.setAttribute('data-theme', 'violet-night')
    settings.durationMinutes = 40 // as a view might while the load is pending
    await settings.load()
    expect(fake.methods()).toEqual(['LoadConfig'])
    expect(state(settings)).toEqual({ ...DEFAULT_STATE, durationMinutes: 40 })
    expect(pageTheme()).toBe('violet-night')
  })
})

describe('settings store: persist', () => {
  it('sends a snapshot of the four fields and never a window position', async () => {
    const fake = installFakeRuntime({
      config: { ...DEFAULT_STATE, theme: 'molten-dusk', window: { x: 5, y: 6 } },
      hang: ['SaveConfig'],
    })
    const settings = useSettingsStore()
    await settings.load()
    void settings.persist()
    // Changes made while the save is pending must not reach the sent record.
    settings.reminders.sound = false
    settings.durationMinutes = 90

    expect(fake.methods()).toEqual(['LoadConfig', 'SaveConfig'])
    const [sent] = fake.calls[1].args
    expect(sent).toEqual({ ...DEFAULT_STATE, theme: 'molten-dusk' })
    expect(Object.keys(sent as object).sort()).toEqual(['alwaysOnTop', 'durationMinutes', 'reminders', 'theme'])
  })

  it('sends one snapshot per call when two switches flip one after the other', async () => {
    const fake = installFakeRuntime({ hang: ['SaveConfig'] })
    const settings = useSettingsStore()
    settings.reminders.sound = false
    void settings.persist()
    settings.reminders.autoLoop = true
    void settings.persist()

    const sent = fake.calls.map((c) => (c.args[0] as typeof DEFAULT_STATE).reminders)
    expect(sent).toEqual([
      { sound: false, windowFlash: true, notification: true, autoLoop: false },
      { sound: false, windowFlash: true, notification: true, autoLoop: true },
    ])
  })

  it('drops a failed save and keeps the state', async () => {
    const fake = installFakeRuntime({ fail: { SaveConfig: 'disk full' } })
    const settings = useSettingsStore()
    settings.durationMinutes = 50
    await expect(settings.persist()).resolves.toBeUndefined()
    expect(fake.methods()).toEqual(['SaveConfig'])
    expect(settings.durationMinutes).toBe(50)
  })
})

describe('settings store: setAlwaysOnTop', () => {
  it.each([
    ['an answer that never comes', { hang: ['SetAlwaysOnTop'] }],
    ['a failure', { fail: { SetAlwaysOnTop: 'no window' } }],
    ['success', {}],
  ])('takes the switch at once and keeps it through %s, without saving', async (_name, options) => {
    const fake = installFakeRuntime(options)
    const settings = useSettingsStore()
    void settings.setAlwaysOnTop(false)
    expect(settings.alwaysOnTop).toBe(false)
    await settled()
    expect(settings.alwaysOnTop).toBe(false)
    expect(fake.calls).toEqual([{ method: 'SetAlwaysOnTop', args: [false] }])
  })
})

describe('settings store: setTheme', () => {
  it.each([
    ['molten-dusk', 'molten-dusk'],
    ['violet-night', 'violet-night'],
    ['Molten-Dusk', 'violet-night'],
    ['', 'violet-night'],
  ])('%j applies and saves %s', async (id, applied) => {
    const fake = installFakeRuntime({ hang: ['SaveConfig'] })
    const settings = useSettingsStore()
    void settings.setTheme(id)
    // Recoloured before the host has answered.
    expect(pageTheme()).toBe(applied)
    expect(settings.theme).toBe(applied)
    expect(fake.calls).toEqual([{ method: 'SaveConfig', args: [{ ...DEFAULT_STATE, theme: applied }] }])
  })

  it('keeps the chosen theme when the save fails', async () => {
    installFakeRuntime({ fail: { SaveConfig: 'disk full' } })
    const settings = useSettingsStore()
    await settings.setTheme('molten-dusk')
    expect(settings.theme).toBe('molten-dusk')
    expect(pageTheme()).toBe('molten-dusk')
  })
})
