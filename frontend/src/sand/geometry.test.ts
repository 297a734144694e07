import { describe, expect, it } from 'vitest'
import {
  CONE_AREA_LIMIT,
  CONE_HEIGHT_LIMIT,
  FULL_AREA,
  FLOOR_HALF_WIDTH,
  SPREAD_FACTOR,
  clamp01,
  fixed2,
  pileHeight,
  pileSandPoints,
  pileTopY,
  topSandPoints,
} from './geometry'

// [progress, upper sand, pile, pile top to four decimals]
const WORKED: Array<[number, string, string, number]> = [
  [1, '30.17,11.00 69.83,11.00 50,70.5', '', 129],
  [0.99, '30.27,11.30 69.73,11.30 50,70.5', '50.00,126.39 45.48,129.00 54.52,129.00', 126.3898],
  [0.99669, '30.20,11.10 69.80,11.10 50,70.5', '50.00,127.50 47.40,129.00 52.60,129.00', 127.4983],
  [0.9967, '30.20,11.10 69.80,11.10 50,70.5', '', 127.5005],
  [0.9, '31.18,14.05 68.82,14.05 50,70.5', '50.00,120.75 35.70,129.00 64.30,129.00', 120.7458],
  [
    0.8,
    '32.26,17.28 67.74,17.28 50,70.5',
    '50.00,117.32 30.26,128.72 30.17,129.00 69.83,129.00 69.74,128.72',
    117.3241,
  ],
  [
    0.5625,
    '35.13,25.88 64.88,25.88 50,70.5',
    '50.00,109.60 33.45,119.16 30.17,129.00 69.83,129.00 66.55,119.16',
    109.6017,
  ],
  [
    0.5,
    '35.98,28.43 64.02,28.43 50,70.5',
    '50.00,107.31 34.39,116.32 30.17,129.00 69.83,129.00 65.61,116.32',
    107.3083,
  ],
  [0.0625, '45.04,55.63 54.96,55.63 50,70.5', '50.00,82.87 44.48,86.05 30.17,129.00 69.83,129.00 55.52,86.05', 82.8672],
  [0.0031, '48.90,67.19 51.10,67.19 50,70.5', '50.00,72.48 48.77,73.19 30.17,129.00 69.83,129.00 51.23,73.19', 72.477],
  [0.003, '', '50.00,72.43 48.79,73.13 30.17,129.00 69.83,129.00 51.21,73.13', 72.4286],
  [0, '', '50.00,69.50 50.00,69.50 30.17,129.00 69.83,129.00 50.00,69.50', 69.5],
]

function points(text: string): Array<[number, number]> {
  return text.split(' ').map((p) => p.split(',').map(Number) as [number, number])
}

/** Shoelace area of a point list. */
function area(text: string): number {
  if (text === '') return 0
  const pts = points(text)
  let twice = 0
  for (let i = 0; i < pts.length; i++) {
    const [x1, y1] = pts[i]
    const [x2, y2] = pts[(i + 1) % pts.length]
    twice += x1 * y2 - x2 * y1
  }
  return Math.abs(twice) / 2
}

