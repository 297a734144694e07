"""The real program in a real window: shape, page, settings, events, drag,
close and restart. Readings of the page go through page_probe."""

from __future__ import annotations

import configparser
import os
import re
import signal
import subprocess
import time
import unittest
from pathlib import Path

import page_probe as page
from desktop import ROOT_TILE, close_to, wait_until
from window_case import PROGRAM, SLOW, WindowCase

DESKTOP_ENTRY = Path(os.environ.get("VANTREL_DESKTOP_ENTRY", Path(__file__).parents[2] / "resources" / "vantrel.desktop"))


def desktop_entry(path: Path) -> dict[str, str]:
    """The [Desktop Entry] group's keys, localised ones included."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


class WindowTest(WindowCase):
    def test_first_start_shows_the_widget_pinned_and_translucent(self):
        program = self.start()
        geometry, image = self.loaded(program, "first-start")
        self.assertEqual((geometry.width, geometry.height), (180, 256))
        self.assertTrue(geometry.mapped)
        self.assertEqual(program.title(), "Vantrel")
        self.assertEqual(program.frame_extents(), (0, 0, 0, 0), "the window manager gave it a frame")
        self.assertIn("_NET_WM_STATE_ABOVE", program.states())
        # The page's pixels, not black: the glass in the default theme, and
        # the desktop beyond the widget's rounded corner.
        self.assertTrue(close_to(page.gap_colour(image, geometry), ROOT_TILE, 3),
                        f"the corner shows {page.gap_colour(image, geometry)}, not the desktop")
        # The software centre's screenshot (see the metainfo file).
        self.desk.screenshot("widget", region=geometry)
        # Docks and task bars find the window's desktop entry by its class,
        # and by its instance name as the entry's own id.
        entry = desktop_entry(DESKTOP_ENTRY)
        self.assertEqual(program.wm_class(), (DESKTOP_ENTRY.stem, entry["StartupWMClass"]))
        # Host events reach the page through the extension found beside the
        # program, in the build tree and installed alike.
        files = program.web_process_files() or set()
        self.assertTrue(any(Path(f).name == "vantrel-web-extension.so" for f in files),
                        "the page's web process has no vantrel-web-extension.so")

    def test_settings_file_reaches_the_page_and_keep_above(self):
        program = self.start({"durationMinutes": 37, "alwaysOnTop": False, "theme": "molten-dusk"})
        geometry, _ = self.loaded(program, "settings-file", theme="molten-dusk")
        self.assertNotIn("_NET_WM_STATE_ABOVE", program.states())
        # The editor opens on the loaded duration; Enter saves it back unchanged.
        self.open_editor(program)
        self.desk.key("Return")
        saved = wait_until(lambda: (program.settings() or {}).get("durationMinutes") == 37 and program.settings(),
                           5 * SLOW)
        self.assertTrue(saved, f"the page did not save the loaded duration: {program.settings()}")
        self.assertEqual((saved["alwaysOnTop"], saved["theme"]), (False, "molten-dusk"))

    def test_drag_moves_the_window_click_stays_a_click_and_restart_restores(self):
        program = self.start()
        before, _ = self.loaded(program)

        # A press and release in place is an ordinary click: it starts the countdown.
        self.press(program, page.GLASS_POINT)
        self.assertTrue(self.clock_moves(program), "the click on the glass did not start the countdown")
        self.assertEqual((program.geometry().x, program.geometry().y), (before.x, before.y))

        # Pressing the glass and moving drags the window along, without a
        # click: a click would pause the countdown.
        start = page.screen_point(before, page.GLASS_POINT)
        self.desk.drag(start, (start[0] - 230, start[1] - 150))
        def moved_away():
            now = program.geometry()
            return now if (now.x, now.y) != (before.x, before.y) else None

        moved = wait_until(moved_away, 5 * SLOW)
        self.assertIsNotNone(moved, "dragging the glass did not move the window")
        self.assertEqual((moved.x, moved.y), (before.x - 230, before.y - 150))
        self.desk.screenshot("after-drag")
        self.assertTrue(self.clock_moves(program), "the drag reached the page as a click")

        # The open menu is not a drag region.
        self.press(program, page.GLASS_POINT, button=3)
        self.assertTrue(self.shows(program, page.menu_open))
        still = page.screen_point(moved, page.MENU_BG_POINT)
        self.desk.drag(still, (still[0] + 60, still[1] + 60))
        # A move that should not happen has no moment to wait for: the window
        # manager would follow the drag's motions as they come, so a short
        # time after the release is where it would have shown.
        time.sleep(0.5)
        after = program.geometry()
        self.assertEqual((after.x, after.y), (moved.x, moved.y), "the menu moved the window")

        # Closing writes the place; the next start comes back there.
        self.close_and_wait(program)
        saved = program.settings()
        self.assertIsNotNone(saved, "no settings file after the close")
        self.assertEqual(saved.get("window"), {"x": moved.x, "y": moved.y})
        self.assertEqual(saved.get("durationMinutes"), 25)

        again = self.start(program.settings_path.read_text())
        restored, _ = self.loaded(again, "restarted")
        self.assertEqual((restored.x, restored.y), (moved.x, moved.y))

    def test_quit_from_the_menu_saves_like_a_close(self):
        program = self.start({"durationMinutes": 12, "window": {"x": 300, "y": 200}})
        geometry, _ = self.loaded(program)
        self.assertEqual((geometry.x, geometry.y), (300, 200))
        self.close_and_wait(program, how="page")
        saved = program.settings()
        self.assertEqual(saved.get("window"), {"x": 300, "y": 200})
        self.assertEqual(saved.get("durationMinutes"), 12)

    def test_saved_place_on_no_monitor_is_not_used(self):
        text = '{"durationMinutes": 20, "window": {"x": 4000, "y": 3000}}'
        program = self.start(text)
        geometry, _ = self.loaded(program, "unreachable-place")
        screen_w, screen_h = (int(n) for n in self.desk.size.split("x"))
        self.assertTrue(0 <= geometry.x <= screen_w - 180 and 0 <= geometry.y <= screen_h - 256,
                        f"window at {geometry.x},{geometry.y} is off the {self.desk.size} screen")
        self.assertEqual(program.settings_path.read_text(), text, "restoring the place rewrote the file")

    def test_menu_settings_panel_and_back(self):
        program = self.start({"theme": "molten-dusk"})
        self.loaded(program, theme="molten-dusk")
        self.press(program, page.GLASS_POINT, button=3)
        self.assertTrue(self.shows(program, page.menu_open), "a right-click did not open the menu")
        self.desk.screenshot("menu-open")
        self.press(program, page.menu_point("设置"))
        self.assertEqual(self.shows(program, page.panel_theme), "molten-dusk", "the settings panel did not show")
        self.desk.screenshot("settings-panel")
        self.press(program, page.DONE_POINT)
        self.assertEqual(self.shows(program, page.face_theme), "molten-dusk", "完成 did not bring the widget back")
        image = self.desk.screenshot()
        self.assertFalse(page.menu_open(image, program.geometry()))

    def test_one_minute_set_in_the_editor_ends_with_the_notification_and_the_chime(self):
        # GStreamer's state log shows whether the page's audio output ever runs.
        program = self.start(extra_env={"GST_DEBUG": "GST_STATES:4", "GST_DEBUG_NO_COLOR": "1"})
        self.loaded(program)
        self.open_editor(program)
        self.desk.key("1")
        self.desk.key("Return")
        saved = wait_until(lambda: (program.settings() or {}).get("durationMinutes") == 1, 5 * SLOW)
        self.assertTrue(saved, f"the new duration was not saved: {program.settings()}")
        self.press(program, page.GLASS_POINT)
        self.assertTrue(self.clock_moves(program), "the click on the glass did not start the countdown")
        self.desk.screenshot("one-minute-running")
        seen = wait_until(lambda: [n for n in self.desk.notifications() if n["summary"] == "Vantrel"], 75 * SLOW, 0.5)
        self.assertTrue(seen, "no notification on the session bus after the countdown")
        self.assertEqual(seen[0]["body"], "专注时间结束，休息一下吧")
        # The chime starts a minute after the last user input: the web view
        # lets audio run without a gesture. (With no sound device GStreamer
        # plays into a silent sink, which runs all the same.)
        playing = re.compile(r"<audio-destination[^>]*> completed state change to PLAYING")
        self.assertTrue(wait_until(lambda: playing.search(program.stderr()), 5 * SLOW),
                        "the page's audio output never started")
        self.desk.screenshot("finished")


    def test_lost_page_comes_back_and_a_second_loss_soon_after_ends_with_an_error(self):
        program = self.start({"window": {"x": 400, "y": 150}})
        self.loaded(program)
        first = wait_until(program.web_process, 5 * SLOW)
        self.assertIsNotNone(first, "no web process found")
        os.kill(first, signal.SIGKILL)
        # A fresh page in a fresh web process, in the same window.
        second = wait_until(lambda: (p := program.web_process()) not in (None, first) and p, 10 * SLOW)
        self.assertTrue(second, "the page did not come back")
        geometry, _ = self.loaded(program, "page-back")
        self.assertEqual((geometry.x, geometry.y), (400, 150))
        # Lost again within moments: not a loop of reloads, but the
        # ordinary close and one "Error:" line with status 1.
        program.expected_status = 1
        os.kill(second, signal.SIGKILL)
        self.assertEqual(program.wait(15 * SLOW), 1)
        lines = program.stderr().splitlines()
        errors = [line for line in lines if " Error: " in line]
        self.assertEqual(len(errors), 1, lines)
        self.assertRegex(errors[0], r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Error: the page's web process crashed twice$")
        self.assertEqual((program.settings() or {}).get("window"), {"x": 400, "y": 150})


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_one_error_line_and_status_1(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_CONFIG_HOME"] = "/nonexistent-vantrel-e2e"
        result = subprocess.run([PROGRAM], env=env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Error: \S.*$")


if __name__ == "__main__":
    unittest.main()
