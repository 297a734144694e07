#!/usr/bin/env python3
"""Installs the fake web-view runtime into the Wine session's prefix the way
the Evergreen runtime's updater installs the real one, and takes it away.

The fake's library (EmbeddedBrowserWebView.dll) goes into a versioned
folder's EBWebView\\x64 inside a per-machine or per-user install folder, and
the updater's registration is written with Wine's regedit: under Clients the
version (pv) and the install folder (location), under ClientState the
versioned folder (EBWebView); per-machine in HKLM's 32-bit view, per-user in
HKCU; for the stable channel or the Beta, Dev and Canary ones. Fixed Version
runtimes are unpacked into folders of their own, and the loader policies an
administrator sets are written where group policy writes them.

As a command, `run PROGRAM ARGS...` installs a per-user runtime, runs the
Windows program under Wine in the session and always takes the runtime away
again, so the other tests see a machine without one.
"""
import argparse
import os
import shutil
import subprocess
import sys

# The release channels' client ids with the updater, and the folder each
# installs into (per machine under Program Files (x86), per user under
# AppData\Local).
CHANNELS = {
    "stable": ("{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "EdgeWebView"),
    "beta": ("{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "Edge Beta"),
    "dev": ("{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "Edge Dev"),
    "canary": ("{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "Edge SxS"),
}
CLIENT = CHANNELS["stable"][0]
UPDATER = "Software\\Microsoft\\EdgeUpdate"
POLICIES = "Software\\Policies\\Microsoft\\Edge\\WebView2"
HIVES = ("HKLM", "HKCU")
DEFAULT_VERSION = "120.0.2210.91"
FIXED = ["fixed-runtimes"]  # under drive C:, where Fixed Version runtimes are unpacked


def wine_env(state):
    env = dict(os.environ)
    env.update(WINEPREFIX=os.path.join(state, "prefix"), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    display = os.path.join(state, "display")
    if os.path.exists(display):
        with open(display) as f:
            env["DISPLAY"] = ":" + f.read().strip()
    for name in ("VANTREL_REEXEC", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"):
        env.pop(name, None)
    return env


def drive_c(state):
    return os.path.join(state, "prefix", "drive_c")


def wine_user(state):
    users = [u for u in os.listdir(os.path.join(drive_c(state), "users")) if u != "Public"]
    if len(users) != 1:
        raise RuntimeError(f"cannot tell the prefix's user among {users}")
    return users[0]


def install_folder(state, hive, channel="stable"):
    """The install folder (the registration's location) of each kind of
    install, as a Windows path and as the path on this side."""
    if hive == "HKLM":
        parts = ["Program Files (x86)", "Microsoft", CHANNELS[channel][1], "Application"]
    else:
        parts = ["users", wine_user(state), "AppData", "Local", "Microsoft", CHANNELS[channel][1], "Application"]
    return "C:\\" + "\\".join(parts), os.path.join(drive_c(state), *parts)


def place_library(dll, local_folder, processor):
    target = os.path.join(local_folder, "EBWebView", processor)
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(dll, os.path.join(target, "EmbeddedBrowserWebView.dll"))


# Registry paths as a .reg file names them: the 32-bit view of HKLM's
# Software by its WOW6432Node name (the updater is a 32-bit program);
# HKCU\Software and the policies are one key for both views.
REG_ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node", "HKCU": "HKEY_CURRENT_USER\\Software"}
POLICY_ROOTS = {"HKLM": "HKEY_LOCAL_MACHINE\\", "HKCU": "HKEY_CURRENT_USER\\"}


def reg_text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def regedit(state, changes):
    """Applies changes in one run of regedit: (key, None) deletes key,
    (key, {name: text}) sets text values; one Wine start instead of one per
    value."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key, values in changes:
        if values is None:
            lines += [f"[-{key}]", ""]
        else:
            lines += [f"[{key}]", *(f"{reg_text(n)}={reg_text(v)}" for n, v in values.items()), ""]
    path = os.path.join(state, "fake-runtime.reg")
    with open(path, "w", encoding="utf-16") as f:
        f.write("\r\n".join(lines) + "\r\n")
    done = subprocess.run(["wine", "regedit", "/S", "Z:" + path.replace("/", "\\")], env=wine_env(state),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"wine regedit: {done.stdout.decode(errors='replace').strip()}")


def install(state, dll, hive, version, with_files=True, channel="stable", processor="x64"):
    """Registers version of channel in hive; with_files False leaves its
    folder missing, processor "x86" installs a 32-bit runtime's library only.
    Gives the Windows path of the x64 library the program should load."""
    location, local = install_folder(state, hive, channel)
    versioned = location + "\\" + version
    library = versioned + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"
    if with_files:
        place_library(dll, os.path.join(local, version), processor)
    client = CHANNELS[channel][0]
    updater = f"{REG_ROOTS[hive]}\\Microsoft\\EdgeUpdate"
    regedit(state, [
        (f"{updater}\\Clients\\{client}",
         {"pv": version, "location": location, "name": "Microsoft Edge WebView2 Runtime"}),
        (f"{updater}\\ClientState\\{client}", {"pv": version, "EBWebView": versioned}),
    ])
    return library


def install_fixed(state, dll, name):
    """Unpacks a Fixed Version runtime (registered nowhere) into its own
    folder. Gives its folder and its x64 library as Windows paths."""
    place_library(dll, os.path.join(drive_c(state), *FIXED, name), "x64")
    folder = "C:\\" + "\\".join([*FIXED, name])
    return folder, folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"


def set_policy(state, hive, policy, name, value):
    """One WebView2 loader policy value, as group policy writes it."""
    regedit(state, [(f"{POLICY_ROOTS[hive]}{POLICIES}\\{policy}", {name: value})])


def register_value(state, hive, key, name, value):
    """One more value, as an updater leaves it (the 0.0.0.0 of an uninstall)."""
    regedit(state, [(f"{REG_ROOTS[hive]}\\Microsoft\\EdgeUpdate\\{key}\\{CLIENT}", {name: value})])


def clear(state):
    changes = []
    for hive in HIVES:
        for client, _ in CHANNELS.values():
            for key in ("Clients", "ClientState"):
                changes.append((f"{REG_ROOTS[hive]}\\Microsoft\\EdgeUpdate\\{key}\\{client}", None))
        changes.append((f"{POLICY_ROOTS[hive]}{POLICIES}", None))
    regedit(state, changes)
    for hive in HIVES:
        for channel in CHANNELS:
            shutil.rmtree(install_folder(state, hive, channel)[1], ignore_errors=True)
    shutil.rmtree(os.path.join(drive_c(state), *FIXED), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--dll", required=True)
    parser.add_argument("command", choices=["run"])
    parser.add_argument("program")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows", "wine_run.sh")
    clear(args.state)
    try:
        # The program under test learns which library it must have loaded.
        env = dict(os.environ, VANTREL_TEST_RUNTIME_LIBRARY=install(args.state, args.dll, "HKCU", DEFAULT_VERSION))
        return subprocess.run([runner, args.state, args.program, *args.args], env=env,
                              stdin=subprocess.DEVNULL).returncode
    finally:
        clear(args.state)


if __name__ == "__main__":
    sys.exit(main())
