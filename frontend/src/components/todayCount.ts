// Today's count as the views show it: the settings' count when it was kept
// for the current local date, 0 otherwise. The date follows the wall clock:
// it is read again at each local midnight, so the count drops to 0 then even
// when nothing else on the page changes.
import { computed, onBeforeUnmount, onMounted, ref, type ComputedRef } from 'vue'
import { useSettingsStore } from '../stores/settings'
import { focusCountOn, localDateKey } from '../rhythm'

/** Milliseconds from the instant to the next local midnight, at least 1. */
function untilMidnight(now: number): number {
  const next = new Date(now)
  next.setHours(24, 0, 0, 0)
  return Math.max(1, next.getTime() - now)
}

export function useTodayCount(): ComputedRef<number> {
  const settings = useSettingsStore()
  const date = ref(localDateKey(Date.now()))
  let timer: ReturnType<typeof setTimeout> | undefined

  function follow(): void {
    date.value = localDateKey(Date.now())
    timer = setTimeout(follow, untilMidnight(Date.now()))
  }
  onMounted(follow)
  onBeforeUnmount(() => clearTimeout(timer))

  // Read against the date of this moment; the held date only makes the
  // value be read again when the day turns.
  return computed(() => {
    void date.value
    return focusCountOn(settings.today, localDateKey(Date.now()))
  })
}
