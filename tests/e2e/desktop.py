"""A throw-away desktop for end-to-end tests of the real program.

Desktop starts, on a free display, Xvfb with a window manager (openbox), a
compositor (xcompmgr), a notification daemon (dunst) and dbus-monitor
recording notifications; set_wallpaper puts a plain colour behind the
windows. It must run inside a private session bus (`dbus-run-session`);
`in_private_session` re-executes the test script there.
Program launches the executable with its own settings folder and gives the
window helpers (geometry, state, pointer, keys, pixels). Everything started is
ended by its own process id; nothing else on the machine is touched.

Only the Python standard library is used; the X tools are Debian's xvfb,
xdotool, x11-utils, x11-xserver-utils, imagemagick, openbox, xcompmgr, dunst
and dbus.
"""

from __future__ import annotations

import ctypes
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

import proc
import xlib

SESSION_MARK = "VANTREL_E2E_SESSION"


def in_private_session() -> None:
    """Re-runs this script under dbus-run-session unless already there."""
    if os.environ.get(SESSION_MARK) == "1":
        return
    env = dict(os.environ)
    env[SESSION_MARK] = "1"
    # GLib would otherwise start accessibility services that outlive the bus.
    env["NO_AT_BRIDGE"] = "1"
    argv = ["dbus-run-session", "--", sys.executable, *sys.argv]
    os.execvpe(argv[0], argv, env)


