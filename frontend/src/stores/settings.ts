import { defineStore } from 'pinia'
import { LoadConfig, SaveConfig, SetAlwaysOnTop } from '../bridge'
import { defaultReminders, isRecord, REMINDER_KEYS, type Reminders, type SavedConfig } from '../config'
import { DEFAULT_THEME, applyTheme, normalizeTheme, type ThemeId } from '../themes'
import { clampMinutes } from '../time'

interface SettingsState {
  durationMinutes: number
  alwaysOnTop: boolean
  theme: ThemeId
  reminders: Reminders
}

/** The defaults overlaid key by key with the switches the answer carries. */
function overlayReminders(loaded: unknown): Reminders {
  const reminders = defaultReminders()
  if (!isRecord(loaded)) return reminders
  for (const key of REMINDER_KEYS) {
    const value = loaded[key]
    if (typeof value === 'boolean') reminders[key] = value
  }
  return reminders
}

// Host calls fail silently on purpose: the widget has nowhere to show an
// error, and the page's state stays as the user set it (no roll-back).
export const useSettingsStore = defineStore('settings', {
  state: (): SettingsState => ({
    durationMinutes: 25,
    alwaysOnTop: true,
    theme: DEFAULT_THEME,
    reminders: defaultReminders(),
  }),

  actions: {
    async load(): Promise<void> {
      let answer: unknown
      try {
        answer = await LoadConfig()
      } catch {
        return
      }
      if (!isRecord(answer)) return
      this.durationMinutes = clampMinutes(answer.durationMinutes)
      // The host always sends the switch; anything else keeps ours.
      if (typeof answer.alwaysOnTop === 'boolean') this.alwaysOnTop = answer.alwaysOnTop
      this.theme = normalizeTheme(answer.theme)
      applyTheme(this.theme)
      this.reminders = overlayReminders(answer.reminders)
    },

    /** Sends a snapshot of the state as it is now. No window position: the
     *  host keeps its own. Calls are neither queued nor merged. */
    async persist(): Promise<void> {
      const snapshot: SavedConfig = {
        durationMinutes: this.durationMinutes,
        alwaysOnTop: this.alwaysOnTop,
        theme: this.theme,
        reminders: { ...this.reminders },
      }
      try {
        await SaveConfig(snapshot)
      } catch {
        // Page and file differ until a later save succeeds.
      }
    },

    /** The host stores, saves and applies the switch itself, so no persist. */
    async setAlwaysOnTop(on: boolean): Promise<void> {
      this.alwaysOnTop = on
      try {
        await SetAlwaysOnTop(on)
      } catch {
        // The switch keeps the new value whatever the window does.
      }
    },

    async setTheme(id: string): Promise<void> {
      this.theme = normalizeTheme(id)
      applyTheme(this.theme)
      await this.persist()
    },
  },
})
