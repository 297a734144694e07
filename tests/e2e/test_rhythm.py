"""The focus-and-break rhythm, today's count and the wheel on the clock, in
the real window. Whole blocks end in seconds through the timing probe (the
real program whose settings answer names a shorter minute)."""

from __future__ import annotations

import datetime
import time
import unittest

import page_probe as page
from desktop import wait_until
from sound import CHIME, CHIME_GAP_S, SoundServer, find_tones
from window_case import SLOW, TIMING_PROBE, WindowCase

MINUTE_MS = int(4000 * SLOW)

FOCUS_TEXT = "专注时间结束，休息一下吧"
BREAK_TEXT = "休息结束，开始专注吧"


def rhythm_settings(theme: str, auto_loop: bool) -> dict:
    return {
        "durationMinutes": 1,
        "theme": theme,
        "reminders": {"sound": False, "windowFlash": False, "notification": True, "autoLoop": auto_loop},
        "rhythm": {"breakAfterFocus": True, "shortBreakMinutes": 1, "longBreakMinutes": 2, "longBreakEvery": 4},
    }


class RhythmTest(WindowCase):
    def notified(self, body: str, after: int = 0):
        """Waits for a notification with that body beyond the first `after` ones."""
        seen = lambda: [n for n in self.desk.notifications()[after:] if n["summary"] == "Vantrel" and n["body"] == body]
        return wait_until(seen, (2 * MINUTE_MS / 1000 + 10) * SLOW, 0.1)

    def run_to_break(self, program, theme: str) -> None:
        """Starts a focus block and follows it into its break and out."""
        earlier = len(self.desk.notifications())
        self.press(program, page.GLASS_POINT)
        self.assertTrue(self.notified(FOCUS_TEXT, earlier), "no notification at the focus block's end")
        shown = self.shows(program, lambda image, g: page.break_label_shown(image, g, theme)
                           and page.clock_calm(image, g, theme), 5)
        # The capture right after the reading, while the break still runs;
        # on a failure it shows what was there instead.
        self.desk.screenshot(f"rhythm-break-{theme}", region=program.geometry())
        self.assertTrue(shown, "the break shows no label or not the calm colour")
        self.assertTrue(self.notified(BREAK_TEXT, earlier), "no notification at the break's end")

    def plain_face(self, program, theme: str) -> bool:
        return bool(self.shows(program, lambda image, g: page.clock_drawn(image, g)
                               and not page.break_label_shown(image, g, theme)
                               and not page.clock_calm(image, g, theme), 3))

    def menu_count(self, program):
        self.press(program, page.GLASS_POINT, button=3)
        self.assertTrue(self.shows(program, page.menu_open), "a right-click did not open the menu")
        reading = page.menu_count_pixels(self.desk.screenshot(), program.geometry())
        self.press(program, page.GLASS_POINT, button=3)
        self.assertTrue(self.shows(program, lambda image, g: not page.menu_open(image, g)))
        return reading

    @unittest.skipUnless(TIMING_PROBE, "run_e2e.py was given no --timing-probe")
    def test_auto_loop_runs_focus_break_and_the_next_focus(self):
        theme = "violet-night"
        program = self.start(rhythm_settings(theme, auto_loop=True), {"VANTREL_PROBE_MINUTE_MS": str(MINUTE_MS)},
                             program=TIMING_PROBE)
        self.loaded(program)
        self.run_to_break(program, theme)
        # The next focus block runs at once, in the ordinary colours.
        self.assertTrue(self.plain_face(program, theme), "the break's look stayed after it ended")
        self.assertTrue(self.clock_moves(program), "the next focus block did not start")

    @unittest.skipUnless(TIMING_PROBE, "run_e2e.py was given no --timing-probe")
    def test_without_auto_loop_the_break_end_waits_and_the_count_survives_a_restart(self):
        theme = "molten-dusk"
        program = self.start(rhythm_settings(theme, auto_loop=False), {"VANTREL_PROBE_MINUTE_MS": str(MINUTE_MS)},
                             program=TIMING_PROBE)
        self.loaded(program, theme=theme)
        none_yet = self.menu_count(program)
        self.run_to_break(program, theme)
        self.assertTrue(self.plain_face(program, theme), "the break's look stayed after it ended")
        self.assertFalse(self.clock_moves(program, within=1.5), "a focus block started without a click")
        one = self.menu_count(program)
        self.assertGreater(page.pixels_apart(none_yet, one), 20, "the menu's count line did not change")
        self.press(program, page.GLASS_POINT, button=3)
        self.assertTrue(self.shows(program, page.menu_open))
        self.desk.screenshot("rhythm-menu-count", region=program.geometry())
        self.press(program, page.GLASS_POINT, button=3)

        self.close_and_wait(program)
        saved = program.settings()
        today = datetime.date.today().isoformat()
        self.assertEqual(saved.get("today"), {"date": today, "focusCount": 1})
        self.assertTrue(saved["rhythm"]["breakAfterFocus"])

        # The real program, started again on that file, shows the same count.
        again = self.start(program.settings_path.read_text())
        self.loaded(again, theme=theme)
        after_restart = self.menu_count(again)
        self.assertLess(page.pixels_apart(after_restart, one), 10, "the count line differs after the restart")

    def test_wheel_over_the_idle_clock_sets_and_saves_the_duration(self):
        program = self.start()
        self.loaded(program)
        self.desk.pointer_move(*page.screen_point(program.geometry(), page.CLOCK_POINT))

        def saved_duration(minutes: int):
            return wait_until(lambda: (program.settings() or {}).get("durationMinutes") == minutes, 5 * SLOW)

        for keys, minutes in ((["click", "4"], 26), (["keydown", "shift", "click", "4", "keyup", "shift"], 31),
                              (["click", "5"], 30)):
            before = page.clock_pixels(self.desk.screenshot(), program.geometry())
            self.desk.x("xdotool", *keys)
            self.assertTrue(saved_duration(minutes), f"{keys}: the file holds {program.settings()}")
            self.assertTrue(self.shows(program, lambda image, g: page.clock_pixels(image, g) != before),
                            f"{keys}: the clock did not change")
        # Running, the wheel leaves the duration alone.
        self.press(program, page.GLASS_POINT)
        self.assertTrue(self.clock_moves(program))
        self.desk.x("xdotool", "click", "4")
        time.sleep(0.5 * SLOW)
        self.assertEqual(program.settings().get("durationMinutes"), 30)


    def test_the_play_mark_sounds_the_chime_once_with_the_sound_off(self):
        off = {"reminders": {"sound": False, "windowFlash": True, "notification": True, "autoLoop": False}}
        with SoundServer(self.desk.tmp / "rhythm-sound") as sound:
            program = self.start(off, extra_env=sound.env)
            self.loaded(program)
            self.choose(program, "设置")
            self.assertEqual(self.shows(program, page.panel_theme), "violet-night", "the settings panel did not show")
            with sound.record() as recording:
                self.press(program, page.HEAR_POINT)
                time.sleep(2.5 * SLOW)
            self.close_and_wait(program)
            tones = find_tones(recording.samples(), recording.rate, list(CHIME))
        first, second = (tones[note] for note in CHIME)
        self.assertEqual((len(first), len(second)), (1, 1), f"tones heard: {tones}")
        self.assertAlmostEqual(second[0].onset - first[0].onset, CHIME_GAP_S, delta=0.03)
        # The switch stays off: hearing the chime changes no setting.
        self.assertFalse(program.settings()["reminders"]["sound"])


if __name__ == "__main__":
    unittest.main()
