#!/usr/bin/python3
"""A small MPRIS 2 player for the integration tests, on the session bus.

It plays nothing; it keeps a playlist, a play state and a clock like a real player, answers
the MPRIS methods and properties, and announces changes with PropertiesChanged and Seeked.

Driven by JSON lines on standard input, as a user would drive a player:
  {"cmd": "play"} {"cmd": "pause"} {"cmd": "stop"} {"cmd": "next"} {"cmd": "previous"}
  {"cmd": "seek", "position": <us>}            jump, announced with Seeked
  {"cmd": "set_track", "track": {...}}         replace the current track and announce it
  {"cmd": "change_silently", "track": {...}}   replace it without announcing the metadata
  {"cmd": "poke"}                              announce a change of Volume only
  {"cmd": "flood", "signal": "seeked"|"status", "count": N}
                                               N Seeked (positions 1..N s) or PlaybackStatus
                                               announcements as fast as they can be sent
  {"cmd": "stall"}                             from now on never answer GetAll (each is logged)
  {"cmd": "quit"}                              (also on end of input)
Each method call that arrives is written to standard output as one JSON line
{"call": "<Method>", "args": [...]}; "ready" is written once the bus name is owned.

Quirks of real players, per case: --no-position (no Position property, as browsers on many
sites), --no-seeked (jumps are never announced), --rate 2.0, --late-length-ms 1000 (a track's
mpris:length arrives that long after it was first read, in a second Metadata announcement) and
--cannot-seek (CanSeek false; Seek and SetPosition do nothing).

A track is {"title", "artist": [..], "album", "length": <us> or absent, "artUrl", "trackid"}
or {"metadata": {...}} with raw values; a raw value {"$type": "i", "value": 5} is sent with
that D-Bus type (i, x, t, u, d, s, b, o, as), so tests can send mistyped metadata.
"""

import argparse
import json
import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPERTIES = "org.freedesktop.DBus.Properties"
PATH = "/org/mpris/MediaPlayer2"


def typed(value):
    if isinstance(value, dict) and "$type" in value:
        kind, raw = value["$type"], value["value"]
        makers = {"i": dbus.Int32, "x": dbus.Int64, "t": dbus.UInt64, "u": dbus.UInt32,
                  "d": dbus.Double, "s": dbus.String, "b": dbus.Boolean, "o": dbus.ObjectPath}
        if kind == "as":
            return dbus.Array([dbus.String(v) for v in raw], signature="s")
        return makers[kind](raw)
    if isinstance(value, bool):
        return dbus.Boolean(value)
    if isinstance(value, int):
        return dbus.Int64(value)
    if isinstance(value, float):
        return dbus.Double(value)
    if isinstance(value, list):
        return dbus.Array([dbus.String(v) for v in value], signature="s")
    return dbus.String(value)


def log(entry):
    sys.stdout.write(json.dumps(entry) + "\n")
    sys.stdout.flush()


