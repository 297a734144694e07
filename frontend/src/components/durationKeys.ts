// The duration editor's keyboard: a pure step from (text, typed) and a key
// name to what the box should do. The component only applies the outcome.

export interface EditState {
  /** ASCII digits only; at most 3 once typing has begun */
  text: string
  /** set by the first digit since the editor opened */
  typed: boolean
}

export type KeyOutcome =
  | { kind: 'confirm' }
  | { kind: 'cancel' }
  /** the key is the editor's: its default action is prevented */
  | { kind: 'edit'; state: EditState }
  /** not the editor's key: Tab, arrows, Space and the rest keep their default */
  | { kind: 'pass' }

const MAX_DIGITS = 3

export function editKey(state: EditState, key: string): KeyOutcome {
  if (key === 'Enter') return { kind: 'confirm' }
  if (key === 'Escape') return { kind: 'cancel' }
  if (key === 'Backspace') return { kind: 'edit', state: { text: state.text.slice(0, -1), typed: state.typed } }
  // Number-pad digits arrive with the same one-character key names.
  if (key.length === 1 && key >= '0' && key <= '9') {
    if (!state.typed) return { kind: 'edit', state: { text: key, typed: true } }
    const text = state.text.length < MAX_DIGITS ? state.text + key : state.text
    return { kind: 'edit', state: { text, typed: true } }
  }
  return { kind: 'pass' }
}

/** The number a confirm reads from the box, before clamping; none for an empty box. */
export function typedNumber(text: string): number | null {
  const trimmed = text.trim()
  if (trimmed === '') return null
  const n = Number(trimmed)
  return Number.isFinite(n) ? n : null
}
