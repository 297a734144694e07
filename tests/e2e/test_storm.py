"""A storm of page calls through the probe program with the real App's hooks
and bindings: thousands of overlapping calls of the four methods while the
host's tick runs, and the window closed halfway through. The run must end
(no deadlock), cleanly (no sanitizer report), and the settings file must hold
one record exactly as one SaveConfig sent it."""

from __future__ import annotations

import json
import re
import unittest

from desktop import Desktop
from window_case import SHELL_PROBE, SLOW

TOTAL = 3000


def record_for(i: int) -> dict:
    """What storm.js sends as the i-th call's record."""
    return {
        "durationMinutes": 1 + (i % 180),
        "reminders": {"sound": bool(i & 1), "windowFlash": bool(i & 2), "notification": bool(i & 4),
                      "autoLoop": bool(i & 8)},
        "theme": f"storm-{i}",
    }


@unittest.skipUnless(SHELL_PROBE, "run_e2e.py was given no --probe")
class CallStormTest(unittest.TestCase):
    def test_overlapping_calls_while_ticking_and_closing(self):
        with Desktop() as desk:
            program = desk.launch(SHELL_PROBE, title="Vantrel probe", extra_env={"VANTREL_PROBE_MODE": "storm"})
            try:
                status = program.wait(240 * SLOW)
            except Exception:
                program.stop()
                self.fail("the storm did not end: a deadlock, or calls that never finish")
            stderr = program.stderr()
            self.assertEqual(status, 0, stderr[-4000:])
            self.assertNotRegex(stderr, r"(ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:)",
                                stderr[-6000:])

            lines = [json.loads(line) for line in program.stdout().splitlines() if line.startswith("{")]
            reports = [line["report"]["storm"] for line in lines if "storm" in (line.get("report") or {})]
            self.assertEqual(len(reports), 1, lines)
            before_quit = reports[0]
            print(f"\n  storm: {before_quit}")
            self.assertEqual(before_quit["issued"], TOTAL // 2)
            self.assertEqual(before_quit["answered"], TOTAL // 2, before_quit["failed"])
            self.assertGreater(before_quit["ticksBeforeQuit"], 0, "the tick never arrived during the storm")
            hooks = [line["hook"] for line in lines if "hook" in line]
            self.assertEqual(hooks, ["startup", "beforeClose"])

            saved = program.settings()
            self.assertIsNotNone(saved, "the settings file does not load")
            match = re.fullmatch(r"storm-(\d+)", saved.get("theme", ""))
            self.assertIsNotNone(match, saved)
            i = int(match.group(1))
            self.assertTrue(i < TOTAL and i % 10 < 4, f"storm-{i} was never sent by SaveConfig")
            self.assertEqual({k: saved[k] for k in ("durationMinutes", "reminders", "theme")}, record_for(i))
            self.assertIsInstance(saved.get("alwaysOnTop"), bool)
            self.assertIn("window", saved, "the close did not record the window's place")
