// Keyboard focus across view changes: a control that goes away with the
// view it belonged to leaves the focus on the page's body, where no key
// reaches anything. These helpers put it back somewhere sensible.
import { nextTick, onMounted, onUnmounted } from 'vue'

/** The focus is nowhere in particular: on the body, or on nothing. */
export function focusIsLost(): boolean {
  const active = document.activeElement
  return active === null || active === document.body || !active.isConnected
}

/** After the next view update, focuses what `target` gives then, if it is
 *  in the page; nothing happens for null. */
export function focusAfterUpdate(target: () => HTMLElement | null | undefined): void {
  void nextTick(() => {
    const el = target()
    if (el?.isConnected) el.focus()
  })
}

/**
 * A keydown listener on the whole document for the life of the view, so its
 * keys work wherever the focus is, also when it is on nothing. Handlers of
 * the focused element run first; one that took a key prevents its default,
 * and `handler` should leave such a key alone.
 */
export function useDocumentKeys(handler: (event: KeyboardEvent) => void): void {
  onMounted(() => document.addEventListener('keydown', handler))
  onUnmounted(() => document.removeEventListener('keydown', handler))
}
