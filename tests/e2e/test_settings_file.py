"""The settings file as the real program meets it where the system around it
is unusual: started with standard error closed."""

from __future__ import annotations

import os
import subprocess
import unittest
from pathlib import Path

import proc
from desktop import Desktop, Program

PROGRAM = os.environ.get("VANTREL_PROGRAM", "")
SHOTS = Path(os.environ["VANTREL_SHOTS"]) if os.environ.get("VANTREL_SHOTS") else None
SLOW = 3.0 if os.environ.get("VANTREL_E2E_SLOW") else 1.0

# The reader does not take a duration with a fraction, so the close keeps the
# file aside and says so on standard error.
REJECTED = '{"durationMinutes": 30.0}'


class SettingsFileTest(unittest.TestCase):
    desk: Desktop

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(SHOTS).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    def test_closed_standard_error_takes_no_file_and_the_close_ends(self):
        program: Program = self.desk.launch(PROGRAM, REJECTED, stderr_closed=True)
        try:
            program.find_window(timeout=20 * SLOW)
            # Standard error is the null device, not the display connection
            # or whatever the program opened first.
            self.assertEqual(proc.descriptor(program.process.pid, 2), "/dev/null")
            program.process.terminate()
            self.assertEqual(program.wait(20 * SLOW), 0)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end on SIGTERM")
        finally:
            program.stop()
        kept = program.settings_path.with_name("config.json.rejected")
        self.assertEqual(kept.read_text(), REJECTED)
        self.assertEqual(program.settings().get("durationMinutes"), 25)


if __name__ == "__main__":
    unittest.main()
