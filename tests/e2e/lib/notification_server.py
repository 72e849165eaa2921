#!/usr/bin/python3
"""A notification service (org.freedesktop.Notifications) for a private test bus.

Records every Notify, CloseNotification, GetCapabilities and GetServerInformation call, appending
each as one JSON line {"method", "args"} to the file named by --record, and answers the
capabilities given by --caps (comma-separated). Notify answers a new number from 1, or the
replaced one.

Started by a test it reads one JSON command per line on standard input and answers with one JSON
line on standard output:
  {"cmd": "emit", "signal": "ActionInvoked", "args": [7, "default"]}
                                                      emits ActionInvoked (us), NotificationClosed (uu)
                                                      or ActivationToken (us)
and prints {"ready": true} once it owns the name. Started by the bus (--activated) it reads nothing.
"""
import argparse
import json

from gi.repository import Gio, GLib

from bus_host import serve

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""
SIGNATURES = {"ActionInvoked": "(us)", "NotificationClosed": "(uu)", "ActivationToken": "(us)"}
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"

parser = argparse.ArgumentParser()
parser.add_argument("--record", required=True)
parser.add_argument("--caps", default="body,actions")
parser.add_argument("--activated", action="store_true")
options = parser.parse_args()

caps = [c for c in options.caps.split(",") if c]
last = 0
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)



def record(method, args):
    with open(options.record, "a", encoding="utf-8") as f:
        f.write(json.dumps({"method": method, "args": args}, ensure_ascii=False) + "\n")


def on_call(conn, sender, path, iface, method, params, invocation):
    global last
    args = params.unpack()
    record(method, list(args))
    if method == "Notify":
        number = args[1]
        if number == 0:
            last += 1
            number = last
        invocation.return_value(GLib.Variant("(u)", (number,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (caps,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test-notifications", "velmor", "1", "1.2")))
    else:
        invocation.return_value(None)


def emit(cmd):
    signal = cmd["signal"]
    bus.emit_signal(None, PATH, NAME, signal, GLib.Variant(SIGNATURES[signal], tuple(cmd["args"])))
    bus.flush_sync(None)
    return True


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object(PATH, node.interfaces[0], on_call, None, None)
# With no more commands the service stays until it is stopped.
serve(bus, NAME, {"emit": emit}, listen=not options.activated, quit_at_end=False)
