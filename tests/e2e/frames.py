"""Frames a window draws, seen from the X server through the DAMAGE
extension: each drawing the program sends to its window damages it.

FrameWatch records every report on a thread of its own, with the wall-clock
time it came and the server's time stamp, for as long as it is open:

    with FrameWatch(display, window_id) as watch:
        fps = watch.per_second(3)       # frames drawn over the next 3 s
        ...
    longest_gap(watch.times, start, end)

A burst of reports within a few milliseconds of server time is one frame:
one frame's damage arrives in a few requests.
"""

from __future__ import annotations

import ctypes
import select
import threading
import time

from xlib import open_display, x11, xdamage

_DAMAGE_REPORT_NON_EMPTY = 3  # one report until the damage is taken away again
_DAMAGE_NOTIFY = 0
# Damage from one frame arrives in a few requests, all within this much
# server time of the first.
_SAME_FRAME_MS = 4


class _DamageNotify(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
        ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong),
    ]


class _Event(ctypes.Union):
    # XEvent is 24 longs.
    _fields_ = [("type", ctypes.c_int), ("damage", _DamageNotify), ("pad", ctypes.c_long * 24)]


class FrameWatch:
    """Watches one X window of the given display from open (the `with`
    block, or open()) to close()."""

    def __init__(self, display: str, window: str | int):
        self.display = display
        self.window = int(window, 0) if isinstance(window, str) else window
        # (wall-clock time the report came, server time stamp in ms)
        self._reports: list[tuple[float, int]] = []
        self._stop = threading.Event()
        self._ready = threading.Event()
        self._error: str | None = None
        self._thread = threading.Thread(target=self._run, daemon=True)

    def open(self) -> "FrameWatch":
        self._thread.start()
        self._ready.wait(10)
        if self._error:
            raise RuntimeError(self._error)
        return self

    def close(self) -> None:
        self._stop.set()
        self._thread.join(10)

    def __enter__(self) -> "FrameWatch":
        return self.open()

    def __exit__(self, *exc) -> None:
        self.close()

    @property
    def times(self) -> list[float]:
        """The wall-clock time (time.time()) of every report so far."""
        return [wall for wall, _ in self._reports]

    def per_second(self, seconds: float) -> float:
        """Frames a second drawn over the next `seconds`."""
        start = time.time()
        time.sleep(seconds)
        end = time.time()
        frames = 0
        last = None
        for wall, stamp in list(self._reports):
            if not start <= wall <= end:
                continue
            if last is None or stamp - last > _SAME_FRAME_MS:
                frames += 1
            last = stamp
        return frames / seconds

    def _run(self) -> None:
        try:
            dpy = open_display(self.display)
        except RuntimeError as error:
            self._error = str(error)
            self._ready.set()
            return
        try:
            base, error_base = ctypes.c_int(), ctypes.c_int()
            if not xdamage.XDamageQueryExtension(dpy, ctypes.byref(base), ctypes.byref(error_base)):
                self._error = "the X server has no DAMAGE extension"
                return
            damage = xdamage.XDamageCreate(dpy, self.window, _DAMAGE_REPORT_NON_EMPTY)
            x11.XSync(dpy, 0)
            self._ready.set()
            event = _Event()
            fd = x11.XConnectionNumber(dpy)
            while not self._stop.is_set():
                if not x11.XPending(dpy):
                    select.select([fd], [], [], 0.05)
                    continue
                x11.XNextEvent(dpy, ctypes.byref(event))
                if event.type == base.value + _DAMAGE_NOTIFY:
                    self._reports.append((time.time(), event.damage.timestamp))
                    # Cleared, so the next drawing reports again.
                    xdamage.XDamageSubtract(dpy, damage, 0, 0)
            xdamage.XDamageDestroy(dpy, damage)
        finally:
            self._ready.set()
            x11.XCloseDisplay(dpy)


def longest_gap(times: list[float], start: float, end: float) -> float:
    """The longest stretch in [start, end] with no frame, in seconds; the
    stretches from start to the first frame and from the last to end count."""
    inside = [t for t in times if start <= t <= end]
    edges = [start, *inside, end]
    return max(b - a for a, b in zip(edges, edges[1:]))