def wait_until(predicate, timeout: float = 10.0, interval: float = 0.05):
    """Polls predicate until it gives a true value; gives that value or None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


@dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int
    mapped: bool


class Image:
    """A screenshot's pixels, read from ImageMagick's PPM output."""

    def __init__(self, width: int, height: int, data: bytes):
        self.width = width
        self.height = height
        self.data = data

    @classmethod
    def from_ppm(cls, blob: bytes) -> "Image":
        fields = []
        pos = 0
        while len(fields) < 4:
            while blob[pos : pos + 1].isspace():
                pos += 1
            if blob[pos : pos + 1] == b"#":
                pos = blob.index(b"\n", pos) + 1
                continue
            end = pos
            while not blob[end : end + 1].isspace():
                end += 1
            fields.append(blob[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, blob[pos + 1 : pos + 1 + width * height * 3])

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) lies outside the {self.width}x{self.height} screen")
        at = (y * self.width + x) * 3
        return self.data[at], self.data[at + 1], self.data[at + 2]


# What xcompmgr shows where no window covers the root.
ROOT_TILE = (128, 128, 128)


def close_to(colour, expected, tolerance: int = 12) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class Desktop:
    def __init__(self, shots_dir: Path | None = None, size: str = "1280x800"):
        self.size = size
        self.shots_dir = shots_dir
        self.processes: list[subprocess.Popen] = []
        self.tmp = Path(tempfile.mkdtemp(prefix="vantrel-e2e-"))
        self.display = ""
        self.env: dict[str, str] = {}
        self._shot_count = 0

    # ---- life cycle ----
    def __enter__(self) -> "Desktop":
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _spawn(self, argv, log: str, **kwargs) -> subprocess.Popen:
        out = open(self.tmp / log, "wb")
        process = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=self.env, **kwargs)
        out.close()
        self.processes.append(process)
        return process

    def _start(self) -> None:
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") or os.environ.get(SESSION_MARK) != "1":
            raise RuntimeError("run inside in_private_session()")
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.size}x24", "-br", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_fd],
            stdout=subprocess.DEVNULL,
            stderr=open(self.tmp / "xvfb.log", "wb"),
        )
        self.processes.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not report a display number")
                number += chunk
        self.display = ":" + number.decode().strip()

        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "GDK_BACKEND")}
        self.env.update(
            DISPLAY=self.display,
            NO_AT_BRIDGE="1",
            XDG_CONFIG_HOME=str(self.tmp / "config"),
            XDG_CACHE_HOME=str(self.tmp / "cache"),
            XDG_DATA_HOME=str(self.tmp / "data"),
            # GStreamer's plugin cache stays where the user's is: the web
            # process builds it on its first use of sound, which takes
            # seconds, and a user's machine has it built already.
            GST_REGISTRY=str(Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "gstreamer-1.0"
                             / f"registry.{platform.machine()}.bin"),
        )
        for name in ("config", "cache", "data"):
            (self.tmp / name).mkdir()

        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        if not wait_until(lambda: "window id" in self._root_property("_NET_SUPPORTING_WM_CHECK")):
            raise RuntimeError("openbox did not start")
        self._spawn(["xcompmgr"], "xcompmgr.log")
        if not wait_until(self._composited):
            raise RuntimeError("xcompmgr did not start")
        self._spawn(["dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"], "notifications.log")
        self._spawn(["dunst"], "dunst.log")

    def close(self) -> None:
        for process in reversed(self.processes):
            proc.stop(process)
        self.processes.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- X helpers ----
    def x(self, *argv, check: bool = True, timeout: float = 10.0) -> str:
        result = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def _root_property(self, name: str) -> str:
        return self.x("xprop", "-root", name, check=False)

    def _composited(self) -> bool:
        # With -br the bare root is black; xcompmgr, once it composites,
        # paints its grey root tile there (no wallpaper is set).
        return close_to(self.screenshot().pixel(0, 0), ROOT_TILE, 2)

    def set_wallpaper(self, rgb: tuple[int, int, int], wait: bool = True) -> None:
        """Fills the desktop behind all windows with one colour: a root pixmap
        named in _XROOTPMAP_ID, which xcompmgr tiles in place of its grey.
        With wait, returns once a screenshot shows it (a caller with a
        quicker way to read the screen can pass False and look itself)."""
        x11 = xlib.x11
        width, height = (int(n) for n in self.size.split("x"))
        dpy = xlib.open_display(self.display)
        root = x11.XDefaultRootWindow(dpy)
        pixmap = x11.XCreatePixmap(dpy, root, width, height, 24)
        gc = x11.XCreateGC(dpy, pixmap, 0, None)
        x11.XSetForeground(dpy, gc, (rgb[0] << 16) | (rgb[1] << 8) | rgb[2])
        x11.XFillRectangle(dpy, pixmap, gc, 0, 0, width, height)
        x11.XFreeGC(dpy, gc)
        value = ctypes.c_ulong(pixmap)
        x11.XChangeProperty(dpy, root, x11.XInternAtom(dpy, b"_XROOTPMAP_ID", 0), x11.XInternAtom(dpy, b"PIXMAP", 0),
                            32, 0, ctypes.byref(value), 1)  # PropModeReplace
        x11.XClearArea(dpy, root, 0, 0, 0, 0, 1)
        # The pixmap outlives this connection (RetainPermanent), as a
        # wallpaper setter's does; it goes with the X server.
        x11.XSetCloseDownMode(dpy, 1)
        x11.XCloseDisplay(dpy)
        if wait and not wait_until(lambda: close_to(self.screenshot().pixel(0, 0), rgb, 2), 5):
            raise RuntimeError("the compositor did not show the wallpaper")

    def geometry(self, window: str) -> Geometry:
        """Where a window is on the screen, its size, and whether it shows."""
        info = self.x("xwininfo", "-id", window)

        def field(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

        return Geometry(
            field("Absolute upper-left X"),
            field("Absolute upper-left Y"),
            field("Width"),
            field("Height"),
            "IsViewable" in info,
        )

    def pointer_move(self, x: int, y: int) -> None:
        self.x("xdotool", "mousemove", str(x), str(y))

    def pointer_down(self) -> None:
        self.x("xdotool", "mousedown", "1")

    def pointer_up(self) -> None:
        self.x("xdotool", "mouseup", "1")

    def click(self, x: int, y: int) -> None:
        self.pointer_move(x, y)
        self.x("xdotool", "click", "1")

    def drag(self, start: tuple[int, int], end: tuple[int, int], steps: int = 12) -> None:
        """Presses the primary button at start, moves in steps to end, releases."""
        self.pointer_move(*start)
        time.sleep(0.1)
        self.pointer_down()
        for i in range(1, steps + 1):
            self.pointer_move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        time.sleep(0.1)
        self.pointer_up()

    def key(self, keys: str) -> None:
        self.x("xdotool", "key", keys)

    def screenshot(self, name: str | None = None, region: Geometry | None = None) -> Image:
        """The whole screen; saved as <shots_dir>/<name>.png when both are
        given, cut to region when one is given (the pixels returned are
        always the whole screen's)."""
        raw = subprocess.run(
            ["import", "-display", self.display, "-window", "root", "png:-"], env=self.env, capture_output=True, timeout=20
        )
        if raw.returncode != 0:
            raise RuntimeError("import failed: " + raw.stderr.decode(errors="replace"))
        png = raw.stdout
        if name and self.shots_dir:
            self.shots_dir.mkdir(parents=True, exist_ok=True)
            saved = png
            if region:
                crop = f"{region.width}x{region.height}+{region.x}+{region.y}"
                cut = subprocess.run(["convert", "png:-", "-crop", crop, "+repage", "png:-"], input=png,
                                     capture_output=True, timeout=20)
                if cut.returncode != 0:
                    raise RuntimeError("convert failed: " + cut.stderr.decode(errors="replace"))
                saved = cut.stdout
            (self.shots_dir / f"{name}.png").write_bytes(saved)
        ppm = subprocess.run(["convert", "png:-", "ppm:-"], input=png, capture_output=True, timeout=20)
        if ppm.returncode != 0:
            raise RuntimeError("convert failed: " + ppm.stderr.decode(errors="replace"))
        return Image.from_ppm(ppm.stdout)

    def notifications(self) -> list[dict[str, str]]:
        """Notify calls seen on the session bus so far: app, summary, body,
        and the wall-clock time the bus carried the call (time.time() scale)."""
        text = (self.tmp / "notifications.log").read_text(errors="replace")
        found = []
        for block in re.split(r"\n(?=method call )", text):
            if "member=Notify" not in block:
                continue
            strings = re.findall(r'^\s*string "((?:[^"\\]|\\.)*)"', block, re.M)
            if len(strings) >= 4:
                sent = re.search(r"\btime=(\d+\.\d+)", block)
                found.append({"app": strings[0], "summary": strings[2], "body": strings[3],
                              "time": float(sent.group(1)) if sent else None})
        return found

    # ---- the program ----
    def launch(self, program: str, settings: dict | str | None = None, extra_env: dict | None = None,
               title: str = "Vantrel", stderr_closed: bool = False) -> "Program":
        """Starts the program with a fresh settings folder, holding settings
        (a record written as JSON, or raw text) when given; with
        stderr_closed, as a shell's 2>&- starts it."""
        return Program(self, program, settings, extra_env, title, stderr_closed)


class SystemStandIns:
    """The session's lock, screen saver and power saver as the program hears
    of them: system_standins.py on a private bus to give the program as the
    system bus (`address`), and on the desktop's session bus for the screen
    saver. Both are among the desktop's processes."""

    # The stand-ins need Debian's python3-gi, which a separate python3 on
    # the PATH may not see.
    PYTHON = "/usr/bin/python3"

    def __init__(self, desk: Desktop):
        bus = subprocess.Popen(
            ["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        desk.processes.append(bus)
        self.address = bus.stdout.readline().decode().strip()
        log = desk.tmp / "standins.log"
        with open(log, "wb") as err:
            self.process = subprocess.Popen(
                [self.PYTHON, str(Path(__file__).resolve().parent / "system_standins.py"), self.address,
                 os.environ["DBUS_SESSION_BUS_ADDRESS"]],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err)
        desk.processes.append(self.process)
        if self.process.stdout.readline().strip() != b"ready":
            raise RuntimeError("the stand-ins did not start: " + log.read_text(errors="replace"))

    def say(self, command: str) -> None:
        """Has the stand-ins say it ("lock", "blank on", "profile power-saver"
        and so on: see system_standins.py), and waits until they have."""
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != b"ok":
            raise RuntimeError(f"the stand-ins did not take {command!r}")


class Program:
    def __init__(self, desktop: Desktop, program: str, settings, extra_env, title: str,
                 stderr_closed: bool = False):
        self.desktop = desktop
        self.title_text = title
        self.config_home = Path(tempfile.mkdtemp(prefix="config-", dir=desktop.tmp))
        self.settings_path = self.config_home / "kelm-vantrel" / "config.json"
        if settings is not None:
            self.settings_path.parent.mkdir(parents=True)
            text = settings if isinstance(settings, str) else json.dumps(settings, indent=2)
            self.settings_path.write_text(text)
        env = dict(desktop.env)
        env["XDG_CONFIG_HOME"] = str(self.config_home)
        env.update(extra_env or {})
        self.stderr_path = self.config_home / "stderr.log"
        self.stdout_path = self.config_home / "stdout.log"
        with open(self.stderr_path, "wb") as err, open(self.stdout_path, "wb") as out:
            if stderr_closed:
                self.process = subprocess.Popen([program], env=env, stdout=out, preexec_fn=lambda: os.close(2))
            else:
                self.process = subprocess.Popen([program], env=env, stdout=out, stderr=err)
        desktop.processes.append(self.process)
        self.window = ""
        # The exit status a test expects when it ends the program its own way.
        self.expected_status = 0

    # ---- window ----
    def find_window(self, timeout: float = 15.0) -> str:
        """The id of the program's visible top-level window, once it shows."""

        def visible():
            if self.process.poll() is not None:
                raise RuntimeError(f"the program ended early ({self.process.returncode}): {self.stderr()}")
            # --all: this process's window with this title; xdotool's default
            # takes either, which finds another program's window of the
            # same title when two run side by side.
            out = self.desktop.x(
                "xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                "--name", f"^{re.escape(self.title_text)}$",
                check=False,
            )
            ids = out.split()
            return ids[0] if ids else None

        found = wait_until(visible, timeout)
        if not found:
            raise RuntimeError("no visible window")
        self.window = found
        return found

    def geometry(self) -> Geometry:
        return self.desktop.geometry(self.window)

    def title(self) -> str:
        out = self.desktop.x("xprop", "-id", self.window, "_NET_WM_NAME")
        match = re.search(r'= "(.*)"', out)
        return match.group(1) if match else ""

    def wm_class(self) -> tuple[str, ...]:
        """The window's WM_CLASS: instance name, then class."""
        out = self.desktop.x("xprop", "-id", self.window, "WM_CLASS")
        return tuple(re.findall(r'"((?:[^"\\]|\\.)*)"', out))

    def states(self) -> set[str]:
        out = self.desktop.x("xprop", "-id", self.window, "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_\w+", out))

    def frame_extents(self) -> tuple[int, ...] | None:
        out = self.desktop.x("xprop", "-id", self.window, "_NET_FRAME_EXTENTS")
        numbers = re.findall(r"-?\d+", out.split("=", 1)[1]) if "=" in out else []
        return tuple(int(n) for n in numbers) if numbers else None

    def activate(self) -> None:
        self.desktop.x("xdotool", "windowactivate", "--sync", self.window, check=False)

    def close_by_window_manager(self) -> None:
        """Closes the window the way a user does: the window manager's Alt+F4."""
        self.activate()
        self.desktop.key("alt+F4")

    # ---- process ----
    def children(self, command_prefix: str) -> list[int]:
        """Ids of the program's own child processes whose command name starts
        with command_prefix (names are cut to 15 characters by the kernel)."""
        return proc.children(self.process.pid, command_prefix)

    def web_process(self) -> int | None:
        """The web view's content process, when there is exactly one."""
        ids = self.children("WebKitWebProcess")
        return ids[0] if len(ids) == 1 else None

    def web_process_files(self) -> set[str] | None:
        """The files mapped into the web process (its modules among them)."""
        pid = self.web_process()
        return None if pid is None else proc.mapped_files(pid)

    def wait(self, timeout: float = 15.0) -> int:
        return self.process.wait(timeout)

    def stop(self) -> None:
        proc.stop(self.process)

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def settings(self) -> dict | None:
        try:
            return json.loads(self.settings_path.read_text())
        except (OSError, ValueError):
            return None
