"""The Debian package lists in tools/packages/, as tools/deps.sh reads them:
what launch.sh installs holds nothing that only the tests need, and what
test.sh installs holds everything launch.sh does. Nothing is installed."""
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PACKAGE_NAME = re.compile(r"[a-z0-9][a-z0-9+.-]+")


def installed_for(tree, purpose):
    """The packages tools/deps.sh of this tree installs for a purpose."""
    done = subprocess.run(["bash", str(tree / "tools" / "deps.sh"), "--list", purpose],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"deps.sh --list {purpose}: {done.stderr.strip()}")
    return done.stdout.split()


def named_in(tree, purpose):
    """The packages a list names itself, not through "@other"."""
    text = (tree / "tools" / "packages" / f"{purpose}.txt").read_text()
    entries = (line.split("#", 1)[0].strip() for line in text.splitlines())
    return [entry for entry in entries if entry and not entry.startswith("@")]


def problems(tree):
    launch = installed_for(tree, "launch")
    test = installed_for(tree, "test")
    test_only = set(named_in(tree, "test"))
    found = []
    for name in launch:
        if name in test_only:
            found.append(f"the launch list holds the test-only package {name}")
        if name not in test:
            found.append(f"the test list lacks the launch package {name}")
    for purpose, names in (("launch", launch), ("test", test)):
        found += [f"{purpose}: {name} twice" for name in sorted({n for n in names if names.count(n) > 1})]
        found += [f"{purpose}: {name!r} is no package name" for name in names if not PACKAGE_NAME.fullmatch(name)]
    return found


class PackageLists(unittest.TestCase):
    def test_the_lists_hold_to_the_split(self):
        self.assertEqual(problems(ROOT), [])
        launch, test = installed_for(ROOT, "launch"), installed_for(ROOT, "test")
        # The widget's own needs are there, and the tests add their tools.
        for name in ("cmake", "libwebkit2gtk-4.1-dev", "libgl1-mesa-dri", "fonts-wqy-microhei"):
            self.assertIn(name, launch)
        self.assertGreater(len(test), len(launch))

    def test_a_planted_bad_entry_is_caught(self):
        def add_to_launch(lists):
            path = lists / "launch.txt"
            path.write_text(path.read_text() + "xvfb  # the window tests' display\n")

        def drop_the_launch_line(lists):
            path = lists / "test.txt"
            path.write_text(path.read_text().replace("@launch\n", ""))

        def repeat_a_launch_package(lists):
            path = lists / "test.txt"
            path.write_text(path.read_text() + "cmake\n")

        table = [
            (add_to_launch, "the launch list holds the test-only package xvfb"),
            (drop_the_launch_line, "the test list lacks the launch package libwebkit2gtk-4.1-dev"),
            (repeat_a_launch_package, "the launch list holds the test-only package cmake"),
        ]
        for plant, expected in table:
            with self.subTest(plant.__name__), tempfile.TemporaryDirectory() as tmp:
                tree = Path(tmp)
                (tree / "tools").mkdir()
                shutil.copy(ROOT / "tools" / "deps.sh", tree / "tools" / "deps.sh")
                shutil.copytree(ROOT / "tools" / "packages", tree / "tools" / "packages")
                plant(tree / "tools" / "packages")
                self.assertIn(expected, problems(tree))


if __name__ == "__main__":
    unittest.main()
