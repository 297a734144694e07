"""The real program when nobody can see it or the system asks for less:
a locked session or a screen saver stops every drawn frame and the program's
CPU falls to its stopped figure while the countdown stays exact; power saver
stills the falling grains while the sand drains. The system's services are
stand-ins of the test's own (system_standins.py): logind and the power
profiles service on a private bus named to the program as the system bus,
the screen saver on the test's private session bus."""

from __future__ import annotations

import math
import time
import unittest

import page_probe as page
import proc
from desktop import Program, SystemStandIns, wait_until
from frames import FrameWatch
from window_case import SLOW, WindowCase

# The figure: the glass's view box (100 x 136) drawn 1.5 px a unit, 15 px
# from the left and 8 from the top of the window; the upper sand's top edge
# lies sqrt(progress) x 59.5 units above the neck's tip (70.5), crossing the
# middle column at x = 90.
_SAND_X = 90


def sand_top_expected(progress: float) -> float:
    return 8 + 1.5 * (70.5 - math.sqrt(max(0.0, progress)) * 59.5)


def sand_top(image, window) -> int | None:
    """The first row of the upper sand in the figure's middle column, below
    the outline's glow; None when no sand shows there."""
    for y in range(27, 112):
        if max(image.pixel(*page.screen_point(window, (_SAND_X, y)))) >= 150:
            return y
    return None


def cpu_percent(root: int, seconds: float) -> float:
    """% of one core used by the program's process tree over the period,
    from each thread's run time in nanoseconds (schedstat): short periods
    need a finer reading than the 10 ms ticks of /proc/<pid>/stat."""

    before = proc.run_ns(proc.descendants(root))
    start = time.monotonic()
    time.sleep(seconds)
    after = proc.run_ns(proc.descendants(root))
    elapsed = time.monotonic() - start
    used = sum(ns - before.get(task, 0) for task, ns in after.items())
    return 100.0 * used / 1e9 / elapsed


class SessionTest(WindowCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.standins = SystemStandIns(cls.desk)
        except BaseException:
            cls.desk.close()
            raise

    def setUp(self):
        super().setUp()
        # Each test begins on an unlocked, lit session at normal power.
        for command in ("unlock", "blank off", "profile balanced"):
            self.standins.say(command)

    def start_watched(self, minutes: int) -> tuple[Program, FrameWatch]:
        """The program on a countdown of that many minutes, told of the
        stand-ins, once its clock shows; and a watch on its frames."""
        program = self.start({"durationMinutes": minutes, "reminders": {"sound": False, "notification": True}},
                             {"DBUS_SYSTEM_BUS_ADDRESS": self.standins.address})
        loaded = wait_until(lambda: page.clock_drawn(self.desk.screenshot(), program.geometry()), 20 * SLOW, 0.2)
        self.assertTrue(loaded, "the widget never showed")
        counter = FrameWatch(self.desk.display, program.window).open()
        self.addCleanup(counter.close)
        return program, counter

    def run_countdown(self, program: Program) -> float:
        """Clicks the glass; gives the monotonic time the countdown started."""
        self.press(program, page.GLASS_POINT)
        started = time.monotonic()
        time.sleep(1.0)
        return started

    def sand(self, program: Program) -> int | None:
        return sand_top(self.desk.screenshot(), program.geometry())

    def test_locked_blanked_and_power_saver_over_one_countdown(self):
        """One minute's countdown: running, locked, unlocked, power saver, a
        screen saver, then locked again until it ends."""
        program, counter = self.start_watched(minutes=1)
        stopped_cpu = cpu_percent(program.process.pid, 4)
        started = self.run_countdown(program)
        running_fps = counter.per_second(3)
        running_cpu = cpu_percent(program.process.pid, 3)
        self.assertGreaterEqual(running_fps, 10, "the running figure draws too few frames to tell anything")

        # Locked: no frame, the stopped figure's CPU, the countdown goes on.
        self.standins.say("lock")
        at_lock = self.sand(program)
        time.sleep(1.0)
        before = time.monotonic()
        locked_fps = counter.per_second(3)
        locked_cpu = cpu_percent(program.process.pid, 4)
        print(f"\nframes a second running {running_fps:.1f}, locked {locked_fps:.1f}; CPU % stopped "
              f"{stopped_cpu:.2f}, running {running_cpu:.2f}, locked {locked_cpu:.2f}")
        self.assertLessEqual(locked_fps, 1.0)
        # The stopped figure, within what a shared machine's noise adds to a
        # reading of a few seconds; far below the running one either way.
        self.assertLessEqual(locked_cpu, max(2 * stopped_cpu, stopped_cpu + 1.5))
        self.assertLess(locked_cpu, running_cpu / 3)
        # Nothing was redrawn for nobody, though the sand drained meanwhile.
        self.assertEqual(self.sand(program), at_lock)
        self.assertGreater(time.monotonic() - before, 6.5)

        # Unlocked: the sand of the time left at once, and the frames again.
        self.standins.say("unlock")
        time.sleep(0.4)
        left = 1 - (time.monotonic() - started) / 60
        shown = self.sand(program)
        self.assertIsNotNone(shown)
        self.assertAlmostEqual(shown, sand_top_expected(left), delta=3.0,
                               msg=f"the sand after the unlock stands for {left:.2f} of the glass")
        self.assertGreater(shown, at_lock + 2, "the sand did not catch up with the time left")
        self.assertGreaterEqual(counter.per_second(2), 10, "the frames did not resume")

        # Power saver: the stream stands still, the sand drains.
        self.standins.say("profile power-saver")
        time.sleep(0.5)
        first = self.sand(program)
        saver_fps = counter.per_second(3)
        print(f"frames a second in power saver {saver_fps:.1f}")
        self.assertLessEqual(saver_fps, 6, "the stream still falls in power saver")
        self.assertGreater(self.sand(program), first, "the sand stopped draining in power saver")
        self.standins.say("profile balanced")
        self.assertGreaterEqual(counter.per_second(2), 10, "the stream did not come back after power saver")

        # A screen saver on the session bus hides the page as a lock does.
        self.standins.say("blank on")
        time.sleep(0.5)
        self.assertLessEqual(counter.per_second(2), 1.0, "a screen saver's screen still got frames")
        self.standins.say("blank off")
        self.assertGreaterEqual(counter.per_second(2), 10, "the frames did not resume after the screen saver")

        # The countdown ends while the session is locked: it still notifies.
        self.standins.say("lock")
        seen = wait_until(lambda: [n for n in self.desk.notifications() if n["summary"] == "Vantrel"],
                          70 * SLOW, 0.5)
        self.assertTrue(seen, "no notification at the end of a countdown that ran out while locked")
        self.assertLess(time.monotonic() - started, 63 * SLOW, "the finish came late")

if __name__ == "__main__":
    unittest.main()
