"""The real program in a real window: shape, page, settings, events, drag,
close and restart. Readings of the page go through page_probe."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import time
import unittest
from pathlib import Path

import page_probe as page
from desktop import ROOT_TILE, Desktop, Program, close_to, wait_until

PROGRAM = os.environ.get("VANTREL_PROGRAM", "")
SHOTS = Path(os.environ["VANTREL_SHOTS"]) if os.environ.get("VANTREL_SHOTS") else None
# Under AddressSanitizer everything is slower; so are shared machines.
SLOW = 3.0 if os.environ.get("VANTREL_E2E_SLOW") else 1.0

DEFAULT_WIDGET = {"width": 180, "height": 256}


class WindowTest(unittest.TestCase):
    desk: Desktop

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(SHOTS).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def setUp(self):
        self.programs: list[Program] = []

    def tearDown(self):
        # Every run ends the way a session's end ends it (SIGTERM takes the
        # ordinary close path) and must end cleanly: status 0, and nothing
        # from the sanitizers when the program was built with them.
        for program in self.programs:
            if program.process.poll() is None:
                program.process.terminate()
                try:
                    program.process.wait(20 * SLOW)
                except subprocess.TimeoutExpired:
                    program.stop()
                    self.fail("the program did not end on SIGTERM")
            self.assertEqual(program.process.returncode, program.expected_status, program.stderr()[-4000:])
            self.assertNotRegex(program.stderr(), r"(AddressSanitizer|LeakSanitizer|runtime error:)",
                                program.stderr()[-4000:])

    # ---- helpers ----
    def start(self, settings=None) -> Program:
        program = self.desk.launch(PROGRAM, settings)
        self.programs.append(program)
        program.find_window(timeout=20 * SLOW)
        return program

    def loaded(self, program: Program, shot: str | None = None):
        """Waits until the page shows the settings it loaded through the bridge;
        gives (geometry, screenshot)."""

        def ready():
            geometry = program.geometry()
            image = self.desk.screenshot()
            theme = page.face_theme(image, geometry)
            if theme in (None, "not loaded") or page.counter(image, geometry, "duration") in (None, 0):
                return None
            return geometry, image

        found = wait_until(ready, 20 * SLOW, 0.2)
        if shot:
            self.desk.screenshot(shot)
        self.assertIsNotNone(found, "the page never showed the loaded settings")
        return found

    def read(self, program: Program, name: str) -> int | None:
        return page.counter(self.desk.screenshot(), program.geometry(), name)

    def close_and_wait(self, program: Program, how: str = "window manager") -> None:
        if how == "window manager":
            program.close_by_window_manager()
        else:
            self.desk.click(*page.screen_point(program.geometry(), page.QUIT_POINT))
        self.assertEqual(program.wait(15 * SLOW), 0, program.stderr()[-4000:])
        self.assertEqual(program.stderr().count("Error:"), 0, program.stderr()[-4000:])

    # ---- scenarios ----
    def test_first_start_shows_the_widget_pinned_and_translucent(self):
        program = self.start()
        geometry, image = self.loaded(program, "first-start")
        self.assertEqual((geometry.width, geometry.height), (180, 256))
        self.assertTrue(geometry.mapped)
        self.assertEqual(program.title(), "Vantrel")
        self.assertEqual(program.frame_extents(), (0, 0, 0, 0), "the window manager gave it a frame")
        self.assertIn("_NET_WM_STATE_ABOVE", program.states())
        # The page's pixels, not black: the face in the default theme, and
        # the desktop through the page's transparent gap.
        self.assertEqual(page.face_theme(image, geometry), "violet-night")
        self.assertEqual(page.counter(image, geometry, "duration"), 25)
        self.assertTrue(close_to(page.gap_colour(image, geometry), ROOT_TILE, 3),
                        f"gap shows {page.gap_colour(image, geometry)}, not the desktop")

    def test_settings_file_reaches_the_page_and_keep_above(self):
        program = self.start({"durationMinutes": 37, "alwaysOnTop": False, "theme": "molten-dusk"})
        geometry, image = self.loaded(program, "settings-file")
        self.assertEqual(page.counter(image, geometry, "duration"), 37)
        self.assertEqual(page.face_theme(image, geometry), "molten-dusk")
        self.assertNotIn("_NET_WM_STATE_ABOVE", program.states())

    def test_tick_arrives_four_times_a_second(self):
        program = self.start()
        self.loaded(program)

        def timed_read():
            # The screen is captured somewhere inside the read; take the middle.
            before = time.monotonic()
            value = self.read(program, "ticks")
            return value, (before + time.monotonic()) / 2

        first, began = timed_read()
        time.sleep(4.0)
        last, ended = timed_read()
        elapsed = ended - began
        self.assertIsNotNone(first)
        self.assertIsNotNone(last)
        rate = (last - first) / elapsed
        print(f"\n  tick rate {rate:.2f}/s over {elapsed:.2f} s")
        self.assertGreaterEqual(rate, 3.2)
        self.assertLessEqual(rate, 4.8)

    def test_drag_moves_the_window_click_stays_a_click_and_restart_restores(self):
        program = self.start()
        before, _ = self.loaded(program)

        # A press and release in place is an ordinary click for the page.
        self.desk.click(*page.screen_point(before, page.FACE_POINT))
        self.assertTrue(wait_until(lambda: self.read(program, "clicks") == 1, 5 * SLOW), "the click was lost")
        self.assertEqual((program.geometry().x, program.geometry().y), (before.x, before.y))

        # Pressing the face and moving drags the window along, without a click.
        start = page.screen_point(before, page.FACE_POINT)
        self.desk.drag(start, (start[0] - 230, start[1] - 150))
        def moved_away():
            now = program.geometry()
            return now if (now.x, now.y) != (before.x, before.y) else None

        moved = wait_until(moved_away, 5 * SLOW)
        self.assertIsNotNone(moved, "dragging the face did not move the window")
        self.assertEqual((moved.x, moved.y), (before.x - 230, before.y - 150))
        self.desk.screenshot("after-drag")
        self.assertEqual(self.read(program, "clicks"), 1, "the drag reached the page as a click")

        # A no-drag area does not move it.
        still = page.screen_point(moved, page.STILL_POINT)
        self.desk.drag(still, (still[0] + 60, still[1] + 60))
        time.sleep(0.5)
        after = program.geometry()
        self.assertEqual((after.x, after.y), (moved.x, moved.y), "a no-drag area moved the window")

        # Closing writes the place; the next start comes back there.
        self.close_and_wait(program)
        saved = program.settings()
        self.assertIsNotNone(saved, "no settings file after the close")
        self.assertEqual(saved.get("window"), {"x": moved.x, "y": moved.y})
        self.assertEqual(saved.get("durationMinutes"), 25)

        again = self.start(program.settings_path.read_text())
        restored, _ = self.loaded(again, "restarted")
        self.assertEqual((restored.x, restored.y), (moved.x, moved.y))

    def test_quit_from_the_page_saves_like_a_close(self):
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

    def test_notification_reaches_the_desktop(self):
        program = self.start()
        geometry, _ = self.loaded(program)
        self.desk.click(*page.screen_point(geometry, page.STILL_POINT))
        seen = wait_until(lambda: [n for n in self.desk.notifications() if n["summary"] == "Vantrel"], 10 * SLOW)
        self.assertTrue(seen, "no notification on the session bus")
        self.assertEqual(seen[0]["body"], "专注时间结束，休息一下吧")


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
