"""The end of a countdown as a user meets it, with every reminder on and a
real sound server: the program's own page and App (through the probe's
"page" mode, whose clock runs a one-minute countdown in 5 s), started fresh,
finishing twice in one run. Each finish must sound the whole chime, keep
the window's frames coming, and send the notification at once."""

from __future__ import annotations

import json
import unittest

import page_probe as page
from desktop import Desktop, wait_until
from frames import FrameWatch, longest_gap
from sound import CHIME, CHIME_GAP_S, SoundServer, find_tones
from window_case import SHELL_PROBE, SHOTS, SLOW

NOTE_1, NOTE_2 = CHIME
ALL_ON = {
    "durationMinutes": 1,
    "reminders": {"sound": True, "notification": True, "windowFlash": True, "autoLoop": True},
}
# Around each finish, the frames looked at: from 1 s before to 2 s after.
BEFORE_S, AFTER_S = 1.0, 2.0


@unittest.skipUnless(SHELL_PROBE, "run_e2e.py was given no --probe")
class FinishTest(unittest.TestCase):
    def test_every_finish_chimes_whole_draws_on_and_notifies_at_once(self):
        with Desktop(SHOTS) as desk, SoundServer(desk.tmp) as sound:
            program = desk.launch(SHELL_PROBE, ALL_ON, {"VANTREL_PROBE_MODE": "page", **sound.env}, title="Vantrel probe")
            try:
                program.find_window(timeout=20 * SLOW)
                ready = wait_until(lambda: page.face_theme(desk.screenshot(), program.geometry()), 20 * SLOW, 0.2)
                self.assertTrue(ready, "the page never showed the glass")
                geometry = program.geometry()

                def reports():
                    lines = [json.loads(line) for line in program.stdout().splitlines() if line.startswith("{")]
                    return [line["report"] for line in lines if "finish" in (line.get("report") or {})]

                with FrameWatch(desk.display, program.window) as watch, sound.record() as recording:
                    desk.click(*page.screen_point(geometry, page.GLASS_POINT))
                    finishes = wait_until(lambda: len(reports()) >= 2 and reports(), 40 * SLOW, 0.2)
                self.assertTrue(finishes, f"fewer than two finishes reported: {reports()}")
                notified = [n["time"] for n in desk.notifications() if n["summary"] == "Vantrel"]
                samples = recording.samples()
            finally:
                program.stop()

        tones = find_tones(samples, recording.rate, [NOTE_1, NOTE_2])
        print(f"\n  tones: {tones}")
        self.assertEqual(len(tones[NOTE_1]), 2, f"880 Hz sounded {len(tones[NOTE_1])} times, not twice")
        self.assertEqual(len(tones[NOTE_2]), 2, f"1174.66 Hz sounded {len(tones[NOTE_2])} times, not twice")
        for i, report in enumerate(finishes[:2]):
            finish = report["wallMs"] / 1000
            window_gap = longest_gap(watch.times, finish - BEFORE_S, finish + AFTER_S)
            sent = [t - finish for t in notified if t >= finish - 0.05]
            print(f"  finish {i + 1}: longest gap between drawn frames {window_gap * 1000:.0f} ms at the window, "
                  f"{report['longestGapMs']} ms in the page, from {report['gapAtMs']} ms ({report['frames']} page "
                  f"frames); notification after {sent[0] * 1000 if sent else float('nan'):.0f} ms")
            with self.subTest(finish=i + 1):
                first, second = tones[NOTE_1][i], tones[NOTE_2][i]
                self.assertAlmostEqual(second.onset - first.onset, CHIME_GAP_S, delta=0.03,
                                       msg=f"the second note came {second.onset - first.onset:.3f} s after the first")
                self.assertGreaterEqual(first.length, 0.8, f"880 Hz sounded {first.length:.2f} s")
                self.assertGreaterEqual(second.length, 0.8, f"1174.66 Hz sounded {second.length:.2f} s")
                self.assertTrue(sent, "no notification after the finish")
                self.assertLess(sent[0], 0.25, "the notification came late")
                self.assertLess(report["longestGapMs"], 100, "the page stopped its frames around the finish")

if __name__ == "__main__":
    unittest.main()
