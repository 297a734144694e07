import { describe, expect, it } from 'vitest'
import { editKey, typedNumber, type EditState } from './durationKeys'

// Feeds a key sequence into a box seeded the way opening the editor seeds it.
function typeKeys(seed: string, keys: string[]): { state: EditState; passed: string[] } {
  let state: EditState = { text: seed, typed: false }
  const passed: string[] = []
  for (const key of keys) {
    const out = editKey(state, key)
    if (out.kind === 'edit') state = out.state
    else if (out.kind === 'pass') passed.push(key)
    else throw new Error(`unexpected ${out.kind} on ${key}`)
  }
  return { state, passed }
}

describe('duration editor keys', () => {
  it.each([
    // seed, keys, text after, keys left to the browser
    ['25', ['4', '5'], '45', []],
    ['25', ['Backspace', '7'], '7', []],
    ['180', ['9'], '9', []],
    ['25', ['1', '2', '3', '4'], '123', []],
    ['25', ['0', '0', '7'], '007', []],
    ['5', ['Backspace', 'Backspace'], '', []],
    ['25', ['Backspace', 'Backspace', 'Backspace'], '', []],
    [
      '25',
      ['a', 'Tab', 'ArrowLeft', 'Delete', ' ', '+', '11', 'Dead'],
      '25',
      ['a', 'Tab', 'ArrowLeft', 'Delete', ' ', '+', '11', 'Dead'],
    ],
    ['25', ['٣', '３'], '25', ['٣', '３']],
  ])('from "%s", keys %j leave "%s"', (seed, keys, text, passed) => {
    const out = typeKeys(seed, keys)
    expect(out.state.text).toBe(text)
    expect(out.passed).toEqual(passed)
  })

  it('keeps the typed flag through Backspace, so only the first digit replaces', () => {
    const afterBack = typeKeys('25', ['3', 'Backspace'])
    expect(afterBack.state).toEqual({ text: '', typed: true })
    expect(editKey(afterBack.state, '4')).toEqual({ kind: 'edit', state: { text: '4', typed: true } })
    expect(typeKeys('25', ['Backspace']).state).toEqual({ text: '2', typed: false })
  })

  it.each([
    ['Enter', 'confirm'],
    ['Escape', 'cancel'],
  ])('%s is a %s whatever the box holds', (key, kind) => {
    for (const state of [
      { text: '', typed: false },
      { text: '123', typed: true },
    ]) {
      expect(editKey(state, key)).toEqual({ kind })
    }
  })

  it.each([
    ['25', 25],
    ['007', 7],
    ['000', 0],
    [' 12 ', 12],
    ['', null],
    ['   ', null],
  ])('a confirm reads "%s" as %s', (text, n) => {
    expect(typedNumber(text)).toBe(n)
  })
})
