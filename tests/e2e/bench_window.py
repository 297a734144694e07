"""What the widget costs a user, measured from outside like a user's system
monitor would: the real program against the same page in Chromium's app mode
(and, when given, an earlier page or program), on a private desktop.

For each side and round: exec -> the first screen capture that shows the
glass outline; then CPU (% of one core, the whole process tree, from /proc)
over a stopped and a running period, the countdown started by a real click on
the glass; and PSS summed over the tree at the end of each period. Sides run
interleaved, round after round, so load from other work falls on all of them;
compare the ratios of one run rather than absolute figures across runs.

Not a test: it asserts nothing and prints medians and ranges. Run it through
tools/bench-window.sh, which builds what it needs.
"""

from __future__ import annotations

import argparse
import functools
import http.server
import os
import shutil
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

import proc
from desktop import Desktop, SystemStandIns, in_private_session, wait_until
from frames import FrameWatch
from page_probe import GLASS_POINT, OUTLINE_COLOURS, OUTLINE_POINT
from xlib import Pixels, Screen

OUTLINE = OUTLINE_COLOURS["violet-night"]
# The outline's top edge is a 72 px line in one colour; a row holding this
# many pixels of it cannot be anything else on a bare desktop.
OUTLINE_RUN = 40


# ---- the glass's first drawing, read through Xlib: fast enough to poll the start-up ----
def outline_row(pixels: Pixels) -> tuple[int, int] | None:
    """Screen (centre x, y) of the first row that holds the glass's top edge."""
    r0, g0, b0 = OUTLINE
    for py in range(pixels.height):
        row = pixels.data[py * pixels.stride: py * pixels.stride + pixels.width * 4]
        xs = [px for px in range(pixels.width)
              if abs(row[px * 4 + 2] - r0) <= 30 and abs(row[px * 4 + 1] - g0) <= 30
              and abs(row[px * 4] - b0) <= 30]
        if len(xs) >= OUTLINE_RUN:
            return pixels.x + (xs[0] + xs[-1]) // 2, pixels.y + py
    return None


# ---- the process tree ----
def cpu_over(root: int, seconds: float, wait=time.sleep) -> tuple[float, dict[str, float]]:
    """% of one core used by the tree over the period, in all and per process
    name; wait(seconds) passes the period (a frame count, say)."""
    before = {pid: proc.cpu_ticks(pid) for pid in proc.descendants(root)}
    start = time.monotonic()
    wait(seconds)
    after = {pid: proc.cpu_ticks(pid) for pid in proc.descendants(root)}
    elapsed = time.monotonic() - start
    per_name: dict[str, float] = {}
    for pid, ticks in after.items():
        if ticks is None:
            continue
        used = ticks - (before.get(pid) or 0)
        name = proc.name(pid)
        per_name[name] = per_name.get(name, 0.0) + 100.0 * used / proc.CLOCK_TICKS / elapsed
    return sum(per_name.values()), per_name


def tree_pss_mib(root: int) -> tuple[float, dict[str, float]]:
    per_name: dict[str, float] = {}
    for pid in proc.descendants(root):
        name = proc.name(pid)
        per_name[name] = per_name.get(name, 0.0) + proc.pss_kib(pid) / 1024
    return sum(per_name.values()), per_name


# ---- the page over loopback http ----
class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args) -> None:
        pass


def serve(directory: Path) -> tuple[socketserver.TCPServer, str]:
    if not (directory / "index.html").is_file():
        raise SystemExit(f"no built page in {directory}")
    handler = functools.partial(_Quiet, directory=str(directory))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


# ---- sides ----
@dataclass
class Side:
    name: str
    program: str | None = None   # the real executable
    url: str | None = None       # or a page shown in Chromium
    env: dict[str, str] = field(default_factory=dict)  # added to the program's environment
    # The program with GTK's animations off, which WebKitGTK gives the page as
    # prefers-reduced-motion.
    reduced_motion: bool = False
    results: dict[str, list[float]] = field(default_factory=dict)
    breakdown: dict[str, dict[str, list[float]]] = field(default_factory=dict)

    def add(self, key: str, value: float, parts: dict[str, float] | None = None) -> None:
        """One reading, and what each process name took of it."""
        self.results.setdefault(key, []).append(value)
        for name, part in (parts or {}).items():
            self.breakdown.setdefault(key, {}).setdefault(name, []).append(part)


