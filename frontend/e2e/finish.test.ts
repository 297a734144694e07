import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { decodePng, shot, type Pixels } from './harness'
import { appPages, clickGlass, clockText, config, isShown } from './views'

const pages = appPages()

// The window is exactly the card: 180 x 256 with corners of radius 16. The
// page is drawn here with room around the card (at MARGIN), so whatever the
// window would cut off shows up in the screenshot instead.
const CARD = { width: 180, height: 256, radius: 16 }
const MARGIN = 40

/** Drawn pixels outside the card's rounded box, as "x,y" (card coordinates). */
function outsideCard(pixels: Pixels): string[] {
  const found: string[] = []
  for (let y = 0; y < pixels.height; y++) {
    for (let x = 0; x < pixels.width; x++) {
      if (pixels.rgba[(y * pixels.width + x) * 4 + 3] <= 4) continue
      const cx = x - MARGIN + 0.5
      const cy = y - MARGIN + 0.5
      const r = CARD.radius
      const inRect = cx >= 0 && cy >= 0 && cx <= CARD.width && cy <= CARD.height
      // Nearest point of the corner arcs' centres; one pixel of smoothing.
      const dx = Math.max(r - cx, 0, cx - (CARD.width - r))
      const dy = Math.max(r - cy, 0, cy - (CARD.height - r))
      if (!inRect || Math.hypot(dx, dy) > r + 1) found.push(`${x - MARGIN},${y - MARGIN}`)
    }
  }
  return found
}

/** CSS's ease-in-out, the turn's timing. */
function easeInOut(x: number): number {
  let lo = 0
  let hi = 1
  for (let i = 0; i < 50; i++) {
    const t = (lo + hi) / 2
    const at = 3 * (1 - t) ** 2 * t * 0.42 + 3 * (1 - t) * t * t * 0.58 + t ** 3
    if (at < x) lo = t
    else hi = t
  }
  const t = (lo + hi) / 2
  return 3 * (1 - t) * t * t + t ** 3
}

/** Sets the running CSS animations of the matching elements to one moment. */
async function seek(p: Page, selector: string, ms: number): Promise<void> {
  await p.evaluate(
    ([sel, t]) => {
      for (const animation of document.getAnimations()) {
        const target = (animation.effect as KeyframeEffect | null)?.target
        if (target instanceof Element && target.matches(sel)) animation.currentTime = t
      }
    },
    [selector, ms] as const,
  )
}

interface Moment {
  glow: boolean
  border: string
  turn: number
  outside: string[]
}

async function moment(p: Page, glow: string): Promise<Moment> {
  const look = await p.evaluate((glowColour) => {
    const widget = getComputedStyle(document.querySelector('.widget')!)
    const flip = getComputedStyle(document.querySelector('.flip')!)
    const m = new DOMMatrix(flip.transform === 'none' ? undefined : flip.transform)
    return {
      glow: widget.boxShadow.includes(glowColour),
      border: widget.borderTopColor,
      turn: (Math.atan2(m.b, m.a) * 180) / Math.PI,
    }
  }, glow)
  const pixels = decodePng(await p.screenshot({ omitBackground: true, animations: 'allow' }))
  return { ...look, outside: outsideCard(pixels) }
}

const THEMES = [
  { theme: 'violet-night', glow: 'rgba(192, 130, 238, 0.55)', accent: 'rgb(192, 130, 238)' },
  { theme: 'molten-dusk', glow: 'rgba(255, 158, 74, 0.55)', accent: 'rgb(255, 158, 74)' },
]

describe('finish: the flash and the flip inside the window', () => {
  it.each(THEMES)('$theme: glow and glass stay inside the card at every moment', async ({ theme, glow, accent }) => {
    const p = await pages.open({
      config: config({ durationMinutes: 1, theme, reminders: { autoLoop: true } }),
    })
    await p.setViewportSize({ width: CARD.width + 2 * MARGIN, height: CARD.height + 2 * MARGIN })
    await p.addStyleTag({ content: `#app { position: absolute; left: ${MARGIN}px; top: ${MARGIN}px; }` })
    await clickGlass(p)
    await p.clock.fastForward(59_000)
    await p.clock.runFor(1000)
    // Every reminder on: the widget flashes and the restarted glass turns over.
    expect(await clockText(p)).toBe('01:00')
    expect(await isShown(p, '.widget.is-flash')).toBe(true)
    expect(await isShown(p, '.flip.spinning')).toBe(true)

    const faults: string[] = []
    const check = (t: number, at: Moment, turning: boolean) => {
      if (at.outside.length > 0) faults.push(`${t} ms: ${at.outside.length} pixels outside, first ${at.outside[0]}`)
      // The glow shines through the first half of each forward run and the
      // second half of each backward one (runs of 500 ms, alternating).
      const glowing = t % 1000 < 250 || t % 1000 >= 750
      if (at.glow !== glowing) faults.push(`${t} ms: glow ${at.glow}, expected ${glowing}`)
      if (turning && Math.abs(at.turn - 180 * easeInOut(t / 600)) > 0.5)
        faults.push(`${t} ms: turned ${at.turn.toFixed(1)} deg`)
    }

    for (let t = 0; t < 600; t += 40) {
      await seek(p, '.widget, .flip', t)
      const at = await moment(p, glow)
      if (t === 0) {
        expect(at.border).toBe(accent)
        await shot(p.locator('.widget'), `flash-brightest-${theme}`)
      }
      if (t === 320) {
        // Close to the half turn: the glass lies on its side.
        expect(Math.abs(at.turn - 90)).toBeLessThan(15)
        const glass = await p.locator('.flip svg').boundingBox()
        expect(glass!.width).toBeGreaterThan(glass!.height)
      }
      check(t, at, true)
    }
    await seek(p, '.flip', 300)
    await seek(p, '.widget', 300)
    await shot(p.locator('.widget'), `flip-half-turn-${theme}`)

    // The turn ends and shows the new run upright; the flash goes on.
    await seek(p, '.flip', 600)
    await p.locator('.flip:not(.spinning)').waitFor()
    for (let t = 600; t < 3000; t += 200) {
      await seek(p, '.widget', t)
      check(t, await moment(p, glow), false)
    }
    expect(faults).toEqual([])
  })
})
