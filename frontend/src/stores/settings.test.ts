import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { LOAD_RETRY_MS, QUIT_WAIT_MS, useSettingsStore } from './settings'
import { useTimerStore } from './timer'
import { installFakeHost, removeFakeHost, type HeldCall } from '../../testing/fakeHost'

const DEFAULT_STATE = {
  durationMinutes: 25,
  alwaysOnTop: true,
  theme: 'violet-night',
  reminders: { sound: true, windowFlash: true, notification: true, autoLoop: false },
  streamInPowerSaver: false,
  rhythm: { breakAfterFocus: false, shortBreakMinutes: 5, longBreakMinutes: 15, longBreakEvery: 4 },
  today: { date: '', focusCount: 0 },
}

/** Lets every answer that has come in be handled. */
function settled(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}

function pageTheme(): string | null {
  return document.documentElement.getAttribute('data-theme')
}

function state(store: ReturnType<typeof useSettingsStore>) {
  const { durationMinutes, alwaysOnTop, theme, reminders, streamInPowerSaver, rhythm, today } = store.$state
  return {
    durationMinutes,
    alwaysOnTop,
    theme,
    reminders: { ...reminders },
    streamInPowerSaver,
    rhythm: { ...rhythm },
    today: { ...today },
  }
}

beforeEach(() => {
  setActivePinia(createPinia())
  document.documentElement.removeAttribute('data-theme')
})

afterEach(() => {
  removeFakeHost()
  // Drops the load's pending retries with the fake clock.
  vi.useRealTimers()
})

