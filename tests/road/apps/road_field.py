#!/usr/bin/python3
# A GTK 3 text field as a user's target application for the whole-road tests, the benchmark
# and the demo. Commands on standard input, one answer line each; texts travel as base64.
import base64
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

window = Gtk.Window(title="road field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(420, 40)
window.connect("destroy", Gtk.main_quit)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
# When a paste keystroke reached this window, on CLOCK_MONOTONIC.
events = []


def encode(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def decode(text):
    return base64.b64decode(text).decode("utf-8")


def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_key(_widget, event):
    if event.keyval in (Gdk.KEY_v, Gdk.KEY_V) and event.state & Gdk.ModifierType.CONTROL_MASK:
        events.append("paste@%d" % time.monotonic_ns())
    return False


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    parts = line.strip().split(" ", 1)
    command, argument = parts[0], parts[1] if len(parts) > 1 else ""
    if command == "window":
        answer(str(window.get_window().get_xid()))
    elif command == "focused":
        answer("yes" if window.is_active() and entry.has_focus() else "no")
    elif command == "text":
        answer("text " + encode(entry.get_text()))
    elif command == "clear":
        entry.set_text("")
        del events[:]
        answer("ok")
    elif command == "copy":
        # This application takes the clipboard, as a user's copy would.
        clipboard.set_text(decode(argument), -1)
        answer("ok")
    elif command == "clipboard":
        text = clipboard.wait_for_text()
        answer("clipboard " + encode(text if text is not None else ""))
    elif command == "events":
        answer("events " + " ".join(events))
    else:
        answer("unknown")
    return True


def on_mapped(*_):
    entry.grab_focus()
    answer("ready")
    return False


window.connect("map-event", on_mapped)
window.connect("key-press-event", on_key)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
