#!/usr/bin/env python3
"""Checks which parts of the host may include which.

The shell knows nothing of settings or timers: it builds on the text helpers
and the contracts it shares with the core, never on the core itself. The text
helpers and the contracts stand on nothing of ours. Only the entry (and the
window options it hands the shell) joins the core to the shell. Each
platform's half (platform/<os>/, shell/gtk/, shell/win32/) is reached only
through the declarations shared by all: no half includes another platform's,
and nothing above the halves includes one. The C++ test helpers
(tests/support/) stand on the text helpers alone, so every test tier can use
them.

Run from anywhere: check_includes.py ROOT. Prints every include that breaks a
rule and exits 1 when there is one.
"""
import pathlib
import re
import sys

PLATFORM_HALVES = ("platform/linux/", "platform/posix/", "platform/windows/")
SHELL_HALVES = ("shell/gtk/", "shell/win32/")
SHELL_BASE = ("shell/", "text/", "contracts/")
PLATFORM_BASE = ("platform/", "text/", "contracts/")

# (files whose path starts with this, the includes they may name, the
# includes they may not name even so). An include is named by the start of
# its path; "" stands for the repository root's own headers. A row's first
# field ending in "/" is a folder, else one file; "" is the root's own units.
# The first matching row wins.
RULES = [
    ("shell/gtk/", SHELL_BASE, ("shell/win32/",)),
    ("shell/win32/", SHELL_BASE, ("shell/gtk/",)),
    ("shell/", SHELL_BASE, SHELL_HALVES),
    ("platform/linux/", PLATFORM_BASE, ("platform/windows/",)),
    ("platform/posix/", PLATFORM_BASE, ("platform/windows/", "platform/linux/")),
    ("platform/windows/", PLATFORM_BASE, ("platform/linux/", "platform/posix/")),
    ("platform/", PLATFORM_BASE, PLATFORM_HALVES),
    ("text/", ("text/",), ()),
    ("contracts/", ("contracts/",), ()),
    ("tests/support/", ("tests/support/", "text/"), ()),
    ("main.cpp", None, ()),
    ("widget_window.h", ("shell/", "contracts/"), SHELL_HALVES),
    ("", ("", "platform/", "text/", "contracts/"), PLATFORM_HALVES),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def names(include: str, start: str) -> bool:
    return "/" not in include if start == "" else include.startswith(start)


def row_for(path: str):
    for prefix, may, may_not in RULES:
        if path.startswith(prefix) if prefix.endswith("/") or prefix == "" else path == prefix:
            return may, may_not
    return None, ()


def allowed(path: str, include: str) -> bool:
    may, may_not = row_for(path)
    if any(names(include, start) for start in may_not):
        return False
    return may is None or any(names(include, start) for start in may)


def checked(rel: str) -> bool:
    # Tests may reach anything they test, except the helpers they share.
    # Hidden folders hold what our tools install, not our code (.tools/node
    # brings Node's own headers).
    if rel.startswith("tests/support/"):
        return True
    return not rel.startswith(("tests/", "frontend/", "build", "."))


def broken_includes(root: pathlib.Path) -> list[str]:
    host = [p for p in root.rglob("*") if p.suffix in (".cpp", ".h") and p.is_file()]
    broken = []
    for path in sorted(host):
        rel = path.relative_to(root).as_posix()
        if not checked(rel):
            continue
        for include in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if not allowed(rel, include):
                broken.append(f"{rel}: includes {include}")
    return broken


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    broken = broken_includes(root)
    for line in broken:
        print(line)
    print(f"{len(broken)} include(s) against the layout in {root}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
