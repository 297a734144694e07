"""What the end-to-end test reads off the page, in one place.

These readings follow the placeholder root view (frontend/src/App.vue): a
face (drag region, y 0-186) coloured by the loaded theme, three rows of
twelve bit cells on it (host ticks, loaded duration, clicks on the face),
a transparent gap (y 186-196), and a no-drag bar (y 196-256) holding the
quit button (left half) and a plain area (right half) that asks for a
notification when clicked. When the real widget replaces the placeholder,
re-point these readings; the desktop harness does not change.
"""

from __future__ import annotations

from desktop import Geometry, Image, close_to

FACE_COLOURS = {
    "violet-night": (122, 92, 190),
    "molten-dusk": (255, 158, 74),
    "not loaded": (90, 90, 90),
}

# Page coordinates (CSS pixels, device scale 1) of places to press.
FACE_POINT = (150, 160)      # on the face, clear of the bit rows and the label
QUIT_POINT = (45, 226)       # the quit button
STILL_POINT = (135, 226)     # the plain no-drag area
GAP_POINT = (90, 191)        # transparent: the desktop shows through

_ROWS = {"ticks": 0, "duration": 1, "clicks": 2}


def screen_point(window: Geometry, point: tuple[int, int]) -> tuple[int, int]:
    return window.x + point[0], window.y + point[1]


def face_theme(image: Image, window: Geometry) -> str | None:
    colour = image.pixel(*screen_point(window, (175, 5)))
    for theme, expected in FACE_COLOURS.items():
        if close_to(colour, expected):
            return theme
    return None


def counter(image: Image, window: Geometry, name: str) -> int | None:
    """A bit row's value, or None when a cell is neither white nor black."""
    row = _ROWS[name]
    value = 0
    for i in range(12):
        r, g, b = image.pixel(window.x + 15 * i + 7, window.y + 20 + 30 * row + 7)
        if min(r, g, b) >= 200:
            bit = 1
        elif max(r, g, b) <= 50:
            bit = 0
        else:
            return None
        value = value * 2 + bit
    return value


def gap_colour(image: Image, window: Geometry) -> tuple[int, int, int]:
    return image.pixel(*screen_point(window, GAP_POINT))
