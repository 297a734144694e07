// What the host says of the system: whether anybody can see the window (the
// session is locked, a screen saver has the screen, the display is off) and
// whether power saver is on. Each arrives as an event of the shell without
// data; a page that has heard nothing is visible at normal power, so a host
// that never says anything changes nothing.
import { computed, ref, shallowRef, watch, type Ref } from 'vue'
import { onHostEvent } from './bridge'

export const SESSION_HIDDEN_EVENT = 'session-hidden'
export const SESSION_VISIBLE_EVENT = 'session-visible'
export const POWER_SAVER_ON_EVENT = 'power-saver-on'
export const POWER_SAVER_OFF_EVENT = 'power-saver-off'

const sessionHidden = ref(false)
const documentHidden = ref(typeof document !== 'undefined' && document.hidden)
/** Power saver is on, as the host last said. */
export const powerSaver: Readonly<Ref<boolean>> = ref(false)

/**
 * Nobody can see the page: the web view says so itself (document.hidden)
 * or the host does. While it holds, the figure and the clock draw nothing.
 */
export const pageHidden = computed(() => documentHidden.value || sessionHidden.value)

/** pageHidden as it stands this moment, the document's own word read afresh. */
export function isPageHidden(): boolean {
  return (typeof document !== 'undefined' && document.hidden) || sessionHidden.value
}

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => {
    documentHidden.value = document.hidden
  })
}

/** What the host's events set; tests call it as the events would. */
export function setSystemSignals(signals: { sessionHidden?: boolean; powerSaver?: boolean }): void {
  if (signals.sessionHidden !== undefined) {
    sessionHidden.value = signals.sessionHidden
    // Page-wide styles pause every CSS animation while nobody sees them.
    if (typeof document !== 'undefined') document.documentElement.toggleAttribute('data-hidden', signals.sessionHidden)
  }
  if (signals.powerSaver !== undefined) (powerSaver as Ref<boolean>).value = signals.powerSaver
}

let following = false

/** Subscribes to the host's signals; at boot, so none sent once the page is
 *  ready is missed. */
export function followSystemSignals(): void {
  if (following) return
  following = true
  onHostEvent(SESSION_HIDDEN_EVENT, () => setSystemSignals({ sessionHidden: true }))
  onHostEvent(SESSION_VISIBLE_EVENT, () => setSystemSignals({ sessionHidden: false }))
  onHostEvent(POWER_SAVER_ON_EVENT, () => setSystemSignals({ powerSaver: true }))
  onHostEvent(POWER_SAVER_OFF_EVENT, () => setSystemSignals({ powerSaver: false }))
}

/**
 * `source()` while the page is visible; while it is hidden, the value it
 * had when the page went out of sight, so nothing is redrawn for nobody.
 * The moment the page is visible again it is `source()` as it stands then.
 */
export function useShownWhileVisible<T>(source: () => T): Readonly<Ref<T>> {
  const shown = shallowRef(source()) as Ref<T>
  watch(
    [source, pageHidden],
    ([value, hidden]) => {
      if (!hidden) shown.value = value
    },
    { flush: 'sync' },
  )
  return shown
}