def chromium_argv(url: str, profile: Path) -> list[str]:
    argv = [
        "chromium", f"--app={url}", f"--user-data-dir={profile}", "--window-size=180,256",
        "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-default-apps",
        "--disable-features=Translate,MediaRouter", "--password-store=basic",
        # No info bar about the flags: it would take the top of the page.
        "--test-type",
        # Off screen or unfocused must not slow the page down: the comparison
        # is with a window on show.
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    ]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    return argv


def visible_window(desk: Desktop, pid: int) -> str | None:
    out = desk.x("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False)
    ids = out.split()
    return ids[-1] if ids else None


def window_rect(desk: Desktop, window: str) -> tuple[int, int, int, int]:
    geometry = desk.geometry(window)
    return geometry.x, geometry.y, geometry.width, geometry.height


def one_run(desk: Desktop, screen: Screen, side: Side, settle: float, period: float, shots: Path | None,
            round_no: int, warm_up: bool = False, system: SystemStandIns | None = None) -> None:
    profile = Path(tempfile.mkdtemp(prefix="bench-profile-", dir=desk.tmp))
    env = dict(desk.env)
    env["XDG_CONFIG_HOME"] = str(profile)
    env.update(side.env)
    if side.reduced_motion:
        (profile / "gtk-3.0").mkdir()
        (profile / "gtk-3.0" / "settings.ini").write_text("[Settings]\ngtk-enable-animations=false\n")
    if system is not None and side.program:
        env["DBUS_SYSTEM_BUS_ADDRESS"] = system.address
    argv = [side.program] if side.program else chromium_argv(side.url, profile)
    log = open(profile / "output.log", "wb")
    start = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    counter = None
    try:
        window = wait_until(lambda: visible_window(desk, process.pid), 30, 0.005)
        if not window:
            raise RuntimeError(f"{side.name}: no window")
        mapped = time.monotonic() - start
        outline = None
        rect = None
        deadline = time.monotonic() + 30
        while outline is None and time.monotonic() < deadline:
            # The window manager may still move the window just after mapping.
            rect = window_rect(desk, window)
            pixels = screen.grab(rect[0], rect[1], rect[2], min(rect[3], 140))
            outline = outline_row(pixels) if pixels else None
        drawn = time.monotonic() - start
        if outline is None:
            raise RuntimeError(f"{side.name}: the glass never showed")
        if warm_up:
            return
        side.add("window mapped, s", mapped)
        side.add("exec -> glass drawn, s", drawn)

        time.sleep(settle)
        side.add("stopped: CPU %", *cpu_over(process.pid, period))
        side.add("stopped: PSS MiB", *tree_pss_mib(process.pid))

        glass = (outline[0], outline[1] + GLASS_POINT[1] - OUTLINE_POINT[1])
        desk.click(*glass)
        time.sleep(1.0)
        before = screen.grab(*rect)
        time.sleep(1.2)
        counter = FrameWatch(desk.display, window).open()
        fps: list[float] = []
        count = lambda seconds: fps.append(counter.per_second(seconds))  # noqa: E731
        cpu, parts = cpu_over(process.pid, period, count)
        side.add("running: frames/s", fps[-1])
        after = screen.grab(*rect)
        if before is None or after is None or before.data == after.data:
            raise RuntimeError(f"{side.name}: the click on the glass started nothing")
        if shots is not None:
            # A few moments of the running figure, cut to the window.
            shots.mkdir(parents=True, exist_ok=True)
            for moment in range(3):
                crop = f"{rect[2]}x{rect[3]}+{rect[0]}+{rect[1]}"
                desk.x("import", "-display", desk.display, "-window", "root", "-crop", crop,
                       str(shots / f"round{round_no}-{side.name}-{moment}.png"))
                time.sleep(0.37)
        side.add("running: CPU %", cpu, parts)
        side.add("running: PSS MiB", *tree_pss_mib(process.pid))
        if system is not None and side.program and not side.reduced_motion:
            # The same run, told by the system that nobody sees it, then that
            # power matters; each undone before the next.
            for row, on, off in (("locked", "lock", "unlock"), ("power saver", "profile power-saver", "profile balanced")):
                system.say(on)
                time.sleep(1.0)
                cpu, parts = cpu_over(process.pid, period, count)
                side.add(f"{row}: frames/s", fps[-1])
                side.add(f"{row}: CPU %", cpu, parts)
                system.say(off)
                time.sleep(1.0)
    finally:
        if counter is not None:
            counter.close()
        tree = proc.descendants(process.pid)
        proc.stop(process, 15)
        # Helpers of the side that outlive it are its own; end them by id.
        for pid in tree[1:]:
            if wait_until(lambda: proc.cpu_ticks(pid) is None, 5, 0.1) is None:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
        # Give the machine back before the next side starts.
        time.sleep(1.0)
        shutil.rmtree(profile, ignore_errors=True)


def spread(values: list[float]) -> str:
    return f"{statistics.median(values):8.2f}  ({min(values):.2f}-{max(values):.2f})"


def report(sides: list[Side]) -> None:
    keys = list(sides[0].results)
    print()
    print(f"{'':26}" + "".join(f"{s.name:>28}" for s in sides))
    for key in keys:
        print(f"{key:26}" + "".join(f"{spread(s.results.get(key, [float('nan')])):>28}" for s in sides))
    # Chromium sides are the references; without them, the first program is,
    # so variants of the program compare round by round, which on a shared
    # machine tells more than medians taken apart.
    reference = [s for s in sides if s.url] or sides[:1]
    for s in sides:
        for ref in reference:
            if ref is s:
                continue
            print(f"\nratios {s.name} / {ref.name} (median of per-round ratios):")
            for key in keys:
                ratios = [a / b for a, b in zip(s.results.get(key, []), ref.results.get(key, [])) if b > 0]
                if ratios:
                    print(f"  {key:26}{spread(ratios)}")
    for s in sides:
        print(f"\n{s.name}, by process (medians):")
        for key, parts in s.breakdown.items():
            text = ", ".join(f"{name} {statistics.median(v):.2f}" for name, v in
                             sorted(parts.items(), key=lambda item: -statistics.median(item[1])))
            print(f"  {key:22}{text}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the executable under test")
    parser.add_argument("--page", required=True, help="the built page (frontend/dist) to show in Chromium")
    parser.add_argument("--baseline-page", help="an earlier built page, also shown in Chromium")
    parser.add_argument("--baseline-program", help="an earlier executable, measured as well")
    parser.add_argument("--extra-program", action="append", default=[], metavar="NAME=EXE",
                        help="a further executable to measure, for trying variants")
    parser.add_argument("--no-chromium", action="store_true", help="measure the executables only")
    parser.add_argument("--roads", action="store_true",
                        help="measure --program on both drawing roads (VANTREL_COMPOSITING 0 and 1) instead of once")
    parser.add_argument("--no-system-rows", action="store_true",
                        help="leave out the locked, power-saver and reduced-motion readings of the program")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--period", type=float, default=15.0, help="seconds of each CPU reading")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds between glass drawn and the first reading")
    parser.add_argument("--shots", type=Path, help="keep a screenshot of each running side here")
    args = parser.parse_args()
    in_private_session()

    servers = []
    program = str(Path(args.program).resolve())
    if args.roads:
        sides = [Side("vantrel-direct", program=program, env={"VANTREL_COMPOSITING": "0"}),
                 Side("vantrel-composited", program=program, env={"VANTREL_COMPOSITING": "1"})]
    else:
        sides = [Side("vantrel", program=program)]
    if not args.no_system_rows:
        sides.append(Side("reduced-motion", program=program, reduced_motion=True))
    if args.baseline_program:
        sides.append(Side("vantrel-baseline", program=str(Path(args.baseline_program).resolve())))
    for extra in args.extra_program:
        name, _, exe = extra.partition("=")
        sides.append(Side(name, program=str(Path(exe).resolve())))
    if not args.no_chromium:
        server, url = serve(Path(args.page).resolve())
        servers.append(server)
        sides.append(Side("chromium", url=url))
    if args.baseline_page and not args.no_chromium:
        server, url = serve(Path(args.baseline_page).resolve())
        servers.append(server)
        sides.append(Side("chromium-baseline", url=url))

    with Desktop(args.shots) as desk:
        screen = Screen(desk.display)
        system = None if args.no_system_rows else SystemStandIns(desk)
        try:
            # The first start of each side after boot reads its files from
            # disk and fills the caches; no round should pay for that.
            for side in sides:
                print(f"warming up: {side.name}", file=sys.stderr, flush=True)
                one_run(desk, screen, side, 0, 0, None, 0, warm_up=True, system=system)
            for round_no in range(args.rounds):
                # Each round starts with a different side, so no side always
                # follows the same one.
                order = sides[round_no % len(sides):] + sides[:round_no % len(sides)]
                for side in order:
                    print(f"round {round_no + 1}: {side.name}", file=sys.stderr, flush=True)
                    one_run(desk, screen, side, args.settle, args.period, args.shots, round_no + 1, system=system)
        finally:
            screen.close()
    for server in servers:
        server.shutdown()
    report(sides)
    return 0


if __name__ == "__main__":
    sys.exit(main())
