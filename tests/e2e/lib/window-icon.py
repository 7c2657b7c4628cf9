#!/usr/bin/python3
"""Prints the size of the icon that the top-level window with the given title carries
(its _NET_WM_ICON property) as WIDTHxHEIGHT, "none", or "no window".

usage: window-icon.py TITLE
"""
import ctypes
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwindows import NET_WM_ICON, find_window, prop, x11  # noqa: E402

win = find_window(sys.argv[1])
if win is None:
    print("no window")
    sys.exit(0)
data, fmt, n = prop(win, NET_WM_ICON, 2)
if data is None or n < 2:
    print("none")
else:
    longs = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
    print(f"{longs[0]}x{longs[1]}")
    x11.XFree(data)
