#!/usr/bin/env python3
"""The real Windows program under Wine, which has no WebView2 runtime.

Run in place (VANTREL_REEXEC=1) it tells the user in a message box where to
get the runtime; once the box is dismissed (a key press sent to it) the run
fails: one "Error:" line on standard error and exit status 1. Started
without the marker, the first process relaunches the program and ends with
0 while the relaunched child runs on: its message box is the proof, and the
test dismisses it (or, failing that, ends that child alone).

Uses the Wine session of tests/windows (prefix, server, display).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Error: .+$")


def wine_env(state):
    env = dict(os.environ)
    env.update(WINEPREFIX=os.path.join(state, "prefix"), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    with open(os.path.join(state, "display")) as f:
        env["DISPLAY"] = ":" + f.read().strip()
    for name in ("VANTREL_REEXEC", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"):
        env.pop(name, None)
    return env


def xdotool(env, *args, timeout=10):
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=timeout)
    return done.stdout.split()


def find_box(env, limit=60):
    """The message box titled "Vantrel": its window id, or None."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = xdotool(env, "search", "--name", "^Vantrel$")
        if found:
            return found[0]
        time.sleep(0.3)
    return None


def dismiss(env, window):
    xdotool(env, "windowfocus", "--sync", window)
    xdotool(env, "key", "--clearmodifiers", "Return")


def start(program, env, workdir):
    out = open(os.path.join(workdir, "stdout"), "wb")
    err = open(os.path.join(workdir, "stderr"), "wb")
    return subprocess.Popen(["wine", program], env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                            cwd=workdir), os.path.join(workdir, "stderr")


def in_place(program, state):
    env = wine_env(state)
    env["VANTREL_REEXEC"] = "1"
    with tempfile.TemporaryDirectory(dir=state) as workdir:
        process, stderr = start(program, env, workdir)
        box = find_box(env)
        if box is None:
            process.kill()
            return ["no message box appeared"]
        # Still waiting for the user: the run has not failed yet.
        problems = [] if process.poll() is None else ["the program ended before the box was dismissed"]
        dismiss(env, box)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            return problems + ["the program did not end after the box was dismissed"]
        with open(stderr, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        if status != 1:
            problems.append(f"exit status {status}, not 1")
        if len(lines) != 1 or not LINE.match(lines[0]):
            problems.append(f"standard error is not one Error: line: {lines!r}")
        elif "WebView2" not in lines[0]:
            problems.append(f"the error does not name the runtime: {lines[0]}")
        print("in place:", lines, "status", status)
        return problems


def relaunched(program, state):
    env = wine_env(state)
    with tempfile.TemporaryDirectory(dir=state) as workdir:
        process, _ = start(program, env, workdir)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            return ["the first process did not end"]
        problems = [] if status == 0 else [f"the first process ended with {status}, not 0"]
        # The child carries on: it is the one that shows the box now.
        box = find_box(env)
        if box is None:
            return problems + ["no relaunched child showed itself"]
        pid = xdotool(env, "getwindowpid", box)
        dismiss(env, box)
        end = time.monotonic() + 30
        while xdotool(env, "search", "--name", "^Vantrel$") and time.monotonic() < end:
            time.sleep(0.3)
        if xdotool(env, "search", "--name", "^Vantrel$"):
            if pid:
                os.kill(int(pid[0]), 9)  # the child's own process, nothing else
            problems.append("the child's box did not go away")
        print("relaunched: first process status", status, "child pid", pid)
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    problems = in_place(args.program, args.state) + relaunched(args.program, args.state)
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
