#!/usr/bin/python3
"""Prints the size of the icon that the top-level window with the given title carries
(its _NET_WM_ICON property) as WIDTHxHEIGHT, or "none".

usage: window-icon.py TITLE
"""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]

dpy = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(dpy)
NET_WM_NAME = x11.XInternAtom(dpy, b"_NET_WM_NAME", 0)
NET_WM_ICON = x11.XInternAtom(dpy, b"_NET_WM_ICON", 0)
ANY = 0


def prop(win, atom, longs):
    actual, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x11.XGetWindowProperty(dpy, win, atom, 0, longs, 0, ANY, ctypes.byref(actual), ctypes.byref(fmt),
                              ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None, 0, 0
    return data, fmt.value, n.value


def children(win):
    r, p, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(dpy, win, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if kids:
        x11.XFree(kids)
    return out


want = sys.argv[1].encode("utf-8")
for win in children(root):
    data, fmt, n = prop(win, NET_WM_NAME, 1024)
    if data is None:
        continue
    name = ctypes.string_at(data, n)
    x11.XFree(data)
    if name != want:
        continue
    data, fmt, n = prop(win, NET_WM_ICON, 2)
    if data is None or n < 2:
        print("none")
    else:
        longs = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
        print(f"{longs[0]}x{longs[1]}")
        x11.XFree(data)
    sys.exit(0)
print("no window")
