#!/usr/bin/env python3
"""The real Windows program finding the web-view runtime the way a stock
Windows has it: no loader beside the executable, the fake runtime installed
and registered in the Wine session's prefix (fake_runtime.py), one
registration per case, with the overrides an administrator or the user may
set (environment variables, loader policies). A case either starts the
runtime, checked by what the fake reports: the library it was loaded from,
the kind it was started as, the profile folder and the options; and is then
closed the way a user closes it. Or it shows the message box and fails with
one "Error:" line that names what it found. Every run has a library named
like the loader in its working directory, which must never be loaded.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import fake_runtime
from without_runtime import LINE, dismiss, find_box

MINIMUM = "94.0.992.31"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


SWITCHES = "--autoplay-policy=no-user-gesture-required --disable-features=CalculateNativeWinOcclusion " \
           "--disable-direct-composition"
PROGRAM_NAME = "vantrel.exe"  # what loader policies name the program by
INSTALLED, FIXED_VERSION = 0, 1  # the kinds the runtime's entry point takes


def start_case(args, register, expect_box):
    """Clears every registration, lets register(state, dll) make the case's,
    runs the program with a planted loader beside it and gives what it saw.
    register gives the library the program must load, or a dict with it
    ("library") and what else the case expects: "kind", "userDataFolder",
    "starts" (environment starts), "env" (variables to start the program
    with), "elevated" (started as Wine starts everything, elevated, rather
    than with the limited token a user's desktop gives it). The program's window bears the same title as its message box, so
    the box is looked for only where the case expects one."""
    fake_runtime.clear(args.state)
    expected = register(args.state, args.dll)
    if not isinstance(expected, dict):
        expected = {"library": expected}
    env = fake_runtime.wine_env(args.state)
    env["VANTREL_REEXEC"] = "1"
    env["FAKE_WEBVIEW2_CLOSE_WHEN_UP"] = "1"
    env.update(expected.get("env", {}))
    with tempfile.TemporaryDirectory(dir=args.state) as workdir:
        shutil.copyfile(args.planted, os.path.join(workdir, "WebView2Loader.dll"))
        report = os.path.join(workdir, "report.json")
        env["FAKE_WEBVIEW2_REPORT"] = windows_path(report)
        with open(os.path.join(workdir, "stderr"), "wb") as err:
            # The message box is dismissed by a key press sent to it, which
            # reaches it under Wine only when it runs as Wine runs it.
            starter = [] if expected.get("elevated") or expect_box else [args.limited]
            process = subprocess.Popen(["wine", *starter, args.program], env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err)
            box = find_box(env) if expect_box else None
            status = None
            # The window found may be a box of the case before, still going
            # away: dismiss what shows until the program ends.
            end = time.monotonic() + 60
            while status is None and time.monotonic() < end:
                if box is not None:
                    dismiss(env, box)
                try:
                    status = process.wait(timeout=5 if expect_box else 60)
                except subprocess.TimeoutExpired:
                    box = find_box(env, limit=5) if expect_box else None
            if status is None:
                process.kill()
        with open(os.path.join(workdir, "stderr"), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        seen = {
            "expected": expected,
            "status": status,
            "box": box is not None,
            "stderr": lines,
            "planted": os.path.exists(os.path.join(workdir, "planted-loader-was-loaded")),
            "report": None,
        }
        if os.path.exists(report):
            with open(report) as f:
                seen["report"] = json.load(f)
        return seen


def started(seen):
    problems = []
    report = seen["report"] or {}
    expected = seen["expected"]
    if seen["status"] != 0:
        problems.append(f"exit status {seen['status']}, not 0; standard error {seen['stderr']!r}")
    if report.get("road") != "runtime":
        problems.append(f"the environment was not made by the runtime's library: {report!r}")
        return problems
    if report.get("library", "").lower() != expected["library"].lower():
        problems.append(f"loaded {report.get('library')!r}, not {expected['library']!r}")
    if report.get("runtimeKind") != expected.get("kind", INSTALLED):
        problems.append(f"started as kind {report.get('runtimeKind')}, not {expected.get('kind', INSTALLED)}")
    if report.get("targetVersion") != MINIMUM:
        problems.append(f"the options asked for {report.get('targetVersion')!r}")
    if report.get("optionsArguments") != SWITCHES:
        problems.append(f"the options carried the browser arguments {report.get('optionsArguments')!r}")
    if report.get("environmentStarts") != expected.get("starts", 1):
        problems.append(f"the environment was started {report.get('environmentStarts')} times")
    folder = report.get("userDataFolder", "")
    if "userDataFolder" in expected:
        if folder.lower() != expected["userDataFolder"].lower():
            problems.append(f"the profile went to {folder!r}, not {expected['userDataFolder']!r}")
    elif not folder.lower().endswith("\\appdata\\local\\kelm-vantrel\\webview2"):
        problems.append(f"the profile went to {folder!r}, not the local application data")
    return problems


def refused(*named):
    def check(seen):
        problems = []
        if not seen["box"]:
            problems.append("no message box appeared")
        if seen["status"] != 1:
            problems.append(f"exit status {seen['status']}, not 1")
        if seen["report"] is not None:
            problems.append(f"a runtime was started: {seen['report']!r}")
        lines = seen["stderr"]
        if len(lines) != 1 or not LINE.match(lines[0]):
            problems.append(f"standard error is not one Error: line: {lines!r}")
        else:
            problems += [f"the error does not say {word!r}: {lines[0]}" for word in named if word not in lines[0]]
        return problems
    return check


def both(low_hive, high_hive):
    def register(state, dll):
        fake_runtime.install(state, dll, low_hive, "118.0.2088.46")
        return fake_runtime.install(state, dll, high_hive, "121.0.2277.83")
    return register


def uninstalled_machine_wide(state, dll):
    # What a per-user install leaves on real machines: 0.0.0.0 per machine.
    fake_runtime.register_value(state, "HKLM", "Clients", "pv", "0.0.0.0")
    return fake_runtime.install(state, dll, "HKCU", "120.0.2210.91")


def fixed_by(setting, elevated=False):
    """A Fixed Version runtime that setting(state, dll, folder) names, beside
    an installed runtime that the program must then leave alone."""
    def register(state, dll):
        fake_runtime.install(state, dll, "HKLM", "121.0.2277.83")
        folder, library = fake_runtime.install_fixed(state, dll, "Microsoft.WebView2.FixedVersionRuntime.119.0.2151.44.x64")
        return {"library": library, "kind": FIXED_VERSION, "env": setting(state, dll, folder) or {},
                "elevated": elevated}
    return register


def policy(hive, name, policy_name="BrowserExecutableFolder"):
    return lambda state, dll, value: fake_runtime.set_policy(state, hive, policy_name, name, value)


def machine_before_user(state, dll, folder):
    # The user's own policy names the program; the machine's serves all.
    user_folder, _ = fake_runtime.install_fixed(state, dll, "user-choice")
    fake_runtime.set_policy(state, "HKCU", "BrowserExecutableFolder", PROGRAM_NAME, user_folder)
    fake_runtime.set_policy(state, "HKLM", "BrowserExecutableFolder", "*", folder)


def profile_by(setting, folder):
    def register(state, dll):
        library = fake_runtime.install(state, dll, "HKCU", "120.0.2210.91")
        return {"library": library, "userDataFolder": folder, "env": setting(state, dll, folder) or {}}
    return register


def channels(*installs, preference=None):
    """Runtimes of several channels, (channel, hive, version) each; the one
    marked "*" is the one the program must take. preference reverses the
    search order, through the variable or through a machine policy."""
    def register(state, dll):
        expected = None
        for channel, hive, version, *chosen in installs:
            library = fake_runtime.install(state, dll, hive, version, channel=channel)
            expected = library if chosen else expected
        env = {}
        if preference == "variable":
            env["WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = "1"
        elif preference == "policy":
            fake_runtime.set_policy(state, "HKLM", "ReleaseChannelPreference", "*", "1")
        return {"library": expected, "env": env}
    return register


def elevated_with_variable(state, dll):
    # An elevated process takes no override a standard user could set.
    library = fake_runtime.install(state, dll, "HKLM", "121.0.2277.83")
    folder, _ = fake_runtime.install_fixed(state, dll, "by-variable")
    return {"library": library, "elevated": True, "env": {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": folder}}


def fails_first(state, dll):
    library = fake_runtime.install(state, dll, "HKCU", "120.0.2210.91")
    return {"library": library, "starts": 2, "env": {"FAKE_WEBVIEW2_FAIL_FIRST": "environment"}}


CASES = [
    ("per-user only", lambda s, d: fake_runtime.install(s, d, "HKCU", "120.0.2210.91"), started),
    ("per-machine only", lambda s, d: fake_runtime.install(s, d, "HKLM", "119.0.2151.44"), started),
    ("both, per-user newer", both("HKLM", "HKCU"), started),
    ("both, per-machine newer", both("HKCU", "HKLM"), started),
    ("per-user beside a per-machine 0.0.0.0", uninstalled_machine_wide, started),
    ("below the minimum", lambda s, d: fake_runtime.install(s, d, "HKCU", "93.0.961.52"),
     refused("WebView2", "93.0.961.52", "older")),
    ("registered, folder missing", lambda s, d: fake_runtime.install(s, d, "HKCU", "120.0.2210.91", with_files=False),
     refused("WebView2", "120.0.2210.91")),
    ("nothing registered", lambda s, d: "", refused("WebView2 runtime is not installed")),
    ("a 32-bit runtime only", lambda s, d: fake_runtime.install(s, d, "HKLM", "120.0.2210.91", processor="x86"),
     refused("120.0.2210.91", "only the x86 client library")),
    ("Fixed Version through the variable",
     fixed_by(lambda s, d, folder: {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": folder}), started),
    ("Fixed Version through machine policy, by name", fixed_by(policy("HKLM", PROGRAM_NAME)), started),
    ("Fixed Version through machine policy, *", fixed_by(policy("HKLM", "*")), started),
    ("Fixed Version through user policy, by name", fixed_by(policy("HKCU", PROGRAM_NAME)), started),
    ("Fixed Version through user policy, *", fixed_by(policy("HKCU", "*")), started),
    ("Fixed Version: machine policy before user policy", fixed_by(machine_before_user), started),
    ("Fixed Version through machine policy, elevated", fixed_by(policy("HKLM", "*"), elevated=True), started),
    ("elevated: the variable is not taken", elevated_with_variable, started),
    ("profile folder through the variable",
     profile_by(lambda s, d, folder: {"WEBVIEW2_USER_DATA_FOLDER": folder}, "C:\\profiles\\by-variable"), started),
    ("profile folder through machine policy",
     profile_by(policy("HKLM", PROGRAM_NAME, "UserDataFolder"), "C:\\profiles\\by-policy"), started),
    ("beta only", channels(("beta", "HKLM", "121.0.2277.71", "*")), started),
    ("canary only", channels(("canary", "HKCU", "123.0.2380.1", "*")), started),
    ("beta and canary", channels(("canary", "HKCU", "123.0.2380.1"), ("beta", "HKLM", "121.0.2277.71", "*")),
     started),
    ("beta and canary, preference variable",
     channels(("canary", "HKCU", "123.0.2380.1", "*"), ("beta", "HKLM", "121.0.2277.71"), preference="variable"),
     started),
    ("stable and beta, preference policy",
     channels(("stable", "HKLM", "120.0.2210.91"), ("beta", "HKLM", "121.0.2277.71", "*"), preference="policy"),
     started),
    ("first start fails, the second serves", fails_first, started),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--planted", required=True)
    parser.add_argument("--limited", required=True, help="limited_start.exe")
    parser.add_argument("cases", nargs="*", help="names of the cases to run; all when none")
    args = parser.parse_args()
    failed = 0
    try:
        for name, register, check in CASES:
            if args.cases and name not in args.cases:
                continue
            seen = start_case(args, register, expect_box=check is not started)
            problems = check(seen)
            if seen["planted"]:
                problems.append("the loader planted in the working directory was loaded")
            print(f"{name}: {'ok' if not problems else 'FAIL'} (status {seen['status']}, {seen['stderr']})")
            for problem in problems:
                print(f"  FAIL: {problem}", file=sys.stderr)
            failed += bool(problems)
    finally:
        fake_runtime.clear(args.state)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