class Player(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PATH)
        self.options = options
        self.tracks = json.loads(options.tracks)
        self.index = 0
        self.status = options.status
        self.base = 0  # microseconds at the last state change
        self.since = time.monotonic()
        self.length_known = options.late_length_ms <= 0
        self.length_scheduled = False
        self.stalled = False
        self.unanswered = []

    # Player state

    def track(self):
        return self.tracks[self.index] if self.tracks else {}

    def trackid(self):
        return self.track().get("trackid", "/org/quillmere/track/%d" % self.index)

    def metadata(self):
        track = self.track()
        if "metadata" in track:
            return dbus.Dictionary({k: typed(v) for k, v in track["metadata"].items()}, signature="sv")
        entries = {"mpris:trackid": dbus.ObjectPath(self.trackid())}
        for key, name in (("title", "xesam:title"), ("album", "xesam:album"), ("artUrl", "mpris:artUrl")):
            if key in track:
                entries[name] = typed(track[key])
        if "artist" in track:
            entries["xesam:artist"] = typed(track["artist"])
        if "length" in track and self.length_known:
            entries["mpris:length"] = dbus.Int64(track["length"])
        return dbus.Dictionary(entries, signature="sv")

    def position(self):
        value = self.base
        if self.status == "Playing":
            value += int((time.monotonic() - self.since) * 1e6 * self.options.rate)
        return value

    def typed_position(self):
        value = self.position()
        return dbus.Int32(value) if self.options.position_type == "i" else dbus.Int64(value)

    def set_status(self, status):
        self.base = self.position()
        self.since = time.monotonic()
        self.status = status

    def jump(self, microseconds):
        self.base = max(0, int(microseconds))
        self.since = time.monotonic()

    def announce(self, *names):
        changed = {}
        for name in names:
            if name == "Metadata" and self.options.quiet_metadata:
                continue
            changed[name] = self.player_properties()[name]
        self.PropertiesChanged(PLAYER, dbus.Dictionary(changed, signature="sv"), dbus.Array([], signature="s"))

    def seeked(self):
        if not self.options.no_seeked:
            self.Seeked(dbus.Int64(self.position()))

    # The length of a track arrives late_length_ms after a client first read the track.
    def schedule_length(self):
        if self.length_known or self.length_scheduled:
            return
        self.length_scheduled = True

        def arrive(index):
            self.length_scheduled = False
            if index == self.index and not self.length_known:
                self.length_known = True
                self.announce("Metadata")
            return False
        GLib.timeout_add(self.options.late_length_ms, arrive, self.index)

    def change_track(self, index):
        if self.tracks:
            self.index = index % len(self.tracks)
        self.jump(0)
        if self.options.late_length_ms > 0:
            self.length_known = False
            self.schedule_length()
        self.announce("Metadata", "PlaybackStatus")

    # Properties

    def root_properties(self):
        properties = {
            "CanQuit": dbus.Boolean(True), "CanRaise": dbus.Boolean(False),
            "HasTrackList": dbus.Boolean(False), "Identity": dbus.String(self.options.identity),
            "SupportedUriSchemes": dbus.Array([], signature="s"),
            "SupportedMimeTypes": dbus.Array([], signature="s"),
        }
        if self.options.desktop_entry:
            properties["DesktopEntry"] = dbus.String(self.options.desktop_entry)
        return properties

    def player_properties(self):
        properties = {
            "PlaybackStatus": dbus.String(self.status), "LoopStatus": dbus.String("None"),
            "Rate": dbus.Double(self.options.rate), "Shuffle": dbus.Boolean(False),
            "Metadata": self.metadata(), "Volume": dbus.Double(1.0), "Position": self.typed_position(),
            "MinimumRate": dbus.Double(1.0), "MaximumRate": dbus.Double(max(1.0, self.options.rate)),
            "CanGoNext": dbus.Boolean(True), "CanGoPrevious": dbus.Boolean(True),
            "CanPlay": dbus.Boolean(True), "CanPause": dbus.Boolean(True),
            "CanSeek": dbus.Boolean(not self.options.cannot_seek), "CanControl": dbus.Boolean(True),
        }
        if self.options.no_position:
            del properties["Position"]
        return properties

    def all_properties(self, interface):
        if interface == ROOT:
            return self.root_properties()
        if interface == PLAYER:
            if self.options.late_length_ms > 0:
                self.schedule_length()
            return self.player_properties()
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownInterface", interface)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.all_properties(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply, error):
        if self.stalled:
            log({"call": "GetAll", "args": [str(interface)]})
            self.unanswered.append((reply, error))  # kept, so the call stays open
            return
        try:
            reply(dbus.Dictionary(self.all_properties(interface), signature="sv"))
        except dbus.exceptions.DBusException as failure:
            error(failure)

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        log({"call": "Set", "args": [interface, name]})

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    # org.mpris.MediaPlayer2

    @dbus.service.method(ROOT)
    def Raise(self):
        log({"call": "Raise", "args": []})

    @dbus.service.method(ROOT)
    def Quit(self):
        log({"call": "Quit", "args": []})
        loop.quit()

    # org.mpris.MediaPlayer2.Player

    @dbus.service.signal(PLAYER, signature="x")
    def Seeked(self, position):
        pass

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        log({"call": "PlayPause", "args": []})
        self.set_status("Paused" if self.status == "Playing" else "Playing")
        self.announce("PlaybackStatus")

    @dbus.service.method(PLAYER)
    def Play(self):
        log({"call": "Play", "args": []})
        self.set_status("Playing")
        self.announce("PlaybackStatus")

    @dbus.service.method(PLAYER)
    def Pause(self):
        log({"call": "Pause", "args": []})
        self.set_status("Paused")
        self.announce("PlaybackStatus")

    @dbus.service.method(PLAYER)
    def Stop(self):
        log({"call": "Stop", "args": []})
        self.set_status("Stopped")
        self.jump(0)
        self.announce("PlaybackStatus")

    @dbus.service.method(PLAYER)
    def Next(self):
        log({"call": "Next", "args": []})
        self.change_track(self.index + 1)

    @dbus.service.method(PLAYER)
    def Previous(self):
        log({"call": "Previous", "args": []})
        self.change_track(self.index - 1)

    @dbus.service.method(PLAYER, in_signature="x")
    def Seek(self, offset):
        log({"call": "Seek", "args": [int(offset)]})
        if self.options.cannot_seek:
            return
        self.jump(self.position() + int(offset))
        self.seeked()

    @dbus.service.method(PLAYER, in_signature="ox")
    def SetPosition(self, trackid, position):
        log({"call": "SetPosition", "args": [str(trackid), int(position)]})
        length = self.track().get("length")
        if (self.options.cannot_seek or str(trackid) != self.trackid() or position < 0
                or (length is not None and position > length)):
            return
        self.jump(position)
        self.seeked()

    @dbus.service.method(PLAYER, in_signature="s")
    def OpenUri(self, uri):
        log({"call": "OpenUri", "args": [str(uri)]})


