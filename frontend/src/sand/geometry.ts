// Sand geometry of the glass figure. Coordinates are view-box units
// (100 x 136, y grows downward); the glass is symmetric about x = 50 and about
// the neck line y = 70. The sand is a conserved area: the upper chamber holds
// progress x FULL_AREA, the pile holds the rest.

/** The glass outline as path data; the walls run 1 across for 3 up or down. */
export const GLASS_OUTLINE_PATH = 'M26,8 H74 L53.33,70 L74,132 H26 L46.67,70 Z'

// Evaluated in this order as 64-bit floats: the worked values depend on it.
export const NECK_APEX_Y = 70.5
export const SAND_DEPTH = 59.5
export const FULL_AREA = (SAND_DEPTH * SAND_DEPTH) / 3
export const FLOOR_Y = 129
export const FLOOR_HALF_WIDTH = SAND_DEPTH / 3
export const SQRT3 = Math.sqrt(3)
export const CONE_HEIGHT_LIMIT = FLOOR_HALF_WIDTH / SQRT3
export const CONE_AREA_LIMIT = (FLOOR_HALF_WIDTH * FLOOR_HALF_WIDTH) / SQRT3
export const SPREAD_FACTOR = SQRT3 / (3 * SQRT3 - 1)

/** Below this ratio the upper chamber counts as empty. */
const TOP_SAND_MIN_PROGRESS = 0.003
/** A pile lower than this is not drawn: it would be a sliver under the stroke. */
const PILE_MIN_HEIGHT = 1.5

// Parts of the point lists that are always written the same way.
const TIP_TEXT = '50,70.5'
const APEX_X_TEXT = '50.00'
const FLOOR_Y_TEXT = '129.00'
const LEFT_FLOOR_TEXT = `30.17,${FLOOR_Y_TEXT}`
const RIGHT_FLOOR_TEXT = `69.83,${FLOOR_Y_TEXT}`

export function clamp01(v: number): number {
  return Math.min(1, Math.max(0, v))
}

/**
 * A coordinate with two decimals. toFixed rounds the double's exact decimal
 * value and takes the larger hundredth on a tie, which is the rule the point
 * lists follow; scaling by 100 first would move some ties (x.xx5) either way.
 */
export function fixed2(v: number): string {
  return v.toFixed(2)
}

function point(x: number, y: number): string {
  return `${fixed2(x)},${fixed2(y)}`
}

/** The upper sand: a triangle on its tip in the neck, or '' when none is left. */
export function topSandPoints(progress: number): string {
  if (!Number.isFinite(progress)) return ''
  const t = clamp01(progress)
  if (t <= TOP_SAND_MIN_PROGRESS) return ''
  const h = Math.sqrt(3 * t * FULL_AREA)
  const w = h / 3
  const top = NECK_APEX_Y - h
  return `${point(50 - w, top)} ${point(50 + w, top)} ${TIP_TEXT}`
}

function pileArea(t: number): number {
  return (1 - t) * FULL_AREA
}

/** Height of the pile above the floor, 0 to SAND_DEPTH. */
export function pileHeight(progress: number): number {
  const t = Number.isFinite(progress) ? clamp01(progress) : 1
  const area = pileArea(t)
  if (area <= CONE_AREA_LIMIT) return Math.sqrt(area / SQRT3)
  const q = FLOOR_HALF_WIDTH * FLOOR_HALF_WIDTH - SPREAD_FACTOR * (area - CONE_AREA_LIMIT)
  return CONE_HEIGHT_LIMIT + (FLOOR_HALF_WIDTH - Math.sqrt(Math.max(0, q))) / SPREAD_FACTOR
}

/** y of the pile's top, where falling grains land. */
export function pileTopY(progress: number): number {
  return FLOOR_Y - pileHeight(progress)
}

/**
 * The pile: a 30-degree cone while its foot fits on the floor, then a shape
 * that fills the floor, rises along the walls to two shoulders and from there
 * as a cone to the apex. '' while it is too low to draw.
 */
export function pileSandPoints(progress: number): string {
  if (!Number.isFinite(progress)) return ''
  const t = clamp01(progress)
  const h = pileHeight(t)
  if (h < PILE_MIN_HEIGHT) return ''
  const apex = `${APEX_X_TEXT},${fixed2(FLOOR_Y - h)}`
  if (pileArea(t) <= CONE_AREA_LIMIT) {
    const d = SQRT3 * h
    return `${apex} ${fixed2(50 - d)},${FLOOR_Y_TEXT} ${fixed2(50 + d)},${FLOOR_Y_TEXT}`
  }
  const i = h - CONE_HEIGHT_LIMIT
  const r = (3 * SQRT3 * i) / (3 * SQRT3 - 1)
  const o = Math.max(0, FLOOR_HALF_WIDTH - r / 3)
  const shoulderY = FLOOR_Y - r
  return `${apex} ${point(50 - o, shoulderY)} ${LEFT_FLOOR_TEXT} ${RIGHT_FLOOR_TEXT} ${point(50 + o, shoulderY)}`
}
