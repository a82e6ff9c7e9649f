#!/usr/bin/python3
"""Stand-ins for the desktop services the freedesktop platform talks to, on one private bus.

  --bus ADDRESS                      the bus to connect to
  --screensaver PATH                 org.freedesktop.ScreenSaver with its object at PATH
  --screensaver-mode ok|refuse|hang  answer Inhibit with cookies from 7001 up, an error, or never;
                                     SetActive(b) on its object (interface org.quillmere.Test)
                                     emits ActiveChanged(b), as the screen locks and unlocks
  --logind                           org.freedesktop.login1 whose Inhibit hands out a pipe's write end
  --file-manager ok|fail             org.freedesktop.FileManager1 (ShowItems, ShowFolders)
  --kdeconnect JSON                  org.kde.kdeconnect with devices
                                     [{"id", "name", "reachable", "paired", "share": "ok"|"fail"}]
  --portal-scheme N                  org.freedesktop.portal.Desktop Settings: color-scheme N
  --portal-screenshot RESPONSE,URI;...  ... and Screenshot, each call answered on its request
                                     with the next RESPONSE and {"uri": URI} (the last repeats)

Every method call is written to standard output as one JSON line {"call", "path", "args"};
"ready" once every name is owned. Ping on any object (interface org.quillmere.Test) answers
after the calls before it and writes {"call": "Ping", "held": [n...]}, the logind locks whose
descriptor is still open somewhere.
"""

import argparse
import json
import os
import re
import select
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

TEST = "org.quillmere.Test"


def log(entry):
    sys.stdout.write(json.dumps(entry) + "\n")
    sys.stdout.flush()


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (int,)):
        return int(value)
    return value


class Recorder(dbus.service.Object):
    def record(self, method, *args):
        log({"call": method, "path": self._object_path, "args": [plain(a) for a in args]})


class Locks:
    """logind's inhibitor locks: the read ends of the pipes whose write ends were handed out."""

    def __init__(self):
        self.reads = {}

    def held(self):
        open_ones = []
        for number, fd in sorted(self.reads.items()):
            ready = select.poll()
            ready.register(fd, select.POLLHUP)
            if not ready.poll(0):
                open_ones.append(number)
        return open_ones


LOCKS = Locks()


class Pinged(Recorder):
    @dbus.service.method(TEST, in_signature="", out_signature="")
    def Ping(self):
        log({"call": "Ping", "path": self._object_path, "held": LOCKS.held()})


class ScreenSaver(Pinged):
    def __init__(self, bus, path, mode):
        super().__init__(bus, path)
        self.mode = mode
        self.cookie = 7000
        self.hung = []

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Inhibit(self, application, reason, reply, error):
        self.record("Inhibit", application, reason)
        if self.mode == "hang":
            self.hung.append((reply, error))
        elif self.mode == "refuse":
            error(dbus.exceptions.DBusException("not now", name="org.freedesktop.DBus.Error.AccessDenied"))
        else:
            self.cookie += 1
            reply(dbus.UInt32(self.cookie))

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.record("UnInhibit", cookie)

    @dbus.service.signal("org.freedesktop.ScreenSaver", signature="b")
    def ActiveChanged(self, active):
        pass

    @dbus.service.method(TEST, in_signature="b", out_signature="")
    def SetActive(self, active):
        self.record("SetActive", active)
        self.ActiveChanged(active)


class Logind(Pinged):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.count = 0

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        self.record("Inhibit", what, who, why, mode)
        self.count += 1
        read, write = os.pipe()
        LOCKS.reads[self.count] = read
        handed = dbus.types.UnixFd(write)
        os.close(write)
        return handed


class FileManager(Pinged):
    def __init__(self, bus, mode):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.mode = mode

    def answer(self):
        if self.mode == "fail":
            raise dbus.exceptions.DBusException("no window", name="org.freedesktop.DBus.Error.Failed")

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.record("ShowItems", uris, startup_id)
        self.answer()

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self.record("ShowFolders", uris, startup_id)
        self.answer()


