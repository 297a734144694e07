// Small vocabulary for the view tests, on top of the harness: what a user
// does to the widget and what the page shows back.
import { afterAll, afterEach, beforeAll, expect } from 'vitest'
import type { Browser, Locator, Page } from 'playwright-core'
import {
  hostCalls,
  launchBrowser,
  openApp,
  serveDist,
  type FakeHostOptions,
  type RecordedCall,
  type Served,
} from './harness'

/**
 * One browser and one served build for a test file; each opened page gets a
 * context of its own, closed after its test. A test fails when its page threw
 * or logged an error.
 */
export function appPages(): { open(host?: FakeHostOptions): Promise<Page> } {
  let served: Served | undefined
  let browser: Browser | undefined
  const opened: Page[] = []
  let errors: string[] = []
  beforeAll(async () => {
    served = await serveDist()
    browser = await launchBrowser()
  })
  afterEach(async () => {
    for (const page of opened.splice(0)) await page.context().close()
    const seen = errors
    errors = []
    expect(seen).toEqual([])
  })
  afterAll(async () => {
    await browser?.close()
    await served?.close()
  })
  return {
    async open(host = { config: config() }) {
      const page = await openApp(browser!, served!.url, host, (p) => {
        p.on('pageerror', (error) => errors.push(error.message))
        p.on('console', (message) => {
          // The served build has no icon; the browser asks for one anyway.
          if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico'))
            errors.push(message.text())
        })
      })
      opened.push(page)
      return page
    },
  }
}

export type ReminderSwitches = { sound: boolean; windowFlash: boolean; notification: boolean; autoLoop: boolean }

/** A LoadConfig answer: the host's defaults with the given changes. */
export function config(
  changes: { durationMinutes?: number; theme?: string; reminders?: Partial<ReminderSwitches> } = {},
) {
  return {
    durationMinutes: changes.durationMinutes ?? 25,
    alwaysOnTop: true,
    theme: changes.theme ?? 'violet-night',
    reminders: { sound: true, windowFlash: true, notification: true, autoLoop: false, ...changes.reminders },
  }
}

/**
 * A click as a person makes it: at least a millisecond after the last render.
 * With the page clock paused, a view rendered and clicked at the same instant
 * would lose the click in its outer handlers, since Vue ignores an event that
 * is not newer than the listener it reaches.
 */
export async function click(target: Locator, options: Parameters<Locator['click']>[0] = {}): Promise<void> {
  await target.page().clock.runFor(1)
  await target.click(options)
}

export async function press(page: Page, key: string): Promise<void> {
  await page.clock.runFor(1)
  await page.keyboard.press(key)
}

export async function clockText(page: Page): Promise<string | null> {
  return page.locator('.time').textContent()
}

/** A click on the glass at its left edge, where an open menu never covers it. */
export async function clickGlass(page: Page): Promise<void> {
  await click(page.locator('.flip'), { position: { x: 8, y: 100 } })
}

export async function openMenu(page: Page): Promise<void> {
  await click(page.locator('.flip'), { button: 'right', position: { x: 8, y: 100 } })
  await page.locator('.menu').waitFor()
}

export async function chooseMenu(page: Page, text: string): Promise<void> {
  await openMenu(page)
  await click(page.locator('.menu button', { hasText: text }))
}

export async function openEditor(page: Page): Promise<void> {
  await click(page.locator('.time'))
  await page.locator('.time-input').waitFor()
}

export async function isShown(page: Page, selector: string): Promise<boolean> {
  return (await page.locator(selector).count()) > 0
}

/** Whether the countdown moves: the clock after one more second of page time. */
export async function countsDown(page: Page): Promise<boolean> {
  const before = await clockText(page)
  await page.clock.runFor(1000)
  return (await clockText(page)) !== before
}

export async function callsOf(page: Page, method: string): Promise<RecordedCall[]> {
  return (await hostCalls(page)).filter((call) => call.method === method)
}

/** The points of the upper sand as drawn, or null when the figure shows none. */
export async function upperSand(page: Page): Promise<string | null> {
  const polygon = page.locator('.flip polygon.upper-sand')
  return (await polygon.count()) === 0 ? null : polygon.getAttribute('points')
}

export async function trace(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __host: { trace: string[] } }).__host.trace)
}
