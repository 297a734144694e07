"""When a window's pixels change, seen from the X server: one time stamp per
drawn frame, taken as the DAMAGE extension reports it (the way a compositing
manager learns that it has something new to show).

    with FrameWatch(display, window_id) as watch:
        ...
    watch.times          # wall-clock seconds (time.time()) of each drawn frame
    longest_gap(watch.times, start, end)

Uses libX11 and libXdamage through ctypes (both come with GTK).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import select
import threading
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_damage.XDamageCreate.restype = ctypes.c_ulong
_damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_damage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

_REPORT_NON_EMPTY = 3  # one event until the damage is taken away again
_XDAMAGE_NOTIFY = 0


class FrameWatch:
    def __init__(self, display: str, window: str | int):
        self.display = display
        self.window = int(window, 0) if isinstance(window, str) else window
        self.times: list[float] = []
        self._stop = threading.Event()
        self._ready = threading.Event()
        self._error: str | None = None
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self) -> "FrameWatch":
        self._thread.start()
        self._ready.wait(10)
        if self._error:
            raise RuntimeError(self._error)
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join(10)

    def _run(self) -> None:
        dpy = _x11.XOpenDisplay(self.display.encode())
        if not dpy:
            self._error = f"cannot open display {self.display}"
            self._ready.set()
            return
        try:
            base, error_base = ctypes.c_int(), ctypes.c_int()
            if not _damage.XDamageQueryExtension(dpy, ctypes.byref(base), ctypes.byref(error_base)):
                self._error = "the X server has no DAMAGE extension"
                return
            damage = _damage.XDamageCreate(dpy, self.window, _REPORT_NON_EMPTY)
            _x11.XSync(dpy, 0)
            self._ready.set()
            event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
            fd = _x11.XConnectionNumber(dpy)
            while not self._stop.is_set():
                if not _x11.XPending(dpy):
                    select.select([fd], [], [], 0.05)
                    continue
                _x11.XNextEvent(dpy, event)
                if ctypes.c_int.from_buffer(event).value == base.value + _XDAMAGE_NOTIFY:
                    self.times.append(time.time())
                    _damage.XDamageSubtract(dpy, damage, 0, 0)
            _damage.XDamageDestroy(dpy, damage)
        finally:
            self._ready.set()
            _x11.XCloseDisplay(dpy)


def longest_gap(times: list[float], start: float, end: float) -> float:
    """The longest stretch in [start, end] with no frame, in seconds; the
    stretches from start to the first frame and from the last to end count."""
    inside = [t for t in times if start <= t <= end]
    edges = [start, *inside, end]
    return max(b - a for a, b in zip(edges, edges[1:]))
