import { describe, expect, it } from 'vitest'
import { easeOut, splashPulse } from './splash'

describe('splashPulse', () => {
  it.each([
    // elapsed ms, opacity, scale: the keyframes at 0 %, 50 % and 100 %.
    [0, 0, 0.4],
    [250, 0.9, 1],
    [500, 0, 0.4],
    [750, 0.9, 1],
    [-250, 0.9, 1],
  ])('at %s ms shows opacity %s at scale %s', (elapsed, opacity, scale) => {
    const pulse = splashPulse(elapsed)
    expect(pulse.opacity).toBeCloseTo(opacity, 9)
    expect(pulse.scale).toBeCloseTo(scale, 9)
  })

  it('eases out each half: fast first, slow into the keyframe, mirrored on the way back', () => {
    const quarter = splashPulse(62.5)
    expect(quarter.opacity).toBeGreaterThan(0.9 * 0.25 * 1.3)
    expect(splashPulse(250 + 62.5).opacity).toBeCloseTo(0.9 - quarter.opacity, 9)
    // ease-out as CSS defines it: cubic-bezier(0, 0, 0.58, 1).
    expect(easeOut(0.5)).toBeCloseTo(0.6846, 3)
    for (let x = 0; x < 1; x += 0.05) expect(easeOut(x + 0.05)).toBeGreaterThan(easeOut(x))
  })
})
