import { describe, expect, it } from 'vitest'
import { clampMinutes, formatClock, progressRatio, remainingUntil, spokenClock } from './time'

describe('time: clampMinutes', () => {
  it.each([
    [0, 1],
    [0.4, 1],
    [0.5, 1],
    [1, 1],
    [1.5, 2],
    [2.5, 3],
    [2.4, 2],
    [-7, 1],
    [-2.5, 1],
    [25, 25],
    [180, 180],
    [180.4, 180],
    [180.5, 180],
    [181, 180],
    [240, 180],
  ])('%s -> %s', (input, expected) => {
    expect(clampMinutes(input)).toBe(expected)
  })

  it.each([NaN, Infinity, -Infinity, undefined, null, '30', true, {}])('%s is not a number: 25', (input) => {
    expect(clampMinutes(input)).toBe(25)
  })
})

describe('time: formatClock', () => {
  it.each([
    [0, '00:00'],
    [1, '00:01'],
    [999, '00:01'],
    [1000, '00:01'],
    [1001, '00:02'],
    [59001, '01:00'],
    [60000, '01:00'],
    [61000, '01:01'],
    [1489600, '24:50'],
    [1500000, '25:00'],
    [3599999, '60:00'],
    [3600000, '60:00'],
    [10800000, '180:00'],
    [-1, '00:00'],
    [-61000, '00:00'],
    [NaN, '00:00'],
  ])('%s ms -> %s', (ms, text) => {
    expect(formatClock(ms)).toBe(text)
  })
})

describe('time: spokenClock', () => {
  // The words a screen reader gives must name the seconds the clock shows.
  it.each([
    [1489600, '剩余 24 分 50 秒'],
    [1500000, '剩余 25 分 0 秒'],
    [59001, '剩余 1 分 0 秒'],
    [999, '剩余 0 分 1 秒'],
    [10800000, '剩余 180 分 0 秒'],
    [-1, '剩余 0 分 0 秒'],
    [NaN, '剩余 0 分 0 秒'],
  ])('%s ms -> %s', (ms, words) => {
    expect(spokenClock(ms)).toBe(words)
  })
})

describe('time: remainingUntil', () => {
  it.each([
    [10_000, 4_000, 6_000],
    [10_000, 10_000, 0],
    [10_000, 10_001, 0],
    [1_700_000_000_000, 1_699_999_999_999, 1],
  ])('end %s, now %s -> %s', (end, now, left) => {
    expect(remainingUntil(end, now)).toBe(left)
  })
})

describe('time: progressRatio', () => {
  it.each([
    [5, 0, 0],
    [5, -10, 0],
    [5, 10, 0.5],
    [10, 10, 1],
    [15, 10, 1],
    [0, 10, 0],
    [-1, 10, 0],
    [NaN, 10, 0],
    [5, NaN, 0],
    [Infinity, 10, 0],
    [5, Infinity, 0],
  ])('(%s, %s) -> %s', (remaining, total, ratio) => {
    expect(progressRatio(remaining, total)).toBe(ratio)
  })
})
