"""The settings file as the real program meets it where the system around it
is unusual: started with standard error closed."""

from __future__ import annotations

import unittest

import proc
from window_case import WindowCase

# The reader does not take a duration with a fraction, so the close keeps the
# file aside and says so on standard error.
REJECTED = '{"durationMinutes": 30.0}'


class SettingsFileTest(WindowCase):
    def test_closed_standard_error_takes_no_file_and_the_close_ends(self):
        program = self.start(REJECTED, stderr_closed=True)
        # Standard error is the null device, not the display connection
        # or whatever the program opened first.
        self.assertEqual(proc.descriptor(program.process.pid, 2), "/dev/null")
        self.end(program)
        kept = program.settings_path.with_name("config.json.rejected")
        self.assertEqual(kept.read_text(), REJECTED)
        self.assertEqual(program.settings().get("durationMinutes"), 25)


if __name__ == "__main__":
    unittest.main()
