"""Soak: the real program left running with automatic restart on a one-minute
countdown, on a private desktop of its own, for as long as asked.

Every interval it prints one line: the minutes run, the resident memory of
the program and of its web processes (KiB), the CPU they used in that
interval (percent of one core), and the notifications seen on the session
bus so far. At the end it prints the memory trend (first and last quarter
averages) and whether the program was still running, then closes it the
ordinary way and checks that the settings file still holds what was set.

    python3 tests/e2e/soak.py --program build/vantrel --minutes 60 [--interval 60]

Not part of the test run: it takes as long as it is told to.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import page_probe as page  # noqa: E402
import proc  # noqa: E402
from desktop import Desktop, in_private_session, wait_until  # noqa: E402

def reading(pid: int) -> tuple[int, int]:
    """(resident KiB, CPU ticks used so far) of one process; zeros once gone."""
    return proc.resident_kib(pid), proc.cpu_ticks(pid) or 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--minutes", type=float, default=60.0, help="how long to soak (default 60)")
    parser.add_argument("--interval", type=float, default=60.0, help="seconds between readings (default 60)")
    args = parser.parse_args()
    in_private_session()

    settings = {
        "durationMinutes": 1,
        "alwaysOnTop": True,
        "reminders": {"sound": True, "windowFlash": True, "notification": True, "autoLoop": True},
        "theme": "violet-night",
    }
    with Desktop() as desk:
        program = desk.launch(os.path.abspath(args.program), settings)
        program.find_window(timeout=30)

        def started() -> bool:
            geometry = program.geometry()
            before = page.clock_pixels(desk.screenshot(), geometry)
            desk.pointer_move(*page.screen_point(geometry, page.GLASS_POINT))
            desk.x("xdotool", "click", "1")
            return bool(wait_until(lambda: page.clock_pixels(desk.screenshot(), program.geometry()) != before, 3, 0.2))

        if not wait_until(lambda: page.clock_drawn(desk.screenshot(), program.geometry()), 30, 0.5) or not started():
            print("the countdown did not start", file=sys.stderr)
            return 1
        # Away from the widget, so nothing the pointer does counts as input.
        desk.pointer_move(5, 790)

        begin = time.monotonic()
        last_ticks = sum(reading(p)[1] for p in proc.descendants(program.process.pid))
        last_time = begin
        memory: list[int] = []
        print("minute  host_kib  web_kib  total_kib  cpu_%  notifications", flush=True)
        while time.monotonic() - begin < args.minutes * 60:
            time.sleep(min(args.interval, max(0.0, begin + args.minutes * 60 - time.monotonic())) or 0.01)
            if program.process.poll() is not None:
                print(f"the program ended early with status {program.process.returncode}", flush=True)
                print(program.stderr()[-4000:])
                return 1
            pids = proc.descendants(program.process.pid)
            readings = {p: reading(p) for p in pids}
            host = readings.get(program.process.pid, (0, 0))[0]
            total = sum(r[0] for r in readings.values())
            ticks = sum(r[1] for r in readings.values())
            now = time.monotonic()
            cpu = 100.0 * (ticks - last_ticks) / proc.CLOCK_TICKS / max(now - last_time, 1e-6)
            last_ticks, last_time = ticks, now
            memory.append(total)
            seen = sum(1 for n in desk.notifications() if n["summary"] == "Vantrel")
            print(f"{(now - begin) / 60:6.1f}  {host:8d}  {total - host:7d}  {total:9d}  {cpu:5.1f}  {seen:13d}",
                  flush=True)

        quarter = max(1, len(memory) // 4)
        first, last = sum(memory[:quarter]) / quarter, sum(memory[-quarter:]) / quarter
        print(f"soaked {(time.monotonic() - begin) / 60:.1f} min; total resident first quarter {first:.0f} KiB, "
              f"last quarter {last:.0f} KiB ({(last - first) / first * 100:+.1f} %)", flush=True)

        program.process.terminate()
        status = program.wait(30)
        saved = program.settings() or {}
        kept = saved.get("durationMinutes") == 1 and (saved.get("reminders") or {}).get("autoLoop") is True
        print(f"closed with status {status}; settings kept: {kept}", flush=True)
        return 0 if status == 0 and kept else 1


if __name__ == "__main__":
    sys.exit(main())
