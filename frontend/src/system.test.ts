import { afterEach, describe, expect, it } from 'vitest'
import { nextTick, ref } from 'vue'
import {
  followSystemSignals,
  isPageHidden,
  pageHidden,
  powerSaver,
  setSystemSignals,
  useShownWhileVisible,
} from './system'
import { installFakeHost, removeFakeHost } from '../testing/fakeHost'
import { mountComposable } from '../testing/mount'

afterEach(() => {
  setSystemSignals({ sessionHidden: false, powerSaver: false })
  removeFakeHost()
})

describe('system signals from the host', () => {
  it('start visible at normal power and follow each event, whatever data it carries', () => {
    const host = installFakeHost()
    followSystemSignals()
    expect([pageHidden.value, powerSaver.value]).toEqual([false, false])

    const steps: Array<[string, boolean, boolean]> = [
      ['session-hidden', true, false],
      ['power-saver-on', true, true],
      ['session-hidden', true, true],
      ['session-visible', false, true],
      ['power-saver-off', false, false],
    ]
    for (const [event, hidden, saver] of steps) {
      host.emit(event, { hidden: !hidden, powerSaver: !saver }) // data is never read
      expect([pageHidden.value, isPageHidden(), powerSaver.value], event).toEqual([hidden, hidden, saver])
      expect(document.documentElement.hasAttribute('data-hidden'), event).toBe(hidden)
    }
  })
})

describe('useShownWhileVisible', () => {
  it('holds the value a hidden page last showed and catches up the moment it is visible', async () => {
    const source = ref(1)
    const { result: shown } = mountComposable(() => useShownWhileVisible(() => source.value))
    source.value = 2
    expect(shown.value).toBe(2)

    setSystemSignals({ sessionHidden: true })
    source.value = 3
    source.value = 4
    await nextTick()
    expect(shown.value).toBe(2)

    setSystemSignals({ sessionHidden: false })
    expect(shown.value).toBe(4)
  })
})
