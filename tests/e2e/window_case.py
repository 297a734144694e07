"""What the window test files share: the programs run_e2e.py hands them,
how much longer waits may take in this build, and WindowCase, the test case
of one desktop whose program runs are each ended and checked."""

from __future__ import annotations

import os
import subprocess
import unittest
from pathlib import Path

import page_probe as page
from desktop import Desktop, Program, wait_until

PROGRAM = os.environ.get("VANTREL_PROGRAM", "")
# The stand-in program with test bindings (probe/probe_main.cpp), and the
# real program with a shorter minute; empty when run_e2e.py was not given them.
SHELL_PROBE = os.environ.get("VANTREL_SHELL_PROBE", "")
TIMING_PROBE = os.environ.get("VANTREL_TIMING_PROBE", "")
SHOTS = Path(os.environ["VANTREL_SHOTS"]) if os.environ.get("VANTREL_SHOTS") else None
# Under AddressSanitizer everything is slower; so are shared machines.
SLOW = 3.0 if os.environ.get("VANTREL_E2E_SLOW") else 1.0


class WindowCase(unittest.TestCase):
    """One desktop per test class, the program's runs ended and checked after
    each test, and the readings the scenarios share."""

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
        for program in self.programs:
            self.end(program)

    # ---- helpers ----
    def start(self, settings=None, extra_env=None, program: str | None = None,
              stderr_closed: bool = False) -> Program:
        """Launches the program (or another executable with its window, such
        as the timing probe) and waits for its window."""
        started = self.desk.launch(program or PROGRAM, settings, extra_env, stderr_closed=stderr_closed)
        self.programs.append(started)
        started.find_window(timeout=20 * SLOW)
        return started

    def end(self, program: Program) -> None:
        """Ends a run the way a session's end ends it (SIGTERM takes the
        ordinary close path), unless it ended already, and checks that it
        ended cleanly: the status expected (0 unless the test says), and
        nothing from the sanitizers when the program was built with them."""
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

    def loaded(self, program: Program, shot: str | None = None, theme: str = "violet-night"):
        """Waits until the widget shows its glass in the given theme and its
        clock; gives (geometry, screenshot). A theme other than the default
        shows only once the settings came through the bridge."""

        def ready():
            geometry = program.geometry()
            image = self.desk.screenshot()
            if page.face_theme(image, geometry) != theme or not page.clock_drawn(image, geometry):
                return None
            return geometry, image

        found = wait_until(ready, 20 * SLOW, 0.2)
        if shot:
            self.desk.screenshot(shot)
        self.assertIsNotNone(found, "the page never showed the widget in the loaded theme")
        return found

    def press(self, program: Program, point: tuple[int, int], button: int = 1) -> None:
        self.desk.pointer_move(*page.screen_point(program.geometry(), point))
        self.desk.x("xdotool", "click", str(button))

    def shows(self, program: Program, reading, timeout: float = 5.0):
        """Waits until reading(image, geometry) gives a true value."""
        return wait_until(lambda: reading(self.desk.screenshot(), program.geometry()), timeout * SLOW, 0.1)

    def clock_moves(self, program: Program, within: float = 2.0) -> bool:
        before = page.clock_pixels(self.desk.screenshot(), program.geometry())
        return bool(self.shows(program, lambda image, g: page.clock_pixels(image, g) != before, within))

    def open_editor(self, program: Program) -> None:
        """Presses the clock and waits until the duration editor shows in its
        place; the editor takes the keys from its first frame on."""
        before = page.clock_pixels(self.desk.screenshot(), program.geometry())
        self.press(program, page.CLOCK_POINT)
        self.assertTrue(self.shows(program, lambda image, g: page.clock_pixels(image, g) != before),
                        "pressing the clock did not open the editor")

    def choose(self, program: Program, entry: str) -> None:
        self.press(program, page.GLASS_POINT, button=3)
        self.assertTrue(self.shows(program, page.menu_open), "a right-click did not open the menu")
        self.press(program, page.menu_point(entry))

    def close_and_wait(self, program: Program, how: str = "window manager") -> None:
        if how == "window manager":
            program.close_by_window_manager()
        else:
            self.choose(program, "退出")
        self.assertEqual(program.wait(15 * SLOW), 0, program.stderr()[-4000:])
        self.assertEqual(program.stderr().count("Error:"), 0, program.stderr()[-4000:])