def command(player, line):
    request = json.loads(line)
    name = request["cmd"]
    if name == "play":
        player.set_status("Playing")
        player.announce("PlaybackStatus")
    elif name == "pause":
        player.set_status("Paused")
        player.announce("PlaybackStatus")
    elif name == "stop":
        player.set_status("Stopped")
        player.jump(0)
        player.announce("PlaybackStatus")
    elif name == "next":
        player.change_track(player.index + 1)
    elif name == "previous":
        player.change_track(player.index - 1)
    elif name == "seek":
        player.jump(request["position"])
        player.seeked()
    elif name == "set_track":
        player.tracks[player.index] = request["track"]
        player.change_track(player.index)
    elif name == "change_silently":
        player.tracks[player.index] = request["track"]
        player.jump(0)
    elif name == "poke":
        player.PropertiesChanged(PLAYER, dbus.Dictionary({"Volume": dbus.Double(0.5)}, signature="sv"),
                                 dbus.Array([], signature="s"))
    elif name == "flood":
        for i in range(1, request["count"] + 1):
            if request["signal"] == "seeked":
                player.jump(i * 1000000)
                player.Seeked(dbus.Int64(i * 1000000))
            else:
                player.status = "Paused" if i % 2 else "Playing"
                player.announce("PlaybackStatus")
    elif name == "stall":
        player.stalled = True
    elif name == "quit":
        loop.quit()
    log({"done": name})


def main():
    global loop
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True, help="bus name suffix after org.mpris.MediaPlayer2.")
    parser.add_argument("--identity", default="Quillmere Test Player")
    parser.add_argument("--desktop-entry", default="")
    parser.add_argument("--tracks", default="[]", help="JSON list of tracks")
    parser.add_argument("--status", default="Playing")
    parser.add_argument("--position-type", default="x", choices=["x", "i"])
    parser.add_argument("--quiet-metadata", action="store_true",
                        help="never announce Metadata in PropertiesChanged")
    parser.add_argument("--no-position", action="store_true", help="have no Position property")
    parser.add_argument("--no-seeked", action="store_true", help="never emit Seeked")
    parser.add_argument("--rate", type=float, default=1.0, help="the playback rate")
    parser.add_argument("--late-length-ms", type=int, default=0,
                        help="announce each track's mpris:length this long after the track")
    parser.add_argument("--cannot-seek", action="store_true", help="CanSeek false")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, options)
    name = dbus.service.BusName("org.mpris.MediaPlayer2." + options.name, bus)
    loop = GLib.MainLoop()

    pending = b""

    def on_input(fd, condition):
        nonlocal pending
        data = os.read(fd, 65536) if condition & GLib.IO_IN else b""
        if not data:
            loop.quit()
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.strip():
                command(player, line.decode())
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    log({"ready": name.get_name()})
    loop.run()


if __name__ == "__main__":
    main()
