#!/usr/bin/python3
# A GTK 3 text field as a user's target application, for the paste, learning and whole-road
# tests, the benchmark and the demo, on X11 or as a native Wayland client (GDK_BACKEND=wayland).
# Commands on standard input, one answer line each; texts travel as base64 UTF-8:
#   window (the X window id, or "wayland"), focused, await-focus <ms>, text,
#   select <text> <anchor> <cursor>, password, terminal (the purpose a terminal gives its input method),
#   settext <text> (the caret goes to the end),
#   clear, copy <text>, clipboard, events (when Ctrl+V reached the window since the last
#   clear: "paste@<CLOCK_MONOTONIC ns>" words), preedit (the input method's unconfirmed entry
#   shown in the field), await-text <text> <ms> (once the field holds the text: "text@<ns>", the
#   CLOCK_MONOTONIC time of the change that made it so, even one before the command; or "no").
# With the argument "multiline" the field is a text view that keeps line breaks; select and
# password are then unknown.
import base64
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

multiline = "multiline" in sys.argv[1:]
window = Gtk.Window(title="field")
entry = Gtk.TextView() if multiline else Gtk.Entry()
window.add(entry)
window.set_default_size(420, 40)
window.connect("destroy", Gtk.main_quit)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
events = []
preedit = {"text": ""}
entry.connect("preedit-changed", lambda _entry, text: preedit.update(text=text))
# The time of the last change of the text, and the await-text waiters to tell.
changed = {"ns": 0, "waiters": []}


def on_changed(*_):
    changed["ns"] = time.monotonic_ns()
    for waiter in list(changed["waiters"]):
        waiter()


(entry.get_buffer() if multiline else entry).connect("changed", on_changed)


def encode(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def decode(text):
    return base64.b64decode(text).decode("utf-8")


def field_text():
    if multiline:
        buffer = entry.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    return entry.get_text()


def set_field_text(text):
    if multiline:
        buffer = entry.get_buffer()
        buffer.set_text(text)
        buffer.place_cursor(buffer.get_end_iter())
    else:
        entry.set_text(text)
        entry.set_position(-1)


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


def await_text(wanted, timeout_ms):
    state = {"done": False}

    def finish(line):
        if state["done"]:
            return False
        state["done"] = True
        changed["waiters"].remove(check)
        answer(line)
        return False

    def check():
        if field_text() == wanted:
            finish("text@%d" % changed["ns"])

    changed["waiters"].append(check)
    GLib.timeout_add(timeout_ms, finish, "no")
    check()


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
        gdk_window = window.get_window()
        answer(str(gdk_window.get_xid()) if isinstance(gdk_window, GdkX11.X11Window) else "wayland")
    elif command == "focused":
        answer("yes" if focused() else "no")
    elif command == "await-focus":
        await_focus(int(argument))
    elif command == "text":
        answer("text " + encode(field_text()))
    elif command == "await-text":
        text, timeout_ms = argument.split(" ")
        await_text(decode(text), int(timeout_ms))
    elif command in ("select", "password") and multiline:
        answer("unknown")
    elif command == "select":
        # in characters
        text, anchor, cursor = argument.split(" ")
        entry.set_text(decode(text))
        entry.select_region(int(anchor), int(cursor))
        answer("ok")
    elif command == "password":
        # As a password field says so: hidden text, and the purpose input methods read.
        entry.set_visibility(False)
        entry.set_input_purpose(Gtk.InputPurpose.PASSWORD)
        answer("ok")
    elif command == "terminal":
        entry.set_input_purpose(Gtk.InputPurpose.TERMINAL)
        answer("ok")
    elif command == "settext":
        set_field_text(decode(argument))
        answer("ok")
    elif command == "clear":
        set_field_text("")
        del events[:]
        answer("ok")
    elif command == "copy":
        # This application takes the clipboard, as a user's copy would.
        clipboard.set_text(decode(argument), -1)
        answer("ok")
    elif command == "clipboard":
        text = clipboard.wait_for_text()
        answer("clipboard " + encode(text if text is not None else ""))
    elif command == "preedit":
        answer("preedit " + encode(preedit["text"]))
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
