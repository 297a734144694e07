import { describe, expect, it } from 'vitest'
import { FALL_SPEED, GRAIN_INTERVAL_MS, grainRun, newStream, stepStream, useSandStream, type GrainRun } from './stream'
import { pileTopY } from './geometry'
import { GRAIN_SPACING, newGrainStrip, placeStrip, stripPath, type GrainStrip } from './strip'
import { handFrames } from '../../testing/frames'
import { mountComposable } from '../../testing/mount'

const FROM_Y = 70.5

/** The grain centres the figure shows: the strip's path moved and clipped as placed. */
function shown(strip: GrainStrip, capacity: number, run: GrainRun, toY: number): Array<{ x: number; y: number }> {
  const place = placeStrip(strip, run, FROM_Y, toY)
  expect(place.count).toBeLessThanOrEqual(capacity)
  const centres = [...stripPath(strip, capacity).matchAll(/M([^,]+),([^m]+)m/g)].map((m) => ({
    x: Number(m[1]),
    y: Number(m[2]) + place.offset,
  }))
  // The model lists the oldest (lowest) grain first.
  return centres.filter((c) => c.y >= place.top && c.y < place.bottom).reverse()
}

// The model stepped as the figure's loop steps it, frame by frame, with the
// pile growing under it, a pause, a stall, a clock set back and a pile that
// drops away. Each event: the frame time, and what changes just before that
// frame.
interface Scene {
  running: boolean
  progress: number
}
type Event = [number, Partial<Scene>?]

function script(): Event[] {
  const events: Event[] = []
  for (let t = 0; t <= 2500; t += 50) events.push([t, { progress: 0.9 - t / 10000 }])
  events.push([2500, { running: false }], [4000, { running: true }])
  for (let t = 4050; t <= 5000; t += 50) events.push([t])
  events.push([5400], [5300], [5350]) // a stall, then a clock set back
  events.push([5400, { progress: 0.95 }]) // the pile drops away: the stream must fall to it again
  for (let t = 5450; t <= 6500; t += 50) events.push([t])
  for (let t = 6517; t <= 9000; t += 17) events.push([t]) // a frame rate that is no divisor of 3 ms
  return events
}

describe('grain strip', () => {
  const times = [0, 100, 450, 1000, 1550, 2500, 4000, 4300, 5400, 5450, 5700, 6500, 7503, 8999]

  it.each(times)('shows exactly the model’s grains at %s ms', (until) => {
    const scene: Scene = { running: true, progress: 0.9 }
    const strip = newGrainStrip()
    const model = newStream()
    let last: number | null = null
    let checked = 0
    for (const [t, change] of script()) {
      if (change) Object.assign(scene, change)
      // A stop forgets the last frame: the loop's first step after it is 16 ms.
      if (!scene.running) last = null
      if (!scene.running || t > until) continue
      const gap = last === null ? 16 : Math.min(50, Math.max(0, t - last))
      last = t
      stepStream(model, gap, FROM_Y, pileTopY(scene.progress), strip.random)
      checked = t
    }
    expect(checked).toBe(until)

    const drawn = shown(strip, 170, grainRun(model), pileTopY(scene.progress))
    expect(drawn.length).toBe(model.grains.length)
    model.grains.forEach((grain, i) => {
      // Heights exact, as the model steps them; each grain at its own sway
      // centre, to the path's two decimals.
      expect(Math.abs(drawn[i].y - grain.y)).toBeLessThan(1e-9)
      expect(Math.abs(drawn[i].x - grain.x0)).toBeLessThanOrEqual(0.005 + 1e-9)
    })
    if (until >= 450) expect(model.grains.length).toBeGreaterThan(90)
  })

  it('leaves the clip alone in a steady stream, so a step is one new offset', () => {
    const strip = newGrainStrip()
    const frames = handFrames()
    const toY = pileTopY(0.5)
    const { result, unmount } = mountComposable(() =>
      useSandStream({ running: () => true, fromY: () => FROM_Y, toY: () => toY, random: strip.random, ...frames }),
    )
    const placements = []
    for (let t = 0; t <= 1500; t += 50) {
      frames.frame(t)
      placements.push(placeStrip(strip, result.run.value, FROM_Y, toY))
    }
    // The stream reaches the pile within (toY - fromY) / FALL_SPEED s.
    const steady = placements.slice(Math.ceil(((toY - FROM_Y) / FALL_SPEED) * 20) + 1)
    expect(steady.length).toBeGreaterThan(10)
    expect(new Set(steady.map((p) => `${p.top}..${p.bottom}`))).toEqual(new Set([`${FROM_Y}..${toY}`]))
    expect(new Set(steady.map((p) => p.offset)).size).toBe(steady.length)
    unmount()
  })

  it('is one path of whole circles a grain apart, each a pattern grain taken in reverse', () => {
    let n = 0
    const strip = newGrainStrip(4, () => [0, 0.9, 0.5, 0.9, 1 / 6, 0.9, 1, 0.9][n++])
    expect(GRAIN_SPACING).toBe((FALL_SPEED * GRAIN_INTERVAL_MS) / 1000)
    const circle = 'm-0.3,0a0.3,0.3 0 1,0 0.6,0a0.3,0.3 0 1,0 -0.6,0'
    expect(stripPath(strip, 2)).toBe(
      ['M49.70,0.000', 'M50.30,0.354', 'M49.80,0.708', 'M50.00,1.062', 'M49.70,1.416', 'M50.30,1.770'].join(circle) +
        circle,
    )
    // The model takes the pattern's numbers in order, round and round.
    expect(Array.from({ length: 10 }, () => strip.random())).toEqual([0, 0.9, 0.5, 0.9, 1 / 6, 0.9, 1, 0.9, 0, 0.9])
    expect(strip.drawn).toBe(10)
  })

  it('shows nothing before the model has made a grain', () => {
    const place = placeStrip(newGrainStrip(), grainRun(newStream()), FROM_Y, 129)
    expect(place.bottom - place.top).toBe(0)
  })
})
