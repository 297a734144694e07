// The one rule for "the stream stands still": the grains are drawn where
// they stand instead of falling, while the sand still drains. The system asks
// for it when the user wants reduced motion, or when power saver is on and
// the settings file does not say to keep the stream then.
import { computed, ref, type ComputedRef } from 'vue'
import { useSettingsStore } from './stores/settings'
import { powerSaver } from './system'

export interface MotionSignals {
  reducedMotion: boolean
  powerSaver: boolean
  /** The settings file's `streamInPowerSaver`: keep the stream in power saver. */
  streamInPowerSaver: boolean
}

export function streamStandsStill(signals: MotionSignals): boolean {
  return signals.reducedMotion || (signals.powerSaver && !signals.streamInPowerSaver)
}

const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)'
let reducedMotion: ReturnType<typeof ref<boolean>> | undefined

/** The system's reduced-motion wish, followed as it changes. */
function reducedMotionWish(): ReturnType<typeof ref<boolean>> {
  if (reducedMotion) return reducedMotion
  const query = typeof matchMedia === 'function' ? matchMedia(REDUCED_MOTION_QUERY) : undefined
  const wish = ref(query?.matches ?? false)
  query?.addEventListener('change', (event) => (wish.value = event.matches))
  reducedMotion = wish
  return wish
}

/** Whether the stream stands still now; for a view being set up. */
export function useStreamStill(): ComputedRef<boolean> {
  const settings = useSettingsStore()
  const wish = reducedMotionWish()
  return computed(() =>
    streamStandsStill({
      reducedMotion: wish.value === true,
      powerSaver: powerSaver.value,
      streamInPowerSaver: settings.streamInPowerSaver,
    }),
  )
}
