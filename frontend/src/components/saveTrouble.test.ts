import { afterEach, describe, expect, it } from 'vitest'
import { createApp, nextTick } from 'vue'
import { createPinia } from 'pinia'
import SaveTrouble from './SaveTrouble.vue'
import { useSettingsStore } from '../stores/settings'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('save trouble sign', () => {
  it('shows only while the settings are not saved, with the reason on hover', async () => {
    const pinia = createPinia()
    const host = document.createElement('div')
    document.body.append(host)
    const app = createApp(SaveTrouble).use(pinia)
    app.mount(host)
    const settings = useSettingsStore(pinia)
    expect(host.textContent).toBe('')

    settings.saveTrouble = 'open /ro/config.json.tmp: Read-only file system'
    await nextTick()
    const sign = host.querySelector('[role="status"]')
    expect(sign?.textContent).toBe('设置无法保存')
    expect(sign?.getAttribute('title')).toBe('open /ro/config.json.tmp: Read-only file system')

    settings.saveTrouble = ''
    await nextTick()
    expect(host.querySelector('[role="status"]')).toBeNull()
    app.unmount()
  })
})
