"""Drawing without compositing shows the same card as compositing.

Two copies of the program run side by side on one desktop, one forced to
composite, one forced onto the cheaper road (VANTREL_COMPOSITING), and go
through the same states: idle, running, menu, settings panel, and the end of
a one-minute countdown with its flash and, restarting by itself, the flip.
In each state the card's pixels beside the glass (where the page repaints,
but nothing moves) must match between the two over a light and a dark
wallpaper. Where WebKit blends each update onto the old pixels, alpha piles
up there and the translucent card turns opaque, which a light wallpaper
shows at once.
"""

from __future__ import annotations

import subprocess
import time
import unittest

import page_probe as page
from desktop import Geometry, Program, close_to, wait_until
from window_case import SHOTS, SLOW, WindowCase
from xlib import Pixels, Screen

WALLPAPERS = {"light": (236, 234, 228), "dark": (28, 30, 36)}
# Page rectangles (x0, y0, x1, y1) of card beside the glass figure and beside
# the clock's digits, clear of the border (which the flash animates).
BESIDE_GLASS = [(6, 12, 48, 210), (132, 12, 174, 210)]
BESIDE_CLOCK = [(6, 216, 40, 248), (140, 216, 174, 248)]
# The left border, which the flash turns to the theme's accent colour.
FLASH_POINT = (0, 128)
# Levels per channel: the two roads round differently by a level or two.
TOLERANCE = 4
# Composited drawing maps GL ES into the web process; the other road does not.
GL_LIBRARY = "libGLESv2"


def differences(pixels: Pixels, a: Geometry, b: Geometry, rects) -> tuple[int, int, tuple]:
    """How many pixels of rects differ by more than TOLERANCE between the two
    windows, the largest difference, and where it is (page point)."""
    count, worst, where = 0, 0, ()
    for x0, y0, x1, y1 in rects:
        for y in range(y0, y1):
            for x in range(x0, x1):
                pa = pixels.rgb(a.x - pixels.x + x, a.y - pixels.y + y)
                pb = pixels.rgb(b.x - pixels.x + x, b.y - pixels.y + y)
                diff = max(abs(u - v) for u, v in zip(pa, pb))
                if diff > TOLERANCE:
                    count += 1
                if diff > worst:
                    worst, where = diff, (x, y, pa, pb)
    return count, worst, where


