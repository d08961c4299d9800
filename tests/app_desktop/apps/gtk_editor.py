#!/usr/bin/python3
# A GTK 3 text field a user types corrections into. Commands on standard input, one answer
# line each: window, focused, text, settext <base64 UTF-8> (the caret goes to the end).
import base64
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

window = Gtk.Window(title="editor")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(400, 40)
window.connect("destroy", Gtk.main_quit)


def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    parts = line.strip().split(" ", 1)
    command = parts[0]
    if command == "window":
        answer(str(window.get_window().get_xid()))
    elif command == "focused":
        answer("yes" if window.is_active() and entry.has_focus() else "no")
    elif command == "text":
        answer("text " + base64.b64encode(entry.get_text().encode("utf-8")).decode("ascii"))
    elif command == "settext":
        text = base64.b64decode(parts[1]).decode("utf-8") if len(parts) > 1 else ""
        entry.set_text(text)
        entry.set_position(-1)
        answer("ok")
    else:
        answer("unknown")
    return True


def on_mapped(*_):
    entry.grab_focus()
    answer("ready")
    return False


window.connect("map-event", on_mapped)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
window.show_all()
Gtk.main()
