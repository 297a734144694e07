"""The widget by keyboard alone, in the real window: every step is key
presses (xdotool), and after each the settings file and what the window
shows are checked."""

from __future__ import annotations

import time
import unittest

import page_probe as page
from desktop import wait_until
from window_case import SLOW, WindowCase


class KeyboardTest(WindowCase):
    def test_start_pause_duration_menu_pin_settings_switch_theme_close_by_keys(self):
        program = self.start({"durationMinutes": 25, "alwaysOnTop": True, "theme": "violet-night"})
        self.loaded(program)
        program.activate()
        written = program.settings()

        def saved(check, what: str) -> dict:
            found = wait_until(lambda: (s := program.settings()) is not None and check(s) and s, 5 * SLOW)
            self.assertTrue(found, f"{what}: the settings file says {program.settings()}")
            return found

        def unchanged(what: str) -> None:
            self.assertEqual(program.settings(), written, f"{what} wrote the settings file")

        def stands_still() -> bool:
            # A running clock changes within any 1.5 s; a few tries leave the
            # key time to land on a loaded machine before the clock must hold.
            for _ in range(3):
                before = page.clock_pixels(self.desk.screenshot(), program.geometry())
                time.sleep(1.5)
                if page.clock_pixels(self.desk.screenshot(), program.geometry()) == before:
                    return True
            return False

        # Start and pause: Tab reaches the glass first; Space presses it.
        self.desk.key("Tab")
        self.desk.key("space")
        self.assertTrue(self.clock_moves(program), "Space on the glass did not start the countdown")
        self.desk.screenshot("keys-running")
        self.desk.key("space")
        self.assertTrue(stands_still(), "Space on the glass did not pause the countdown")
        unchanged("starting and pausing")

        # A duration: Tab to the clock, Enter opens the editor, digits, Enter.
        self.desk.key("Tab")
        self.open_editor_by(lambda: self.desk.key("Return"), program)
        self.desk.key("1")
        self.desk.key("0")
        self.desk.key("Return")
        written = saved(lambda s: s.get("durationMinutes") == 10, "the new duration")
        self.assertTrue(stands_still(), "the new duration did not leave the countdown idle")

        # The menu by Shift+F10; Down and Enter toggle pinning.
        self.desk.key("shift+F10")
        self.assertTrue(self.shows(program, page.menu_open), "Shift+F10 did not open the menu")
        self.desk.screenshot("keys-menu")
        unchanged("opening the menu")
        self.desk.key("Down")
        self.desk.key("Return")
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_ABOVE" not in program.states(), 5 * SLOW),
                        "the pin item did not unpin the window")
        written = saved(lambda s: s.get("alwaysOnTop") is False, "unpinning")
        self.assertFalse(page.menu_open(self.desk.screenshot(), program.geometry()), "the menu stayed open")

        # The settings panel by the Menu key: the focus lands on the first
        # switch, Space flips it, Tab reaches the themes and Down picks the next.
        self.desk.key("Menu")
        self.assertTrue(self.shows(program, page.menu_open), "the Menu key did not open the menu")
        self.desk.key("Down")
        self.desk.key("Down")
        self.desk.key("Return")
        self.assertEqual(self.shows(program, page.panel_theme), "violet-night", "the settings panel did not show")
        unchanged("opening the panel")
        self.desk.key("space")
        written = saved(lambda s: s.get("reminders", {}).get("sound") is False, "the first switch")
        # From the sound's switch: its play mark, the other four switches,
        # then the themes.
        for key in ("Tab",) * 6 + ("Down",):
            self.desk.key(key)
        written = saved(lambda s: s.get("theme") == "molten-dusk", "the theme")
        self.assertTrue(self.shows(program, lambda image, g: page.panel_theme(image, g) == "molten-dusk"),
                        "the panel was not recoloured")
        self.desk.screenshot("keys-panel")

        # Escape closes the panel like "完成"; the focus is back on the glass.
        self.desk.key("Escape")
        self.assertEqual(self.shows(program, page.face_theme), "molten-dusk", "Escape did not close the panel")
        unchanged("closing the panel")
        self.desk.key("space")
        self.assertTrue(self.clock_moves(program), "after the panel the glass did not have the focus")
        self.assertEqual(program.settings(), written)
        self.assertEqual((written["durationMinutes"], written["alwaysOnTop"], written["theme"], written["reminders"]["sound"]),
                         (10, False, "molten-dusk", False))

    def open_editor_by(self, act, program) -> None:
        # The clock's focus mark is drawn first, so that only the editor
        # changes the clock's pixels afterwards.
        time.sleep(0.3 * SLOW)
        before = page.clock_pixels(self.desk.screenshot(), program.geometry())
        act()
        self.assertTrue(self.shows(program, lambda image, g: page.clock_pixels(image, g) != before),
                        "Enter on the clock did not open the editor")


if __name__ == "__main__":
    unittest.main()
