#!/usr/bin/env python3
"""Runs the end-to-end tests of the real program (test_*.py beside this file).

    run_e2e.py --program build/vantrel [--probe build/.../vantrel_shell_probe]
               [--shots DIR] [-k PATTERN ...]

The tests run inside a private D-Bus session on a desktop of their own (see
desktop.py). Screenshots go to --shots when given.
"""

import argparse
import os
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import desktop  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", help="the shell probe program (tests/e2e/probe)")
    parser.add_argument("--shots")
    parser.add_argument("-k", dest="patterns", action="append", default=[])
    args = parser.parse_args()

    program = Path(args.program).resolve()
    if not os.access(program, os.X_OK):
        print(f"no program at {program}", file=sys.stderr)
        return 2
    desktop.in_private_session()

    os.environ["VANTREL_PROGRAM"] = str(program)
    if args.probe:
        os.environ["VANTREL_SHELL_PROBE"] = str(Path(args.probe).resolve())
    if args.shots:
        os.environ["VANTREL_SHOTS"] = str(Path(args.shots).resolve())
    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [p if "*" in p else f"*{p}*" for p in args.patterns]
    suite = loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        print("no test ran", file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
