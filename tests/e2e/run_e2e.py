#!/usr/bin/env python3
"""Runs the end-to-end tests of the real program (test_*.py beside this file).

    run_e2e.py --program build/vantrel [--probe build/.../vantrel_shell_probe]
               [--timing-probe build/.../vantrel_timing_probe]
               [--desktop-entry FILE] [--shots DIR] [--file test_NAME.py] [-k PATTERN ...]

The tests run inside a private D-Bus session on a desktop of their own (see
desktop.py). Screenshots go to --shots when given. --program may be an
installed copy (/usr/bin/vantrel), with --desktop-entry naming the entry
installed beside it; the default is the entry in resources/. Each -k pattern
must select at least one test, so a renamed test cannot drop out of a chosen
subset unnoticed. --file runs one test file instead of all; ctest has one
entry per file (tests/e2e/CMakeLists.txt), so a failure names its file.
"""

import argparse
import fnmatch
import os
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import desktop  # noqa: E402


def _tests_in(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _tests_in(item)
        else:
            yield item


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", help="the shell probe program (tests/e2e/probe)")
    parser.add_argument("--timing-probe", help="the program with a shorter minute (tests/e2e/probe)")
    parser.add_argument("--desktop-entry", default=str(HERE.parent.parent / "resources" / "vantrel.desktop"))
    parser.add_argument("--shots")
    parser.add_argument("--file", default="test_*.py", help="one test file's name (default: all)")
    parser.add_argument("-k", dest="patterns", action="append", default=[])
    args = parser.parse_args()
    if args.file != "test_*.py" and not (HERE / args.file).is_file():
        print(f"no test file {args.file} in {HERE}", file=sys.stderr)
        return 2

    program = Path(args.program).resolve()
    if not os.access(program, os.X_OK):
        print(f"no program at {program}", file=sys.stderr)
        return 2
    desktop.in_private_session()

    os.environ["VANTREL_PROGRAM"] = str(program)
    if args.probe:
        os.environ["VANTREL_SHELL_PROBE"] = str(Path(args.probe).resolve())
    if args.timing_probe:
        os.environ["VANTREL_TIMING_PROBE"] = str(Path(args.timing_probe).resolve())
    os.environ["VANTREL_DESKTOP_ENTRY"] = str(Path(args.desktop_entry).resolve())
    if args.shots:
        os.environ["VANTREL_SHOTS"] = str(Path(args.shots).resolve())
    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [p if "*" in p else f"*{p}*" for p in args.patterns]
    suite = loader.discover(str(HERE), pattern=args.file, top_level_dir=str(HERE))
    names = [test.id() for test in _tests_in(suite)]
    for pattern in loader.testNamePatterns or []:
        if not any(fnmatch.fnmatchcase(name, pattern) for name in names):
            print(f"-k {pattern} selects no test", file=sys.stderr)
            return 1
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        print("no test ran", file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
