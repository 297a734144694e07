import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { finishAnimations, recordedAudio, shot, type FakeHostOptions } from './harness'
import {
  appPages,
  callsOf,
  chooseMenu,
  click,
  clickGlass,
  clockText,
  config,
  isShown,
  trace,
  type ReminderSwitches,
} from './views'

const pages = appPages()

async function open(host: FakeHostOptions): Promise<Page> {
  const page = await pages.open(host)
  // What the views show lands in the same trace as the host calls and the
  // audio, so one list gives the order of everything a finish sets off.
  await page.evaluate(() => {
    const log = (window as unknown as { __host: { trace: string[] } }).__host.trace
    new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target instanceof Element ? r.target : r.target.parentElement
        if (el?.classList.contains('time')) log.push(`clock:${el.textContent}`)
        else if (r.attributeName === 'class' && el?.classList.contains('flip') && el.classList.contains('spinning'))
          log.push('flip')
        else if (r.attributeName === 'class' && el?.classList.contains('widget'))
          log.push(`flash:${el.classList.contains('is-flash')}`)
      }
    }).observe(document.body, {
      subtree: true,
      characterData: true,
      childList: true,
      attributes: true,
      attributeFilter: ['class'],
    })
  })
  return page
}

async function clearTrace(p: Page): Promise<void> {
  await p.evaluate(() => {
    ;(window as unknown as { __host: { trace: string[] } }).__host.trace.length = 0
  })
}

const NOTE_2 = `audio:${Math.fround(1174.66)}`
const OFF: ReminderSwitches = { sound: false, windowFlash: false, notification: false, autoLoop: false }

/** Starts a one-minute run and brings the page to a second before its end. */
async function runToLastSecond(p: Page): Promise<void> {
  await clickGlass(p)
  await p.clock.fastForward(58_000)
  await p.clock.runFor(1000)
  expect(await clockText(p)).toBe('00:01')
  await clearTrace(p)
}

