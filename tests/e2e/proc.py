"""The processes the tests start and watch: ending one by its own id, and
reading a process tree from /proc (who is whose child, the CPU and memory
each one uses, its files and descriptors).

Two CPU readings on purpose: `cpu_ticks` is the whole process's user and
system time in clock ticks (10 ms), threads that already ended included,
which suits periods of many seconds; `run_ns` is each live thread's run time
in nanoseconds, for periods of a few seconds where ticks are too coarse.
Every reader gives an empty value once the process is gone instead of
raising: a tree changes while it is read.
"""

from __future__ import annotations

import os
import re
import subprocess

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024


def stop(process: subprocess.Popen, grace: float = 5.0) -> None:
    """Ends a process started here: SIGTERM, then SIGKILL after grace seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _stat(pid: int | str) -> tuple[str, list[str]] | None:
    """(command name, the fields after it) of /proc/<pid>/stat. The name is
    cut to 15 characters by the kernel and may hold spaces and brackets, so
    it ends at the last ')'."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read().decode(errors="replace")
    except OSError:
        return None
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def _table() -> dict[int, tuple[int, str]]:
    """Every process now: id -> (parent id, command name)."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (stat := _stat(entry)) is not None:
            table[int(entry)] = (int(stat[1][1]), stat[0])
    return table


def descendants(root: int) -> list[int]:
    """root and all of its descendants that are alive, root first."""
    table = _table()
    tree, frontier = [root], [root]
    while frontier:
        frontier = [pid for pid, (parent, _) in table.items() if parent in frontier]
        tree.extend(frontier)
    return [pid for pid in tree if pid in table]


def children(parent: int, name_prefix: str) -> list[int]:
    """Ids of parent's own children whose command name starts with
    name_prefix (as far as the kernel keeps the name: 15 characters)."""
    return [pid for pid, (ppid, name) in _table().items()
            if ppid == parent and name.startswith(name_prefix[:15])]


def name(pid: int) -> str:
    """The command name, or "?" once the process is gone."""
    stat = _stat(pid)
    return stat[0] if stat else "?"


def cpu_ticks(pid: int) -> int | None:
    """User plus system time so far in clock ticks; None once gone."""
    stat = _stat(pid)
    return int(stat[1][11]) + int(stat[1][12]) if stat else None


def run_ns(pids: list[int]) -> dict[str, int]:
    """Run time so far in nanoseconds of each live thread of the processes,
    keyed "pid/thread" (schedstat)."""
    total = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total[f"{pid}/{task}"] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return total


def resident_kib(pid: int) -> int:
    """Resident memory in KiB; 0 once gone."""
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * PAGE_KIB
    except OSError:
        return 0


def pss_kib(pid: int) -> int:
    """Proportional set size in KiB (shared pages split among their users); 0 once gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            match = re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M)
    except OSError:
        return 0
    return int(match.group(1)) if match else 0


def mapped_files(pid: int) -> set[str] | None:
    """The files mapped into the process (its modules among them); None once gone."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            fields = [line.split(None, 5) for line in maps]
    except OSError:
        return None
    return {f[5].strip() for f in fields if len(f) == 6}


def descriptor(pid: int, fd: int) -> str:
    """What the process's descriptor fd refers to (a path, or "socket:[…]" and the like)."""
    return os.readlink(f"/proc/{pid}/fd/{fd}")
