#!/usr/bin/python3
"""Screenshots and input for a headless GNOME Shell over its D-Bus interfaces; run as the
session's user with Debian's python3 (it needs python3-gi) by gnome_session.py.

Reads one command a line on standard input and answers each with "ok [RESULT]" or
"error MESSAGE":
  shot PATH             a PNG of the screen (org.gnome.Shell.Screenshot; the shell lets
                        only a few bus names use it, so this process owns
                        org.gnome.Screenshot first)
  key KEYSYM[+KEYSYM]   presses the keys in order and releases them in reverse (X keysym
                        values in hexadecimal, e.g. ff1b for Escape)
  move X Y              the pointer to (X, Y): a remote-desktop session's relative motion
                        (absolute motion needs a screen-cast stream): far to the top left,
                        where it stops at (0, 0), then by (X, Y)
  button B              presses and releases a button (evdev code, e.g. 272)
  overview-hidden       whether the shell shows no overview (org.gnome.Shell's
                        OverviewActive property)
"""

import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name_owned = False
rd_session = None


def call(dest, path, iface, method, args=None, reply=None):
    return bus.call_sync(dest, path, iface, method, args, reply and GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None)


def own_screenshot_name():
    global name_owned
    if not name_owned:
        res = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)")
        if res.unpack()[0] not in (1, 4):
            raise RuntimeError(f"could not own org.gnome.Screenshot ({res.unpack()[0]})")
        name_owned = True


def remote_desktop():
    global rd_session
    if rd_session is None:
        path = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                    "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
        call("org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session",
             "Start")
        rd_session = path
    return rd_session


def rd(method, fmt, *args):
    call("org.gnome.Mutter.RemoteDesktop", remote_desktop(),
         "org.gnome.Mutter.RemoteDesktop.Session", method, GLib.Variant(fmt, args))


def handle(words):
    what = words[0]
    if what == "shot":
        own_screenshot_name()
        ok, used = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                        "org.gnome.Shell.Screenshot", "Screenshot",
                        GLib.Variant("(bbs)", (False, False, words[1])), "(bs)").unpack()
        if not ok:
            raise RuntimeError("the shell took no screenshot")
        return used
    if what == "key":
        syms = [int(k, 16) for k in words[1].split("+")]
        for k in syms:
            rd("NotifyKeyboardKeysym", "(ub)", k, True)
        for k in reversed(syms):
            rd("NotifyKeyboardKeysym", "(ub)", k, False)
        return ""
    if what == "move":
        rd("NotifyPointerMotionRelative", "(dd)", -100000.0, -100000.0)
        rd("NotifyPointerMotionRelative", "(dd)", float(words[1]), float(words[2]))
        # The shell finds the surface under the pointer when it next draws its stage; a
        # button sent before then goes to the surface the pointer was over. Nothing tells
        # when that has happened: a few frames' time is given.
        time.sleep(0.25)
        return ""
    if what == "button":
        b = int(words[1])
        rd("NotifyPointerButton", "(ib)", b, True)
        rd("NotifyPointerButton", "(ib)", b, False)
        return ""
    if what == "overview-hidden":
        v = call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), "(v)").unpack()[0]
        return "yes" if not v else "no"
    raise RuntimeError(f"unknown command {what}")


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    try:
        print("ok", handle(words), flush=True)
    except Exception as e:  # every failure is answered; the caller decides
        print("error", str(e).replace("\n", " "), flush=True)
