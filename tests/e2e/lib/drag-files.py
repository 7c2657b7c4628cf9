#!/usr/bin/python3
"""Drags files onto a point of the screen as a user would: a small GTK window offers the files as
a URI list, and the X server's test extension moves the pointer and the button.

usage: drag-files.py X Y PATH...
"""
import ctypes
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

target_x, target_y = int(sys.argv[1]), int(sys.argv[2])
uris = [GLib.filename_to_uri(p, None) for p in sys.argv[3:]]

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
dpy = x11.XOpenDisplay(None)


def move(x, y):
    xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
    x11.XFlush(dpy)


def button(down):
    xtst.XTestFakeButtonEvent(dpy, 1, 1 if down else 0, 0)
    x11.XFlush(dpy)


win = Gtk.Window()
win.set_decorated(False)
win.move(0, 0)
win.set_default_size(120, 120)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda w, ctx, data, info, t: data.set_uris(uris))
win.add(box)
win.connect("destroy", Gtk.main_quit)
win.show_all()

start = (60, 60)
steps = 25
plan = [(400, lambda: move(*start)), (600, lambda: button(True))]
for i in range(1, steps + 1):
    x = start[0] + (target_x - start[0]) * i // steps
    y = start[1] + (target_y - start[1]) * i // steps
    plan.append((650 + i * 40, (lambda x=x, y=y: move(x, y))))
t_end = 650 + steps * 40
plan.append((t_end + 150, lambda: move(target_x + 1, target_y + 1)))
plan.append((t_end + 400, lambda: button(False)))
plan.append((t_end + 1500, Gtk.main_quit))
for delay, action in plan:
    GLib.timeout_add(delay, lambda a=action: (a(), False)[1])
Gtk.main()
