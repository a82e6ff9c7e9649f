#!/usr/bin/python3
"""Peers of the notification-server tests on a private session bus.

client: an application sending notifications. Reads one JSON command per line on standard
  input and prints one JSON object per line: {"ready": true}; {"id": n} for each notify;
  {"signal": name, "args": [...]} for every signal of the notification interface, whoever it
  is for; {"error": text} when a call fails.
  Commands: {"notify": {"app": s, "replaces": n, "icon": s, "summary": s, "body": s,
  "actions": [s...], "hints": {...}, "timeout": n, "image": [w, h, stride, alpha, bits,
  channels, byteCount]}}, {"close": n}, {"capabilities": true}, {"info": true},
  {"quit": true}.
server: another notification server that owns the name first and calls itself NAME.
"""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def say(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def hint_value(value):
    if isinstance(value, bool):
        return dbus.Boolean(value)
    if isinstance(value, int):
        return dbus.Byte(value) if 0 <= value < 256 else dbus.Int32(value)
    return dbus.String(value)


def run_client(bus):
    proxy = bus.get_object(NAME, PATH)
    notifications = dbus.Interface(proxy, NAME)

    def on_signal(*args, member=None):
        say({"signal": member, "args": [a if isinstance(a, str) else int(a) for a in args]})

    bus.add_signal_receiver(on_signal, dbus_interface=NAME, member_keyword="member")

    def handle(command):
        try:
            if "notify" in command:
                n = command["notify"]
                hints = {k: hint_value(v) for k, v in n.get("hints", {}).items()}
                if "image" in n:
                    w, h, stride, alpha, bits, channels, count = n["image"]
                    hints["image-data"] = dbus.Struct(
                        (dbus.Int32(w), dbus.Int32(h), dbus.Int32(stride), dbus.Boolean(alpha),
                         dbus.Int32(bits), dbus.Int32(channels), dbus.ByteArray(b"\x80" * count)),
                        signature="iiibiiay")
                if "bad-image" in n:
                    hints["image-data"] = dbus.String("not a picture")
                new_id = notifications.Notify(
                    n.get("app", "client"), dbus.UInt32(n.get("replaces", 0)), n.get("icon", ""),
                    n.get("summary", ""), n.get("body", ""), dbus.Array(n.get("actions", []), signature="s"),
                    dbus.Dictionary(hints, signature="sv"), dbus.Int32(n.get("timeout", -1)))
                say({"id": int(new_id)})
            elif "close" in command:
                notifications.CloseNotification(dbus.UInt32(command["close"]))
                say({"closed-call": command["close"]})
            elif "capabilities" in command:
                say({"capabilities": [str(c) for c in notifications.GetCapabilities()]})
            elif "info" in command:
                say({"info": [str(v) for v in notifications.GetServerInformation()]})
            elif "quit" in command:
                loop.quit()
        except dbus.DBusException as error:
            say({"error": error.get_dbus_name() or str(error)})

    # Read the descriptor itself: a buffered readline would take several commands at once and
    # leave all but the first waiting for input that never comes.
    pending = [b""]

    def on_input(source, condition):
        chunk = os.read(sys.stdin.fileno(), 1 << 16)
        if not chunk:
            loop.quit()
            return False
        pending[0] += chunk
        while b"\n" in pending[0]:
            line, pending[0] = pending[0].split(b"\n", 1)
            if line.strip():
                handle(json.loads(line))
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True})
    loop.run()


class OtherServer(dbus.service.Object):
    def __init__(self, bus, name):
        super().__init__(bus, PATH)
        self.server_name = name

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return (self.server_name, "someone", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]


def run_server(bus, name):
    bus_name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server = OtherServer(bus, name)
    say({"ready": True, "owner": bus.get_unique_name()})
    loop.run()
    del server, bus_name


if __name__ == "__main__":
    DBusGMainLoop(set_as_default=True)
    loop = GLib.MainLoop()
    address = sys.argv[sys.argv.index("--bus") + 1]
    session = dbus.bus.BusConnection(address)
    if sys.argv[1] == "server":
        run_server(session, sys.argv[sys.argv.index("--name") + 1])
    else:
        run_client(session)