describe('settings store: load', () => {
  const full = {
    durationMinutes: 40,
    alwaysOnTop: false,
    reminders: { sound: false, windowFlash: false, notification: false, autoLoop: true },
    theme: 'molten-dusk',
    streamInPowerSaver: true,
    rhythm: { breakAfterFocus: true, shortBreakMinutes: 1, longBreakMinutes: 60, longBreakEvery: 12 },
    today: { date: '2026-12-17', focusCount: 1440 },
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
    ['the stream key of the wrong type', { ...full, streamInPowerSaver: 'yes' }, { streamInPowerSaver: false }],
    ['no stream key (an older host)', { ...full, streamInPowerSaver: undefined }, { streamInPowerSaver: false }],
    [
      'no rhythm and no count (an older host)',
      { ...full, rhythm: undefined, today: undefined },
      { rhythm: DEFAULT_STATE.rhythm, today: DEFAULT_STATE.today },
    ],
    [
      'rhythm numbers out of range or not whole',
      { ...full, rhythm: { breakAfterFocus: 'yes', shortBreakMinutes: 0, longBreakMinutes: 61, longBreakEvery: 2.5 } },
      { rhythm: DEFAULT_STATE.rhythm },
    ],
    [
      'the rhythm with only its switch',
      { ...full, rhythm: { breakAfterFocus: true } },
      { rhythm: { ...DEFAULT_STATE.rhythm, breakAfterFocus: true } },
    ],
    [
      'a count out of range',
      { ...full, today: { date: 'd', focusCount: -1 } },
      { today: { date: 'd', focusCount: 0 } },
    ],
    ['a count without a date', { ...full, today: { focusCount: 3 } }, { today: DEFAULT_STATE.today }],
  ])('takes %s', async (_name, answer, expected) => {
    installFakeHost({ config: answer })
    const settings = useSettingsStore()
    await settings.load()
    const want = { ...full, ...expected }
    expect(state(settings)).toEqual({
      durationMinutes: want.durationMinutes,
      alwaysOnTop: want.alwaysOnTop,
      theme: want.theme,
      reminders: want.reminders,
      streamInPowerSaver: want.streamInPowerSaver,
      rhythm: want.rhythm,
      today: want.today,
    })
    expect(pageTheme()).toBe(want.theme)
  })

  it.each([
    ['a failed call', { fail: { LoadConfig: 'read failed' } }],
    ['an answer that is not a record', { config: null }],
  ])('changes nothing after %s', async (_name, options) => {
    vi.useFakeTimers()
    const fake = installFakeHost(options)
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
  it('sends a snapshot of the settings and never a window position', async () => {
    const fake = installFakeHost({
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
    expect(Object.keys(sent as object).sort()).toEqual([
      'alwaysOnTop',
      'durationMinutes',
      'reminders',
      'rhythm',
      'streamInPowerSaver',
      'theme',
      'today',
    ])
  })

  it('sends one snapshot per change when two switches flip one after the other', async () => {
    const fake = installFakeHost({ defer: ['SaveConfig'] })
    const settings = useSettingsStore()
    settings.reminders.sound = false
    void settings.persist()
    settings.reminders.autoLoop = true
    void settings.persist()
    // The second waits for the first to settle.
    expect(fake.calls).toHaveLength(1)
    fake.held[0].settle()
    await settled()

    const sent = fake.calls.map((c) => (c.args[0] as typeof DEFAULT_STATE).reminders)
    expect(sent).toEqual([
      { sound: false, windowFlash: true, notification: true, autoLoop: false },
      { sound: false, windowFlash: true, notification: true, autoLoop: true },
    ])
  })

  it('drops a failed save and keeps the state', async () => {
    const fake = installFakeHost({ fail: { SaveConfig: 'disk full' } })
    const settings = useSettingsStore()
    settings.durationMinutes = 50
    await expect(settings.persist()).resolves.toBeUndefined()
    expect(fake.methods()).toEqual(['SaveConfig'])
    expect(settings.durationMinutes).toBe(50)
  })
})

describe('settings store: quick changes against a host that runs calls in any order', () => {
  type Settings = ReturnType<typeof useSettingsStore>
  type Saved = typeof DEFAULT_STATE

  /** The host's side: its file and the window's keep-above, changed by each
   *  call when the host gets round to running it. */
  function hostModel() {
    const host = { file: structuredClone(DEFAULT_STATE) as Saved, keepAbove: true }
    return {
      host,
      run(call: HeldCall): void {
        if (call.method === 'SaveConfig') host.file = structuredClone(call.args[0] as Saved)
        if (call.method === 'SetAlwaysOnTop') {
          host.file.alwaysOnTop = call.args[0] as boolean
          host.keepAbove = call.args[0] as boolean
        }
      },
    }
  }

  function flip(settings: Settings, key: keyof Saved['reminders']): Promise<void> {
    settings.reminders[key] = !settings.reminders[key]
    return settings.persist()
  }

  function newDuration(settings: Settings, minutes: number): Promise<void> {
    settings.durationMinutes = minutes
    return settings.persist()
  }

  const changes: Array<[string, (s: Settings) => Array<Promise<void>>]> = [
    ['a switch flipped twice', (s) => [flip(s, 'sound'), flip(s, 'sound')]],
    ['a theme change then a switch flip', (s) => [s.setTheme('molten-dusk'), flip(s, 'autoLoop')]],
    ['two pin presses', (s) => [s.setAlwaysOnTop(false), s.setAlwaysOnTop(true)]],
    ['a theme change then a pin press', (s) => [s.setTheme('molten-dusk'), s.setAlwaysOnTop(false)]],
    ['a pin press then a switch flip', (s) => [s.setAlwaysOnTop(false), flip(s, 'notification')]],
    [
      'five changes of every kind',
      (s) => [
        flip(s, 'sound'),
        s.setAlwaysOnTop(false),
        newDuration(s, 40),
        s.setTheme('molten-dusk'),
        s.setAlwaysOnTop(true),
      ],
    ],
  ]
  const orders: Array<[string, (held: HeldCall[]) => HeldCall]> = [
    ['newest first', (held) => held[held.length - 1]],
    ['oldest first', (held) => held[0]],
  ]

  describe.each(orders)('host runs the waiting calls %s', (_order, pick) => {
    it.each(changes)('%s: the last change is what ends in the file and on the window', async (_name, act) => {
      const fake = installFakeHost({ defer: ['SaveConfig', 'SetAlwaysOnTop'] })
      const { host, run } = hostModel()
      const settings = useSettingsStore()
      let done = false
      void Promise.all(act(settings)).then(() => {
        done = true
      })
      for (let n = 0; fake.held.length > 0 && n < 20; n++) {
        const call = pick(fake.held)
        run(call)
        call.settle()
        await settled()
      }
      expect(fake.held).toEqual([])
      expect(host.file).toEqual(state(settings))
      expect(host.keepAbove).toBe(settings.alwaysOnTop)
      // Every action has returned once the host has its change.
      expect(done).toBe(true)
    })
  })

  it('merges changes made while a save is pending into the newest snapshot, and sends none when they cancel out', async () => {
    const fake = installFakeHost({ defer: ['SaveConfig'] })
    const settings = useSettingsStore()
    void flip(settings, 'sound')
    void flip(settings, 'autoLoop')
    void newDuration(settings, 50)
    fake.held[0].settle()
    await settled()
    expect(fake.calls.map((c) => c.args[0])).toEqual([
      { ...DEFAULT_STATE, reminders: { ...DEFAULT_STATE.reminders, sound: false } },
      {
        ...DEFAULT_STATE,
        durationMinutes: 50,
        reminders: { ...DEFAULT_STATE.reminders, sound: false, autoLoop: true },
      },
    ])

    void flip(settings, 'windowFlash')
    const undone = [flip(settings, 'sound'), flip(settings, 'sound')]
    fake.held[0].settle() // the second save
    await settled()
    fake.held[0].settle() // the windowFlash flip
    await settled()
    await Promise.all(undone)
    expect(fake.calls).toHaveLength(3)
    expect(fake.held).toEqual([])
  })

  it('after a failed save still sends the newer state, but never the failed one again', async () => {
    const fake = installFakeHost({ defer: ['SaveConfig'] })
    const settings = useSettingsStore()
    void flip(settings, 'sound')
    void flip(settings, 'autoLoop')
    fake.held[0].fail('disk full')
    await settled()
    expect(fake.calls).toHaveLength(2)
    expect((fake.calls[1].args[0] as Saved).reminders).toEqual({
      ...DEFAULT_STATE.reminders,
      sound: false,
      autoLoop: true,
    })
    fake.held[0].fail('disk full')
    await settled()
    expect(fake.calls).toHaveLength(2)
    expect(settings.reminders.autoLoop).toBe(true)
  })

  it('saves again when nothing is pending, even with nothing changed', async () => {
    const fake = installFakeHost()
    const settings = useSettingsStore()
    await settings.setTheme('violet-night')
    await settings.setTheme('violet-night')
    await settings.setAlwaysOnTop(true)
    await settings.setAlwaysOnTop(true)
    expect(fake.methods()).toEqual(['SaveConfig', 'SaveConfig', 'SetAlwaysOnTop', 'SetAlwaysOnTop'])
  })
})

describe('settings store: setAlwaysOnTop', () => {
  it.each([
    ['an answer that never comes', { hang: ['SetAlwaysOnTop'] }],
    ['a failure', { fail: { SetAlwaysOnTop: 'no window' } }],
    ['success', {}],
  ])('takes the switch at once and keeps it through %s, without saving', async (_name, options) => {
    const fake = installFakeHost(options)
    const settings = useSettingsStore()
    void settings.setAlwaysOnTop(false)
    expect(settings.alwaysOnTop).toBe(false)
    await settled()
    expect(settings.alwaysOnTop).toBe(false)
    expect(fake.calls).toEqual([{ method: 'SetAlwaysOnTop', args: [false] }])
  })
})

describe('settings store: chooseDuration', () => {
  type Timer = ReturnType<typeof useTimerStore>
  const onBreak = (kind: 'short' | 'long', minutes: number) => (timer: Timer) => timer.startBreak(kind, minutes)
  it.each([
    [
      'the focus duration while idle',
      () => {},
      'focus',
      40,
      { block: 'focus', phase: 'idle', durationMinutes: 40, breakMinutes: 5 },
      { durationMinutes: 40 },
    ],
    [
      'the focus duration during a break, which ends it',
      onBreak('short', 5),
      'focus',
      200,
      { block: 'focus', phase: 'idle', durationMinutes: 180, breakMinutes: 5 },
      { durationMinutes: 180 },
    ],
    [
      'the running break’s own length',
      onBreak('long', 15),
      'long-break',
      0.4,
      { block: 'long-break', phase: 'running', durationMinutes: 25, breakMinutes: 1 },
      { rhythm: { ...DEFAULT_STATE.rhythm, longBreakMinutes: 1 } },
    ],
    [
      'another break’s length, kept for next time',
      onBreak('long', 15),
      'short-break',
      90,
      { block: 'long-break', phase: 'running', durationMinutes: 25, breakMinutes: 15 },
      { rhythm: { ...DEFAULT_STATE.rhythm, shortBreakMinutes: 60 } },
    ],
  ] as const)(
    '%s: the countdown takes what it counts, and it is saved',
    async (_name, before, target, minutes, counted, saved) => {
      vi.useFakeTimers()
      const fake = installFakeHost()
      const settings = useSettingsStore()
      const timer = useTimerStore()
      before(timer)
      await settings.chooseDuration(target, minutes)
      const { block, phase, durationMinutes, breakMinutes } = timer
      expect({ block, phase, durationMinutes, breakMinutes }).toEqual(counted)
      expect(fake.calls).toEqual([{ method: 'SaveConfig', args: [{ ...DEFAULT_STATE, ...saved }] }])
    },
  )
})

describe('settings store: setTheme', () => {
  it.each([
    ['molten-dusk', 'molten-dusk'],
    ['violet-night', 'violet-night'],
    ['Molten-Dusk', 'violet-night'],
    ['', 'violet-night'],
  ])('%j applies and saves %s', async (id, applied) => {
    const fake = installFakeHost({ hang: ['SaveConfig'] })
    const settings = useSettingsStore()
    void settings.setTheme(id)
    // Recoloured before the host has answered.
    expect(pageTheme()).toBe(applied)
    expect(settings.theme).toBe(applied)
    expect(fake.calls).toEqual([{ method: 'SaveConfig', args: [{ ...DEFAULT_STATE, theme: applied }] }])
  })

  it('puts the reason of a failed save on the sign until a save goes through', async () => {
    const fake = installFakeHost({ defer: ['SaveConfig'] })
    const settings = useSettingsStore()
    await settings.load()
    expect(settings.saveTrouble).toBe('')
    const failing = settings.persist()
    fake.held[0].fail('open /ro/config.json.tmp: Read-only file system')
    await failing
    expect(settings.saveTrouble).toBe('open /ro/config.json.tmp: Read-only file system')
    settings.durationMinutes = 30
    const passing = settings.persist()
    fake.held[0].settle()
    await passing
    expect(settings.saveTrouble).toBe('')
  })

  it('puts a failed pin on the same sign, since pinning saves the file', async () => {
    const fake = installFakeHost({ defer: ['SetAlwaysOnTop'] })
    const settings = useSettingsStore()
    await settings.load()
    const failing = settings.setAlwaysOnTop(false)
    fake.held[0].fail('rename /ro/config.json.tmp: Read-only file system')
    await failing
    expect(settings.alwaysOnTop).toBe(false)
    expect(settings.saveTrouble).toBe('rename /ro/config.json.tmp: Read-only file system')
    const passing = settings.setAlwaysOnTop(true)
    fake.held[0].settle()
    await passing
    expect(settings.saveTrouble).toBe('')
  })

  it('keeps the chosen theme when the save fails', async () => {
    installFakeHost({ fail: { SaveConfig: 'disk full' } })
    const settings = useSettingsStore()
    await settings.setTheme('molten-dusk')
    expect(settings.theme).toBe('molten-dusk')
    expect(pageTheme()).toBe('molten-dusk')
  })
})

describe('settings store: writes made while the load is pending', () => {
  const file = {
    durationMinutes: 40,
    alwaysOnTop: true,
    reminders: { sound: false, windowFlash: false, notification: true, autoLoop: true },
    theme: 'molten-dusk',
    // Set in the file only: every save carries it back unchanged.
    streamInPowerSaver: true,
    rhythm: { breakAfterFocus: true, shortBreakMinutes: 7, longBreakMinutes: 20, longBreakEvery: 3 },
    today: { date: '2026-12-17', focusCount: 2 },
  }

  it('sends nothing until the load has answered, then the user changes over the file, once', async () => {
    const fake = installFakeHost({ defer: ['LoadConfig', 'SaveConfig', 'SetAlwaysOnTop'] })
    const settings = useSettingsStore()
    const loading = settings.load()
    settings.reminders.notification = false
    void settings.persist()
    void settings.setAlwaysOnTop(false)
    settings.durationMinutes = 90
    void settings.persist()
    await settled()
    expect(fake.methods()).toEqual(['LoadConfig'])

    fake.held[0].settle(file)
    await loading
    await settled()
    // The user's values win where the user acted; the file's elsewhere.
    const merged = {
      ...file,
      alwaysOnTop: false,
      durationMinutes: 90,
      reminders: { ...file.reminders, notification: false },
    }
    expect(state(settings)).toEqual(merged)
    expect(pageTheme()).toBe('molten-dusk')
    expect(fake.methods()).toEqual(['LoadConfig', 'SetAlwaysOnTop'])
    expect(fake.calls[1].args).toEqual([false])
    fake.held[0].settle()
    await settled()
    expect(fake.methods()).toEqual(['LoadConfig', 'SetAlwaysOnTop', 'SaveConfig'])
    expect(fake.calls[2].args).toEqual([merged])
  })

  it('keeps a pin press made before a late answer', async () => {
    const fake = installFakeHost({ defer: ['LoadConfig'] })
    const settings = useSettingsStore()
    const loading = settings.load()
    const pressed = settings.setAlwaysOnTop(false)
    fake.held[0].settle({ ...file, alwaysOnTop: true })
    await loading
    await pressed
    expect(settings.alwaysOnTop).toBe(false)
    expect(fake.calls).toEqual([
      { method: 'LoadConfig', args: [] },
      { method: 'SetAlwaysOnTop', args: [false] },
    ])
  })

  // Nothing was read: a write would carry the defaults over the user's file.
  it('after a failed load keeps the writes, says why, tries again and then sends the merged state', async () => {
    vi.useFakeTimers()
    const fake = installFakeHost({ defer: ['LoadConfig'] })
    const settings = useSettingsStore()
    const loading = settings.load()
    settings.durationMinutes = 50
    void settings.persist()
    fake.held[0].fail('no thread for the call')
    await loading
    await vi.advanceTimersByTimeAsync(0)
    expect(fake.methods()).toEqual(['LoadConfig'])
    expect(settings.saveTrouble).toContain('no thread for the call')

    await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS)
    expect(fake.methods()).toEqual(['LoadConfig', 'LoadConfig'])
    fake.held[0].fail('no thread for the call')
    await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS)
    expect(fake.methods()).toEqual(['LoadConfig', 'LoadConfig']) // the pause has doubled
    await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS)
    expect(fake.methods()).toEqual(['LoadConfig', 'LoadConfig', 'LoadConfig'])
    fake.held[0].settle(file)
    await vi.advanceTimersByTimeAsync(0)
    expect(fake.methods()).toEqual(['LoadConfig', 'LoadConfig', 'LoadConfig', 'SaveConfig'])
    expect(fake.calls[3].args).toEqual([{ ...file, durationMinutes: 50 }])
    expect(settings.saveTrouble).toBe('')
  })

  it('gives the idle countdown a duration that a late answer brings', async () => {
    vi.useFakeTimers()
    const fake = installFakeHost({ defer: ['LoadConfig'] })
    const settings = useSettingsStore()
    const timer = useTimerStore()
    const loading = settings.load()
    fake.held[0].fail('busy')
    await loading
    await vi.advanceTimersByTimeAsync(LOAD_RETRY_MS)
    fake.held[0].settle(file)
    await vi.advanceTimersByTimeAsync(0)
    expect(timer.durationMinutes).toBe(40)
    expect(fake.methods()).toEqual(['LoadConfig', 'LoadConfig'])
  })

  it('sends a change made after the answer as before', async () => {
    const fake = installFakeHost({ config: file })
    const settings = useSettingsStore()
    await settings.load()
    settings.reminders.sound = true
    await settings.persist()
    expect(fake.calls[1]).toEqual({
      method: 'SaveConfig',
      args: [{ ...file, reminders: { ...file.reminders, sound: true } }],
    })
  })
})

