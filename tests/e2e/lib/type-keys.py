#!/usr/bin/python3
"""Types text into whatever window has the keyboard focus, then presses Return, through the X
server's test extension (as a user at the keyboard would).

usage: type-keys.py TEXT        (an empty TEXT presses Escape instead of Return)
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
dpy = x11.XOpenDisplay(None)

NAMES = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", " ": "space", "~": "asciitilde"}
shift = x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(b"Shift_L"))


def key(name):
    sym = x11.XStringToKeysym(name.encode())
    code = x11.XKeysymToKeycode(dpy, sym)
    # Keys that need Shift on a US layout.
    shifted = name in ("underscore", "asciitilde") or (len(name) == 1 and name.isupper())
    if shifted:
        xtst.XTestFakeKeyEvent(dpy, shift, 1, 0)
    xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    if shifted:
        xtst.XTestFakeKeyEvent(dpy, shift, 0, 0)
    x11.XFlush(dpy)
    time.sleep(0.12)


time.sleep(0.3)
if not sys.argv[1]:
    key("Escape")
    sys.exit(0)
for ch in sys.argv[1]:
    key(NAMES.get(ch, ch))
time.sleep(0.5)
key("Return")
