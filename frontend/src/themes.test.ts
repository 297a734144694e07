import { beforeEach, describe, expect, it } from 'vitest'
import { DEFAULT_THEME, THEMES, applyTheme, normalizeTheme } from './themes'
import { defaultReminders } from './config'

describe('themes: the list', () => {
  it('offers violet-night then molten-dusk, violet-night by default', () => {
    expect(THEMES).toEqual([
      { id: 'violet-night', name: '紫罗兰夜' },
      { id: 'molten-dusk', name: '熔金暮色' },
    ])
    expect(DEFAULT_THEME).toBe('violet-night')
  })
})

describe('themes: normalizeTheme', () => {
  it.each([
    ['molten-dusk', 'molten-dusk'],
    ['violet-night', 'violet-night'],
    ['Molten-Dusk', 'violet-night'],
    [' molten-dusk', 'violet-night'],
    ['', 'violet-night'],
    [undefined, 'violet-night'],
    [null, 'violet-night'],
    [42, 'violet-night'],
  ])('%j -> %s', (id, expected) => {
    expect(normalizeTheme(id)).toBe(expected)
  })
})

describe('themes: applyTheme', () => {
  beforeEach(() => document.documentElement.removeAttribute('data-theme'))

  it.each([
    ['molten-dusk', 'molten-dusk'],
    ['violet-night', 'violet-night'],
    ['MOLTEN-DUSK', 'violet-night'],
    [undefined, 'violet-night'],
  ])('%j sets data-theme %s on the root element', (id, expected) => {
    applyTheme('molten-dusk')
    applyTheme(id)
    expect(document.documentElement.getAttribute('data-theme')).toBe(expected)
    expect(document.body.hasAttribute('data-theme')).toBe(false)
  })
})

describe('config: defaultReminders', () => {
  it('gives a fresh record with sound, flash and notification on, auto loop off', () => {
    const first = defaultReminders()
    expect(first).toEqual({ sound: true, windowFlash: true, notification: true, autoLoop: false })
    first.sound = false
    expect(defaultReminders().sound).toBe(true)
  })
})
