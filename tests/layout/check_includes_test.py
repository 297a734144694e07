#!/usr/bin/env python3
"""The layout check itself: each include planted in a small tree of its own
must be let through or caught as its table says."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_includes  # noqa: E402

# (the file, what it includes, whether the layout lets it).
CASES = [
    # The platform halves: each reaches the shared declarations, none another's.
    ("platform/windows/reexec.cpp", "platform/platform.h", True),
    ("platform/windows/reexec.cpp", "platform/windows/reexec_environment.h", True),
    ("platform/windows/reexec.cpp", "app.h", False),
    ("platform/windows/files.cpp", "platform/posix/files_seam.h", False),
    ("platform/linux/notify.cpp", "platform/windows/notify_seam.h", False),
    ("platform/posix/files.cpp", "platform/files.h", True),
    ("platform/files.h", "platform/posix/files_seam.h", False),
    # Above the halves, only the declarations.
    ("app.cpp", "platform/platform.h", True),
    ("app.cpp", "platform/windows/transparency_seam.h", False),
    ("config.cpp", "shell/shell.h", False),
    # The shell: its shared rules know neither platform's half.
    ("shell/gtk/bridge.cpp", "shell/page_bridge.h", True),
    ("shell/gtk/bridge.cpp", "shell/win32/com.h", False),
    ("shell/win32/run.cpp", "shell/gtk/main_thread.h", False),
    ("shell/run_state.cpp", "shell/gtk/gtk_run_state.h", False),
    ("shell/run_state.h", "app.h", False),
    ("shell/tasks.cpp", "platform/platform.h", False),
    ("widget_window.h", "shell/shell.h", True),
    ("widget_window.h", "config.h", False),
    ("main.cpp", "shell/shell.h", True),
    # What stands on nothing of ours.
    ("text/json_reader.cpp", "contracts/calls.h", False),
    ("contracts/calls.h", "text/json_reader.h", False),
    # The tests' shared helpers stand on the text helpers alone; the tests
    # themselves are not held to the layout.
    ("tests/support/temp_dir.h", "text/utf8_path.h", True),
    ("tests/support/temp_dir.h", "config.h", False),
    ("tests/core/config_test.cpp", "platform/posix/files_seam.h", True),
]


def plant(root: pathlib.Path, file: str, include: str) -> None:
    path = root / file
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f'#include <string>\n#include "{include}"\n', encoding="utf-8")


class LayoutCheck(unittest.TestCase):
    def test_each_planted_include(self):
        for file, include, ok in CASES:
            with self.subTest(file=file, include=include), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                plant(root, file, include)
                broken = check_includes.broken_includes(root)
                self.assertEqual(broken, [] if ok else [f"{file}: includes {include}"])

    def test_the_command_fails_on_a_tree_with_one_bad_include(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            plant(root, "platform/linux/reexec.cpp", "platform/platform.h")
            plant(root, "shell/gtk/run.cpp", "shell/run_state.h")
            sys.argv = ["check_includes.py", tmp]
            self.assertEqual(check_includes.main(), 0)
            plant(root, "shell/gtk/webview.cpp", "app.h")
            self.assertEqual(check_includes.main(), 1)


if __name__ == "__main__":
    unittest.main()