describe('root view: the end of a countdown', () => {
  it.each([
    {
      name: 'the default switches: chime, notification, flash',
      reminders: {},
      expected: ['audio:880', NOTE_2, 'call:NotifyFinished', 'call:SaveConfig', 'clock:00:00', 'flash:true'],
    },
    {
      name: 'all four: then the restart, seen as one turn of the glass',
      reminders: { autoLoop: true },
      expected: [
        'audio:880',
        NOTE_2,
        'call:NotifyFinished',
        'call:SaveConfig',
        'clock:00:00',
        'flash:true',
        'flip',
        'clock:01:00',
      ],
    },
    // Every finished focus block is counted and the count saved at once.
    { name: 'none: only the clock', reminders: OFF, expected: ['call:SaveConfig', 'clock:00:00'] },
    {
      name: 'only the auto loop',
      reminders: { ...OFF, autoLoop: true },
      expected: ['call:SaveConfig', 'clock:00:00', 'flip', 'clock:01:00'],
    },
  ])('$name', async ({ reminders, expected }) => {
    const p = await open({ config: config({ durationMinutes: 1, reminders }) })
    await runToLastSecond(p)
    await p.clock.runFor(1000)
    expect(await trace(p)).toEqual(expected)
    if (expected.includes('flash:true')) {
      if (!expected.includes('flip')) await shot(p, 'flash')
      await p.clock.runFor(2999)
      expect(await isShown(p, '.widget.is-flash')).toBe(true)
      await p.clock.runFor(1)
      expect(await isShown(p, '.widget.is-flash')).toBe(false)
    } else {
      await p.clock.runFor(3000)
    }
    // Nothing fires twice for one finish.
    expect((await trace(p)).slice(0, expected.length)).toEqual(expected)
    expect((await trace(p)).filter((t) => t.startsWith('call:') || t.startsWith('audio:'))).toEqual(
      expected.filter((t) => t.startsWith('call:') || t.startsWith('audio:')),
    )
    // With the loop the new run counts on; without it the clock rests at zero.
    expect(await clockText(p)).toBe(expected.includes('flip') ? '00:57' : '00:00')
  })

  it('the chime is two notes on one shared context with their swell and fade', async () => {
    const p = await open({ config: config({ durationMinutes: 1, reminders: { autoLoop: true } }) })
    await runToLastSecond(p)
    await p.clock.runFor(1000)
    await finishAnimations(p, '.flip')
    await p.locator('.flip:not(.spinning)').waitFor()
    await p.clock.runFor(2000)
    await shot(p, 'running')
    await p.clock.fastForward(57_000)
    await p.clock.runFor(1000)
    expect(await clockText(p)).toBe('01:00') // the second finish restarted too
    const audio = await recordedAudio(p)
    // One started and closed again while the widget stood idle after loading,
    // one held through the run for both chimes.
    expect(audio.contexts).toBe(2)
    expect(audio.notes).toHaveLength(4)
    for (const chime of [audio.notes.slice(0, 2), audio.notes.slice(2)]) {
      // Times relative to the chime's start, in whole microseconds.
      const rel = (t: number) => Number((t - chime[0].start).toFixed(6))
      const shape = chime.map((n) => ({
        frequency: n.frequency,
        type: n.type,
        routed: n.routed,
        start: rel(n.start),
        stop: rel(n.stop),
        gain: n.gain.map(([kind, value, at]) => [kind, value, rel(at)]),
      }))
      expect(shape).toEqual([
        {
          frequency: 880,
          type: 'sine',
          routed: true,
          start: 0,
          stop: 0.95,
          gain: [
            ['set', 0.0001, 0],
            ['exp', 0.25, 0.02],
            ['exp', 0.0001, 0.9],
          ],
        },
        {
          frequency: Math.fround(1174.66),
          type: 'sine',
          routed: true,
          start: 0.18,
          stop: 1.23,
          gain: [
            ['set', 0.0001, 0.18],
            ['exp', 0.25, 0.2],
            ['exp', 0.0001, 1.18],
          ],
        },
      ])
    }
  })

  it('fires while the panel is shown, with the switches as they stand at the finish', async () => {
    const p = await open({ config: config({ durationMinutes: 1, reminders: { autoLoop: true } }) })
    await clickGlass(p)
    await chooseMenu(p, '设置')
    await click(p.locator('.row', { hasText: '提示音' }))
    await p.clock.fastForward(58_000)
    await p.clock.runFor(1000)
    await clearTrace(p)
    await p.clock.runFor(1000)
    expect(await trace(p)).toEqual(['call:NotifyFinished', 'call:SaveConfig'])
    // The output was made ready when the run started with the sound on; no
    // chime is played on it once the sound is off.
    expect((await recordedAudio(p)).notes).toEqual([])
    // Back in the widget within the flash: it flashes, shows the new run and
    // plays no flip for a restart it did not see.
    await p.clock.runFor(1000)
    await click(p.locator('.done'))
    expect(await isShown(p, '.widget.is-flash')).toBe(true)
    expect(await isShown(p, '.flip.spinning')).toBe(false)
    expect(await clockText(p)).toBe('00:59')
    await p.clock.runFor(2000)
    expect(await isShown(p, '.widget.is-flash')).toBe(false)
  })

  it('shows 25 minutes and ignores the host tick until the settings arrive', async () => {
    const p = await open({ config: config({ durationMinutes: 10, theme: 'molten-dusk' }), defer: ['LoadConfig'] })
    // The system's signals (lock, power saver) are heard from the start; the
    // tick only once the settings are in.
    const host = async () =>
      (
        await p.evaluate(() => (window as unknown as { __host: { subscriptions: string[] } }).__host.subscriptions)
      ).filter((name) => name === 'tick')
    const theme = () => p.evaluate(() => document.documentElement.dataset.theme)
    expect(await clockText(p)).toBe('25:00')
    expect(await theme()).toBe('violet-night')
    expect(await host()).toEqual([])
    await shot(p, 'idle')

    // A run started meanwhile counts on its own self-tick only.
    await clickGlass(p)
    await p.clock.setSystemTime((await p.evaluate(() => Date.now())) + 5000)
    await p.evaluate(() => (window as unknown as { __host: { emit(n: string): void } }).__host.emit('tick'))
    expect(await clockText(p)).toBe('25:00')

    await p.evaluate(() => (window as unknown as { __host: { release(m: string): void } }).__host.release('LoadConfig'))
    await p.waitForFunction(() => document.documentElement.dataset.theme === 'molten-dusk')
    expect(await host()).toEqual(['tick'])
    // The loaded duration does not cut the run short.
    expect(await clockText(p)).toBe('25:00')
    await p.evaluate(() => (window as unknown as { __host: { emit(n: string): void } }).__host.emit('tick'))
    expect(await clockText(p)).toBe('24:55')
    expect(await callsOf(p, 'LoadConfig')).toHaveLength(1)
  })

  it('takes the loaded duration when the settings arrive before any run', async () => {
    const p = await open({ config: config({ durationMinutes: 10 }), defer: ['LoadConfig'] })
    expect(await clockText(p)).toBe('25:00')
    await p.evaluate(() => (window as unknown as { __host: { release(m: string): void } }).__host.release('LoadConfig'))
    await p.waitForFunction(() => document.querySelector('.time')?.textContent === '10:00')
  })
})
