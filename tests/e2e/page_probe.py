"""What the end-to-end test reads off the page, in one place.

These readings follow the widget (frontend/src/components/Widget.vue) and the
settings panel at the window's 180 x 256 CSS pixels, device scale 1: the
glass figure (150 x 204) sits 8 pixels below the top and 15 from the left,
the clock text below it, the menu against the top right when open. Colours
are the theme roles seen through the translucent background over the
compositor's grey root tile.
"""

from __future__ import annotations

from desktop import Geometry, Image, close_to

# The glass outline's top edge, drawn in the theme's first frame colour.
OUTLINE_POINT = (90, 20)
OUTLINE_COLOURS = {
    "violet-night": (206, 118, 188),
    "molten-dusk": (255, 224, 138),
}

# Page coordinates (CSS pixels) of places to press.
GLASS_POINT = (90, 113)      # the glass's neck: the glass hit area, a drag region
CLOCK_POINT = (90, 229)      # the clock text (the digits box while editing)
MENU_BG_POINT = (160, 50)    # inside the open menu, right of the count line's text
MENU_X = 100                 # the menu entries' text column
MENU_ROWS = {"重置": 85, "置顶开/关": 112, "设置": 139, "退出": 166}  # below the count line
DONE_POINT = (90, 232)       # the settings panel's "完成"
HEAR_POINT = (143, 34)         # the play mark on the panel's "提示音" row
GAP_POINT = (2, 2)           # beyond the rounded corner: the desktop shows through

# The clock text's box: white-ish digits on the dark face.
_CLOCK_BOX = (20, 214, 160, 244)
_QUIT_RED = (224, 108, 117)
_DONE_LEFT = ((20, 232), {"violet-night": (196, 131, 220), "molten-dusk": (255, 160, 75)})


def screen_point(window: Geometry, point: tuple[int, int]) -> tuple[int, int]:
    return window.x + point[0], window.y + point[1]


def _pixel(image: Image, window: Geometry, point: tuple[int, int]) -> tuple[int, int, int]:
    return image.pixel(*screen_point(window, point))


def face_theme(image: Image, window: Geometry) -> str | None:
    """The theme the glass is drawn in, or None when no glass shows."""
    colour = _pixel(image, window, OUTLINE_POINT)
    for theme, expected in OUTLINE_COLOURS.items():
        if close_to(colour, expected, 20):
            return theme
    return None


def clock_pixels(image: Image, window: Geometry) -> bytes:
    """The clock text's box, for telling whether the text changed."""
    x0, y0, x1, y1 = _CLOCK_BOX
    return bytes(c for y in range(y0, y1) for x in range(x0, x1) for c in _pixel(image, window, (x, y)))


def clock_drawn(image: Image, window: Geometry) -> bool:
    """Some bright text in the clock's box."""
    x0, y0, x1, y1 = _CLOCK_BOX
    return any(min(_pixel(image, window, (x, y))) >= 200 for y in range(y0, y1, 2) for x in range(x0, x1, 2))


def menu_open(image: Image, window: Geometry) -> bool:
    """The menu shows: its quit entry's red text appears in its row.

    Only the text's own columns are looked at: at the quit row's height the
    glass's outline, on either side of them, passes through a pink close to
    that red."""
    y = MENU_ROWS["退出"]
    return any(close_to(_pixel(image, window, (x, y + dy)), _QUIT_RED, 40)
               for x in range(76, 106) for dy in (-3, 0, 3))


def menu_point(entry: str) -> tuple[int, int]:
    return MENU_X, MENU_ROWS[entry]


def panel_theme(image: Image, window: Geometry) -> str | None:
    """The theme of the settings panel's "完成" button, or None when no panel shows."""
    point, colours = _DONE_LEFT
    colour = _pixel(image, window, point)
    for theme, expected in colours.items():
        if close_to(colour, expected, 30):
            return theme
    return None


def gap_colour(image: Image, window: Geometry) -> tuple[int, int, int]:
    return _pixel(image, window, GAP_POINT)


# ---- the rhythm ----
# During a break the clock and its label take the theme's calm colour; the
# label stands right of the clock.
CALM_COLOURS = {
    "violet-night": (159, 183, 238),
    "molten-dusk": (169, 211, 176),
}
_BREAK_LABEL_BOX = (128, 220, 178, 246)
# The menu's first line, today's count, above the entries.
_MENU_COUNT_BOX = (76, 46, 166, 64)


def _calm_pixels(image: Image, window: Geometry, box: tuple[int, int, int, int], theme: str, tolerance: int) -> int:
    x0, y0, x1, y1 = box
    calm = CALM_COLOURS[theme]
    return sum(1 for y in range(y0, y1) for x in range(x0, x1)
               if close_to(_pixel(image, window, (x, y)), calm, tolerance))


def break_label_shown(image: Image, window: Geometry, theme: str) -> bool:
    """The break's label shows beside the clock in the calm colour (its
    small strokes are mostly edge pixels, hence the wider tolerance)."""
    return _calm_pixels(image, window, _BREAK_LABEL_BOX, theme, 48) >= 12


def clock_calm(image: Image, window: Geometry, theme: str) -> bool:
    """The clock's digits are drawn in the calm colour."""
    return _calm_pixels(image, window, _CLOCK_BOX, theme, 28) >= 20


def menu_count_pixels(image: Image, window: Geometry) -> list[tuple[int, int, int]]:
    x0, y0, x1, y1 = _MENU_COUNT_BOX
    return [_pixel(image, window, (x, y)) for y in range(y0, y1) for x in range(x0, x1)]


def pixels_apart(a: list[tuple[int, int, int]], b: list[tuple[int, int, int]]) -> int:
    """How many pixels of two readings of one box differ visibly."""
    return sum(1 for p, q in zip(a, b) if not close_to(p, q, 24))