class DrawingRoadTest(WindowCase):
    def setUp(self):
        super().setUp()
        # Grabs through Xlib: quick enough to catch the flip's 0.6 s.
        self.screen = Screen(self.desk.display)
        self.addCleanup(self.screen.close)
        self.wallpaper = ""
        self.captures: list[tuple[str, Pixels]] = []
        self.places: list[Geometry] = []  # the windows' places, which stay put
        self.pointer_away = False

    def tearDown(self):
        super().tearDown()
        # Both roads side by side, for every state on both wallpapers.
        if SHOTS:
            SHOTS.mkdir(parents=True, exist_ok=True)
            for name, pixels in self.captures:
                subprocess.run(["convert", "-size", f"{pixels.stride // 4}x{pixels.height}", "-depth", "8", "bgra:-",
                                "-alpha", "off", "-crop", f"{pixels.width}x{pixels.height}+0+0", "+repage",
                                str(SHOTS / f"{name}.png")], input=pixels.data, check=True, timeout=20)

    def start_on_road(self, x: int, compositing: str) -> Program:
        settings = {"durationMinutes": 1, "window": {"x": x, "y": 150},
                    "reminders": {"sound": False, "windowFlash": True, "notification": False, "autoLoop": True}}
        return self.start(settings, {"VANTREL_COMPOSITING": compositing})

    def on_both(self, point, button: int = 1, reading=None) -> None:
        self.pointer_away = False
        for place in self.places:
            self.desk.pointer_move(*page.screen_point(place, point))
            self.desk.x("xdotool", "click", str(button))
        for program in self.programs:
            if reading:
                self.assertTrue(wait_until(lambda: reading(self.desk.screenshot(), program.geometry()), 5 * SLOW, 0.1),
                                f"{reading.__name__} did not show")

    def same_card(self, state: str, rects, wallpapers=tuple(WALLPAPERS)) -> None:
        composited, direct = self.places
        if not self.pointer_away:
            # The pointer was last over one copy only: no hover on either.
            self.desk.pointer_move(5, 5)
            self.pointer_away = True
        for name in wallpapers:
            if name != self.wallpaper:
                self.desk.set_wallpaper(WALLPAPERS[name], wait=False)
                shown = wait_until(lambda: close_to(self.screen.grab(0, 0, 1, 1).rgb(0, 0), WALLPAPERS[name], 2),
                                   5 * SLOW, 0.01)
                self.assertTrue(shown, f"the {name} wallpaper did not show")
                self.wallpaper = name
            pixels = self.screen.grab(composited.x, composited.y, direct.x + direct.width - composited.x, direct.height)
            self.captures.append((f"road-{state}-{name}", pixels))
            count, worst, where = differences(pixels, composited, direct, rects)
            self.assertEqual(count, 0, f"{state} over the {name} wallpaper: {count} pixels differ, "
                                       f"at most by {worst} (page point, composited, direct: {where})")

    def test_the_cheaper_road_draws_the_card_as_compositing_does(self):
        self.desk.set_wallpaper(WALLPAPERS["light"])
        self.wallpaper = "light"
        composited = self.start_on_road(100, "1")
        direct = self.start_on_road(320, "0")
        for program in self.programs:
            shown = wait_until(lambda: page.clock_drawn(self.desk.screenshot(), program.geometry()), 20 * SLOW, 0.2)
            self.assertTrue(shown, "the widget never showed")
        self.places = [p.geometry() for p in self.programs]
        # Each copy is on the road it was sent: otherwise the comparison
        # below would compare compositing with itself.
        self.assertTrue(any(GL_LIBRARY in f for f in composited.web_process_files() or ()))
        self.assertFalse(any(GL_LIBRARY in f for f in direct.web_process_files() or ()))
        everywhere = BESIDE_GLASS + BESIDE_CLOCK
        self.same_card("idle", everywhere)

        self.on_both(page.GLASS_POINT)
        time.sleep(2.0)
        self.same_card("running", everywhere)
        self.on_both(page.GLASS_POINT, button=3, reading=page.menu_open)
        self.same_card("menu", everywhere)
        self.on_both(page.menu_point("设置"), reading=page.panel_theme)
        self.same_card("settings", everywhere)
        self.on_both(page.DONE_POINT, reading=page.face_theme)

        # The minute ends: the border starts to flash and the countdown
        # restarts with the flip, whose turning figure sweeps beside the
        # glass but not beside the clock.
        self.same_card("running-again", everywhere, ("light",))
        points = [page.screen_point(place, FLASH_POINT) for place in self.places]
        borders = [self.screen.grab(*point, 1, 1).rgb(0, 0) for point in points]

        def all_flashing() -> bool:
            now = [self.screen.grab(*point, 1, 1).rgb(0, 0) for point in points]
            return all(max(abs(u - v) for u, v in zip(a, b)) > 30 for a, b in zip(borders, now))

        # The two copies were started a moment apart: both must have ended.
        flashing = wait_until(all_flashing, 75 * SLOW, 0.01)
        finished = time.monotonic()
        self.assertTrue(flashing, "the border did not flash at the end of the minute")
        time.sleep(0.2)  # into the turn
        self.same_card("flip", BESIDE_CLOCK, ("light",))
        time.sleep(max(0.0, finished + 0.8 - time.monotonic()))
        self.same_card("flash", everywhere, ("light", "dark"))
        time.sleep(max(0.0, finished + 3.5 - time.monotonic()))
        self.same_card("restarted", everywhere)


if __name__ == "__main__":
    unittest.main()
