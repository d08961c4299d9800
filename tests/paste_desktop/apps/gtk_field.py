#!/usr/bin/python3
# A GTK 3 text field for the paste tests. Commands on standard input, one answer line each.
import base64
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

window = Gtk.Window(title="field")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(300, 40)
window.connect("destroy", Gtk.main_quit)


def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def focused():
    return window.is_active() and entry.has_focus()


def await_focus(timeout_ms):
    """Answers once the field has the focus, which arrives as an event, or "no" at the deadline."""
    state = {"done": False, "handlers": []}

    def finish(yes):
        if state["done"]:
            return False
        state["done"] = True
        for obj, handler in state["handlers"]:
            obj.disconnect(handler)
        answer("yes" if yes else "no")
        return False

    def check(*_):
        if focused():
            finish(True)
        return False

    state["handlers"] = [(window, window.connect("notify::is-active", check)),
                         (entry, entry.connect("notify::has-focus", check))]
    GLib.timeout_add(timeout_ms, finish, False)
    check()


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    command = line.strip().split(" ", 1)[0]
    if command == "window":
        answer(str(window.get_window().get_xid()))
    elif command == "focused":
        answer("yes" if focused() else "no")
    elif command == "await-focus":
        await_focus(int(line.strip().split(" ", 1)[1]))
    elif command == "text":
        answer("text " + base64.b64encode(entry.get_text().encode("utf-8")).decode("ascii"))
    elif command == "select":
        # select <text in base64> <anchor> <cursor>, in characters
        _, text, anchor, cursor = line.strip().split(" ")
        entry.set_text(base64.b64decode(text).decode("utf-8"))
        entry.select_region(int(anchor), int(cursor))
        answer("ok")
    elif command == "password":
        entry.set_visibility(False)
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
