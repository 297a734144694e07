"""libX11 and libXdamage through ctypes (both come with GTK), for what the
tests do faster or more exactly than the X command-line tools: reading
screen pixels (Screen), setting the wallpaper, watching a window's frames.
Each call is declared here once; `open_display` gives a connection.
"""

from __future__ import annotations

import ctypes
from dataclasses import dataclass

c_void_p, c_ulong, c_int, c_uint = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, as far as the tests read it."""

    _fields_ = [
        ("width", c_int), ("height", c_int), ("xoffset", c_int), ("format", c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", c_int), ("bitmap_unit", c_int),
        ("bitmap_bit_order", c_int), ("bitmap_pad", c_int), ("depth", c_int),
        ("bytes_per_line", c_int), ("bits_per_pixel", c_int),
    ]


x11 = ctypes.CDLL("libX11.so.6")
xdamage = ctypes.CDLL("libXdamage.so.1")

for _lib, _name, _result, _arguments in [
    (x11, "XInitThreads", c_int, []),
    (x11, "XOpenDisplay", c_void_p, [ctypes.c_char_p]),
    (x11, "XCloseDisplay", c_int, [c_void_p]),
    (x11, "XDefaultRootWindow", c_ulong, [c_void_p]),
    (x11, "XConnectionNumber", c_int, [c_void_p]),
    (x11, "XSync", c_int, [c_void_p, c_int]),
    (x11, "XPending", c_int, [c_void_p]),
    (x11, "XNextEvent", c_int, [c_void_p, c_void_p]),
    (x11, "XGetImage", ctypes.POINTER(XImage), [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_ulong, c_int]),
    (x11, "XDestroyImage", c_int, [ctypes.POINTER(XImage)]),
    (x11, "XCreatePixmap", c_ulong, [c_void_p, c_ulong, c_uint, c_uint, c_uint]),
    (x11, "XCreateGC", c_void_p, [c_void_p, c_ulong, c_ulong, c_void_p]),
    (x11, "XSetForeground", c_int, [c_void_p, c_void_p, c_ulong]),
    (x11, "XFillRectangle", c_int, [c_void_p, c_ulong, c_void_p, c_int, c_int, c_uint, c_uint]),
    (x11, "XFreeGC", c_int, [c_void_p, c_void_p]),
    (x11, "XInternAtom", c_ulong, [c_void_p, ctypes.c_char_p, c_int]),
    (x11, "XChangeProperty", c_int, [c_void_p, c_ulong, c_ulong, c_ulong, c_int, c_int, c_void_p, c_int]),
    (x11, "XClearArea", c_int, [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_int]),
    (x11, "XSetCloseDownMode", c_int, [c_void_p, c_int]),
    (xdamage, "XDamageQueryExtension", c_int, [c_void_p, ctypes.POINTER(c_int), ctypes.POINTER(c_int)]),
    (xdamage, "XDamageCreate", c_ulong, [c_void_p, c_ulong, c_int]),
    (xdamage, "XDamageSubtract", None, [c_void_p, c_ulong, c_ulong, c_ulong]),
    (xdamage, "XDamageDestroy", None, [c_void_p, c_ulong]),
]:
    _function = getattr(_lib, _name)
    _function.restype, _function.argtypes = _result, _arguments

# Frames are watched on a thread of their own while the test reads pixels on
# its own connection: Xlib must lock (as it does by itself from libX11 1.8).
x11.XInitThreads()

_ERROR_HANDLER = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p)
# Xlib's default handler ends the process on any error, such as asking for
# a window that went away (the program ended first) or a rectangle off the
# screen; the callers tell a failure by what the calls give back.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)


def open_display(name: str) -> int:
    """A connection to the display (an X server's ":N"), which an X error
    does not end; raises when there is none."""
    x11.XSetErrorHandler(_ignore_errors)
    dpy = x11.XOpenDisplay(name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {name}")
    return dpy


@dataclass
class Pixels:
    """A rectangle of the screen as the X server holds it: 32 bits a pixel,
    blue, green, red and one unused byte."""

    x: int
    y: int
    width: int
    height: int
    stride: int
    data: bytes  # BGRX

    def rgb(self, px: int, py: int) -> tuple[int, int, int]:
        at = py * self.stride + px * 4
        return self.data[at + 2], self.data[at + 1], self.data[at]


class Screen:
    """Reads rectangles of the composited screen (the root window), quicker
    than a screenshot through ImageMagick."""

    def __init__(self, display: str):
        self.dpy = open_display(display)
        self.root = x11.XDefaultRootWindow(self.dpy)

    def grab(self, x: int, y: int, w: int, h: int) -> Pixels | None:
        """The rectangle, cut at the screen's top and left edges; None where
        it does not lie on the screen."""
        x, y = max(0, x), max(0, y)
        image = x11.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        img = image.contents
        if img.bits_per_pixel != 32:
            x11.XDestroyImage(image)
            raise RuntimeError("expected a 32-bit screen")
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        pixels = Pixels(x, y, img.width, img.height, img.bytes_per_line, data)
        x11.XDestroyImage(image)
        return pixels

    def close(self) -> None:
        x11.XCloseDisplay(self.dpy)
