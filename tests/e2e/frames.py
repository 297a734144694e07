"""Frames a window draws, seen from the X server through the DAMAGE
extension: each drawing the program sends to its window damages it.

FrameCounter counts frames over a period (a burst of damage within a few
milliseconds of server time is one frame): what the benchmark and the
session tests read. FrameWatch time-stamps every report on a thread of its
own, for the longest gap around a moment:

    with FrameWatch(display, window_id) as watch:
        ...
    longest_gap(watch.times, start, end)

Both use libX11 and libXdamage through ctypes (both come with GTK).
"""


from __future__ import annotations

import ctypes
import time

_DAMAGE_REPORT_NON_EMPTY = 2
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
    _fields_ = [("type", ctypes.c_int), ("damage", _DamageNotify), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window that went away (the program ended first) must not end this
# process through Xlib's default error handler.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)


class FrameCounter:
    """Counts the frames drawn into one X window of the given display."""

    def __init__(self, display: str, window: int):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XSetErrorHandler(_ignore_errors)
        self.xdamage = ctypes.CDLL("libXdamage.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                       ctypes.POINTER(ctypes.c_int)]
        self.xdamage.XDamageCreate.restype = ctypes.c_ulong
        self.xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.xdamage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        self.xdamage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not self.xdamage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no Damage extension")
        self.notify_type = base.value + _DAMAGE_NOTIFY
        self.damage = self.xdamage.XDamageCreate(self.dpy, window, _DAMAGE_REPORT_NON_EMPTY)
        self.x11.XSync(self.dpy, 0)

    def _drain(self, stamps: list[int] | None) -> None:
        event = _Event()
        while self.x11.XPending(self.dpy):
            self.x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == self.notify_type:
                if stamps is not None:
                    stamps.append(event.damage.timestamp)
                # Cleared, so the next drawing reports again.
                self.xdamage.XDamageSubtract(self.dpy, self.damage, 0, 0)

    def per_second(self, seconds: float) -> float:
        """Frames a second over the next `seconds`."""
        self.x11.XSync(self.dpy, 0)
        self._drain(None)
        stamps: list[int] = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.x11.XSync(self.dpy, 0)
            self._drain(stamps)
            time.sleep(0.002)
        frames = 0
        last = None
        for stamp in stamps:
            if last is None or stamp - last > _SAME_FRAME_MS:
                frames += 1
            last = stamp
        return frames / seconds

    def close(self) -> None:
        self.xdamage.XDamageDestroy(self.dpy, self.damage)
        self.x11.XCloseDisplay(self.dpy)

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