class KdeConnect(Pinged):
    def __init__(self, bus, devices):
        super().__init__(bus, "/modules/kdeconnect")
        self.devices = devices

    def matching(self, only_reachable, only_paired):
        return [d for d in self.devices
                if (d.get("reachable") or not only_reachable) and (d.get("paired") or not only_paired)]

    @dbus.service.method("org.kde.kdeconnect.daemon", in_signature="bb", out_signature="as")
    def devices(self, only_reachable, only_paired):
        self.record("devices", only_reachable, only_paired)
        return dbus.Array([d["id"] for d in self.matching(only_reachable, only_paired)], signature="s")

    @dbus.service.method("org.kde.kdeconnect.daemon", in_signature="bb", out_signature="a{ss}")
    def deviceNames(self, only_reachable, only_paired):
        self.record("deviceNames", only_reachable, only_paired)
        return dbus.Dictionary({d["id"]: d.get("name", "") for d in self.matching(only_reachable, only_paired)},
                               signature="ss")


class Share(Recorder):
    def __init__(self, bus, device):
        super().__init__(bus, "/modules/kdeconnect/devices/%s/share" % device["id"])
        self.device = device

    def answer(self):
        if self.device.get("share") == "fail":
            raise dbus.exceptions.DBusException("could not send", name="org.freedesktop.DBus.Error.Failed")

    @dbus.service.method("org.kde.kdeconnect.device.share", in_signature="s", out_signature="")
    def shareUrl(self, url):
        self.record("shareUrl", url)
        self.answer()

    @dbus.service.method("org.kde.kdeconnect.device.share", in_signature="s", out_signature="")
    def shareText(self, text):
        self.record("shareText", text)
        self.answer()


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(Pinged):
    def __init__(self, bus, scheme, screenshot):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.bus = bus
        self.scheme = scheme
        self.screenshot = screenshot
        self.requests = []

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        self.record("Read", namespace, key)
        if self.scheme is None or (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        # As the real portal: the value in a variant inside the variant.
        return dbus.UInt32(self.scheme, variant_level=2)

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        self.record("Screenshot", parent, options)
        if self.screenshot is None:
            raise dbus.exceptions.DBusException("no", name="org.freedesktop.DBus.Error.UnknownMethod")
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        self.requests.append(request)
        response, uri = self.screenshot[0]
        if len(self.screenshot) > 1:
            self.screenshot.pop(0)
        results = {"uri": dbus.String(uri, variant_level=1)} if uri else {}

        def answer():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            return False

        GLib.idle_add(answer)
        return dbus.ObjectPath(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bus", required=True)
    parser.add_argument("--screensaver")
    parser.add_argument("--screensaver-mode", default="ok")
    parser.add_argument("--logind", action="store_true")
    parser.add_argument("--file-manager")
    parser.add_argument("--kdeconnect")
    parser.add_argument("--portal-scheme", type=int)
    parser.add_argument("--portal-screenshot")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.bus)
    keep = [Pinged(bus, "/")]
    names = []
    if options.screensaver:
        keep.append(ScreenSaver(bus, options.screensaver, options.screensaver_mode))
        names.append("org.freedesktop.ScreenSaver")
    if options.logind:
        keep.append(Logind(bus))
        names.append("org.freedesktop.login1")
    if options.file_manager:
        keep.append(FileManager(bus, options.file_manager))
        names.append("org.freedesktop.FileManager1")
    if options.kdeconnect is not None:
        devices = json.loads(options.kdeconnect)
        keep.append(KdeConnect(bus, devices))
        # An id that cannot be part of an object path has no share object; the client must skip it.
        keep.extend(Share(bus, d) for d in devices if re.fullmatch(r"[A-Za-z0-9_]+", d["id"]))
        names.append("org.kde.kdeconnect")
    if options.portal_scheme is not None or options.portal_screenshot:
        screenshot = None
        if options.portal_screenshot:
            screenshot = []
            for answer in options.portal_screenshot.split(";"):
                response, uri = answer.split(",", 1)
                screenshot.append((int(response), uri))
        keep.append(Portal(bus, options.portal_scheme, screenshot))
        names.append("org.freedesktop.portal.Desktop")
    # The stand-in of an earlier test may still be leaving the bus with the same name.
    for name in names:
        deadline = time.monotonic() + 10
        while bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) not in (
                dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
            if time.monotonic() > deadline:
                sys.exit("the name %s stays taken" % name)
            time.sleep(0.05)

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *a: loop.quit() or False)
    log({"ready": True, "unique": bus.get_unique_name()})
    loop.run()


if __name__ == "__main__":
    main()
