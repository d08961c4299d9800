#!/usr/bin/python3
# Reports every change of an accessible name in one application, as a screen reader learns of
# it: "name <CLOCK_MONOTONIC ns> <base64 title of its window> <base64 name>", one line each.
import base64
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

application = sys.argv[1]


def encode(text):
    return base64.b64encode((text or "").encode("utf-8")).decode("ascii")


def window_of(accessible):
    # The object just below the application is its window.
    node = accessible
    for _ in range(64):
        parent = node.get_parent()
        if parent is None or parent.get_role() == Atspi.Role.APPLICATION:
            return node
        node = parent
    return node


def on_event(event):
    at = time.monotonic_ns()
    try:
        source = event.source
        if source.get_application().get_name() != application:
            return
        # The name is read back at once: the event carries only the object.
        name = source.get_name()
        window = window_of(source).get_name()
    except Exception:  # the object may be gone already
        return
    sys.stdout.write("name %d %s %s\n" % (at, encode(window), encode(name)))
    sys.stdout.flush()


listener = Atspi.EventListener.new(on_event)
listener.register("object:property-change:accessible-name")
print("ready", flush=True)
Atspi.event_main()
