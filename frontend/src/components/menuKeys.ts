// Lists by keyboard: which keys open the widget's menu, and where the arrow
// keys move among the items of a menu or a group of choices. Pure, so the
// views only apply the outcome.

type Keys = Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey'>

/** The Menu key, or Shift+F10 with no other modifier: the desktop's ways to
 *  ask for a context menu from the keyboard. */
export function isMenuKey(event: Keys): boolean {
  if (event.key === 'ContextMenu') return true
  return event.key === 'F10' && event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey
}

/** The item a key moves to, from item `index` of `count` (-1 when none of
 *  them has the focus); null when the key is not a move. Up and down wrap. */
export function moveAmong(key: string, index: number, count: number): number | null {
  if (count <= 0) return null
  switch (key) {
    case 'ArrowDown':
      return index < 0 ? 0 : (index + 1) % count
    case 'ArrowUp':
      return index < 0 ? count - 1 : (index - 1 + count) % count
    case 'Home':
      return 0
    case 'End':
      return count - 1
    default:
      return null
  }
}
