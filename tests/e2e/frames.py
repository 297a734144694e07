"""Frames a window draws, counted from outside through the X Damage
extension: each drawing the program sends to its window damages it, and a
burst of damage within a few milliseconds of server time is one frame. This
is what reaches the screen, whatever the page's own frame callbacks do.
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
