#!/usr/bin/python3
# An engine that behaves as a Japanese one does while the user types: each letter grows an
# unconfirmed entry shown in the field, Return confirms it. Registers itself, as "composing",
# with the daemon at IBUS_ADDRESS and answers "ready" on standard output.
import sys

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, GObject, IBus  # noqa: E402


class Composing(IBus.Engine):
    __gtype_name__ = "SoraneTestComposing"

    def __init__(self):
        super().__init__()
        self.entry = ""

    def show(self):
        self.update_preedit_text(IBus.Text.new_from_string(self.entry), len(self.entry), bool(self.entry))

    def do_process_key_event(self, keyval, keycode, state):
        if state & IBus.ModifierType.RELEASE_MASK:
            return False
        if keyval == IBus.KEY_Return and self.entry:
            self.commit_text(IBus.Text.new_from_string(self.entry))
            self.entry = ""
            self.show()
            return True
        if IBus.KEY_a <= keyval <= IBus.KEY_z:
            self.entry += "み"
            self.show()
            return True
        return False


bus = IBus.Bus()
if not bus.is_connected():
    sys.exit("no IBus daemon")
bus.connect("disconnected", lambda _bus: loop.quit())
factory = IBus.Factory.new(bus.get_connection())
factory.add_engine("composing", GObject.type_from_name("SoraneTestComposing"))
component = IBus.Component(name="com.pelgo.brightfern.vuderoro.TestComposing", description="", version="1",
                           license="", author="", homepage="", command_line="", textdomain="")
component.add_engine(IBus.EngineDesc(name="composing", longname="composing", description="", language="ja",
                                     license="", author="", icon="", layout="default"))
bus.register_component(component)
print("ready", flush=True)
loop = GLib.MainLoop()
loop.run()
