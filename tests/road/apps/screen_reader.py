#!/usr/bin/python3
# What a screen reader tells its user about one application: one command a line on standard
# input, one answer a line.
#   find <base64 name> <role>   "at <x> <y> <width> <height>" (screen) of the first object with
#                               that name and role (blanks in the role as "_") that shows on
#                               the screen, else "none"
#   containing <base64 text>    "named <base64 name>" of the first object whose name holds the
#                               text and that shows on the screen, else "none"
#   focused                     "focused <base64 name> <base64 role>" of the object that last
#                               took the focus (a menu row as the arrow keys reach it), else "none"
import base64
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

application = sys.argv[1]
focused = None


def encode(text):
    return base64.b64encode((text or "").encode("utf-8")).decode("ascii")


def nodes(node, depth=0):
    yield node
    if depth > 60:
        return
    try:
        count = node.get_child_count()
    except Exception:  # gone meanwhile
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            yield from nodes(child, depth + 1)


def showing_named(accept):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_name() != application:
                continue
        except Exception:
            continue
        for node in nodes(app):
            try:
                name = node.get_name()
                if not name or not accept(name) or not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
            except Exception:
                continue
            return name
    return None


def find(name, role):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_name() != application:
                continue
        except Exception:
            continue
        for node in nodes(app):
            try:
                if node.get_name() != name or node.get_role_name() != role:
                    continue
                if not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                extents = node.get_extents(Atspi.CoordType.SCREEN)
            except Exception:
                continue
            if extents.width > 0 and extents.height > 0:
                return extents
    return None


def on_focus(event):
    global focused
    if not event.detail1:
        return
    try:
        source = event.source
        if source.get_application().get_name() != application:
            return
        focused = (source.get_name(), source.get_role_name())
    except Exception:  # the object may be gone already
        return


def answer(parts):
    if len(parts) == 3 and parts[0] == "find":
        extents = find(base64.b64decode(parts[1]).decode("utf-8"), parts[2].replace("_", " "))
        if extents is not None:
            return "at %d %d %d %d" % (extents.x, extents.y, extents.width, extents.height)
    elif len(parts) == 2 and parts[0] == "containing":
        text = base64.b64decode(parts[1]).decode("utf-8")
        name = showing_named(lambda n: text in n)
        if name is not None:
            return "named " + encode(name)
    elif parts == ["focused"] and focused is not None:
        return "focused %s %s" % (encode(focused[0]), encode(focused[1]))
    return "none"


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    sys.stdout.write(answer(line.split()) + "\n")
    sys.stdout.flush()
    return True


listener = Atspi.EventListener.new(on_focus)
listener.register("object:state-changed:focused")
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  on_input)
print("ready", flush=True)
loop.run()