describe('sand geometry', () => {
  it.each(WORKED)('progress %s gives the worked upper sand, pile and pile top', (progress, upper, pile, top) => {
    expect(topSandPoints(progress)).toBe(upper)
    expect(pileSandPoints(progress)).toBe(pile)
    expect(pileTopY(progress)).toBeCloseTo(top, 4)
    expect(pileTopY(progress)).toBe(129 - pileHeight(progress))
  })

  it('keeps the full pile top unrounded and the exact stream landing height at 0.5', () => {
    expect(pileTopY(0)).toBeGreaterThan(69.5)
    expect(pileTopY(0)).toBeCloseTo(69.5000006, 7)
    expect(String(pileTopY(0.5))).toBe('107.30825683520604')
    expect(pileHeight(0.9967)).toBeCloseTo(1.49945, 5)
  })

  it.each([
    [-0.5, 0],
    [1.5, 1],
    [Number.MAX_VALUE, 1],
  ])('treats out-of-range progress %s as %s', (progress, same) => {
    expect(topSandPoints(progress)).toBe(topSandPoints(same))
    expect(pileSandPoints(progress)).toBe(pileSandPoints(same))
    expect(pileTopY(progress)).toBe(pileTopY(same))
  })

  it.each([NaN, Infinity, -Infinity, undefined as unknown as number, '0.5' as unknown as number])(
    'draws nothing for a progress that is not a finite number (%s)',
    (progress) => {
      expect(topSandPoints(progress)).toBe('')
      expect(pileSandPoints(progress)).toBe('')
      expect(pileTopY(progress)).toBe(129)
    },
  )

  it.each([
    [35.125, '35.13'],
    [64.875, '64.88'],
    // The double nearest 30.005 lies just below it: the exact value rounds down,
    // where scaling by 100 first would round up.
    [30.005, '30.00'],
    [30.025, '30.02'],
    [129, '129.00'],
  ])('writes %s with two decimals as %s', (v, text) => {
    expect(fixed2(v)).toBe(text)
  })

  it('clamps to 0..1', () => {
    expect([clamp01(-2), clamp01(0.25), clamp01(7)]).toEqual([0, 0.25, 1])
  })

  it('conserves the sand: the two shapes hold progress and 1 - progress of the full area', () => {
    expect(FULL_AREA).toBeCloseTo(1180.083, 3)
    // The texts carry two decimals and the floor corners sit 0.0033 outside
    // the exact floor, so a text's area may be off by a few tenths; a wrong
    // formula is off by whole units.
    const near = (a: number, b: number) => expect(Math.abs(a - b)).toBeLessThan(0.6)
    near(area(topSandPoints(0.5)), 590.0417)
    near(area(pileSandPoints(0.5)), 590.0417)
    near(area(pileSandPoints(0.99)), 11.80083)
    near(area(pileSandPoints(0.003)), 1176.543)
    // Both regimes across the whole range.
    for (let i = 0; i <= 200; i++) {
      const t = i / 200
      const pile = pileSandPoints(t)
      if (pile !== '') near(area(pile), (1 - t) * FULL_AREA)
      const upper = topSandPoints(t)
      if (upper !== '') near(area(upper), t * FULL_AREA)
    }
  })

  it('joins the cone and the spread regime without a jump', () => {
    const boundary = 1 - 1 / (3 * Math.sqrt(3))
    expect((1 - boundary) * FULL_AREA).toBeCloseTo(CONE_AREA_LIMIT, 9)
    expect(pileHeight(boundary)).toBeCloseTo(CONE_HEIGHT_LIMIT, 9)
    expect(pileHeight(boundary - 1e-9)).toBeCloseTo(CONE_HEIGHT_LIMIT, 6)
    expect(pileHeight(boundary + 1e-9)).toBeCloseTo(CONE_HEIGHT_LIMIT, 6)
    expect(SPREAD_FACTOR).toBeCloseTo(1 / (3 - 1 / Math.sqrt(3)), 12)
    // The cone's foot meets the floor corners: both outlines are the same shape.
    const cone = points(pileSandPoints(boundary + 1e-12))
    const spread = points(pileSandPoints(boundary - 1e-12))
    expect(cone[1][0]).toBeCloseTo(50 - FLOOR_HALF_WIDTH, 2)
    expect(spread[1]).toEqual(spread[2])
    expect(spread[0]).toEqual(cone[0])
  })

  it('keeps the pile below the grains start line while upper sand is left', () => {
    for (const t of [0.0031, 0.01, 0.1, 0.5, 1]) expect(pileTopY(t)).toBeGreaterThan(72.4286)
    expect(pileHeight(0)).toBeCloseTo(59.5, 5)
  })
})