describe('settings store: quit', () => {
  it('waits for the pending save and the change queued behind it, then quits', async () => {
    const fake = installFakeHost({ defer: ['SaveConfig'] })
    const settings = useSettingsStore()
    settings.durationMinutes = 30
    void settings.persist()
    settings.durationMinutes = 35
    void settings.persist()
    const quitting = settings.quit()
    await settled()
    expect(fake.quits).toBe(0)
    fake.held[0].settle()
    await settled()
    expect(fake.quits).toBe(0) // the queued change is on its way now
    expect(fake.calls.map((c) => (c.args[0] as typeof DEFAULT_STATE).durationMinutes)).toEqual([30, 35])
    fake.held[0].settle()
    await quitting
    expect(fake.quits).toBe(1)
  })

  it('quits at once with nothing pending, and after the bound when the host never answers', async () => {
    const fake = installFakeHost({ hang: ['SaveConfig'] })
    const settings = useSettingsStore()
    await settings.quit()
    expect(fake.quits).toBe(1)

    vi.useFakeTimers()
    try {
      void settings.persist()
      const quitting = settings.quit()
      await vi.advanceTimersByTimeAsync(QUIT_WAIT_MS - 1)
      expect(fake.quits).toBe(1)
      await vi.advanceTimersByTimeAsync(1)
      await quitting
      expect(fake.quits).toBe(2)
    } finally {
      vi.useRealTimers()
    }
  })
})
