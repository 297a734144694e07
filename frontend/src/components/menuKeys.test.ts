import { describe, expect, it } from 'vitest'
import { isMenuKey, moveAmong } from './menuKeys'

const plain = { shiftKey: false, ctrlKey: false, altKey: false, metaKey: false }

describe('menu keys', () => {
  it.each([
    [{ ...plain, key: 'ContextMenu' }, true],
    [{ ...plain, key: 'ContextMenu', shiftKey: true }, true],
    [{ ...plain, key: 'F10', shiftKey: true }, true],
    // F10 alone is the window's menu bar elsewhere; with Ctrl or Alt it is
    // someone else's shortcut.
    [{ ...plain, key: 'F10' }, false],
    [{ ...plain, key: 'F10', shiftKey: true, ctrlKey: true }, false],
    [{ ...plain, key: 'F10', shiftKey: true, altKey: true }, false],
    [{ ...plain, key: 'Enter', shiftKey: true }, false],
  ])('%j opens the menu: %s', (event, opens) => {
    expect(isMenuKey(event)).toBe(opens)
  })

  it.each([
    // key, from, to (of 4 items)
    ['ArrowDown', 0, 1],
    ['ArrowDown', 3, 0],
    ['ArrowUp', 1, 0],
    ['ArrowUp', 0, 3],
    ['Home', 2, 0],
    ['End', 1, 3],
    // With the focus outside the items the first move enters from its end.
    ['ArrowDown', -1, 0],
    ['ArrowUp', -1, 3],
    ['ArrowLeft', 1, null],
    ['Enter', 1, null],
    ['Tab', 1, null],
  ])('%s from item %i goes to %s', (key, from, to) => {
    expect(moveAmong(key, from, 4)).toBe(to)
  })

  it('moves nowhere in an empty menu', () => {
    expect(moveAmong('ArrowDown', -1, 0)).toBeNull()
  })
})
