// The theme list and how a theme reaches the page. The colours themselves
// live in styles/themes.css, keyed on the root element's data-theme attribute.

export const THEMES = [
  { id: 'violet-night', name: '紫罗兰夜' },
  { id: 'molten-dusk', name: '熔金暮色' },
] as const

export type ThemeId = (typeof THEMES)[number]['id']

export const DEFAULT_THEME: ThemeId = 'violet-night'

/** The id itself when it names a theme exactly (case counts), else the default. */
export function normalizeTheme(id: unknown): ThemeId {
  return THEMES.find((theme) => theme.id === id)?.id ?? DEFAULT_THEME
}

/** Recolours the whole page at once; the attribute is the only place outside
 *  the settings store where the theme lives. */
export function applyTheme(id: unknown): void {
  document.documentElement.setAttribute('data-theme', normalizeTheme(id))
}
