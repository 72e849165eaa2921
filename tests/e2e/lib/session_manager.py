#!/usr/bin/python3
"""A session manager for a private test bus, as much of org.gnome.SessionManager as GTK speaks.

Owns org.gnome.SessionManager, registers clients, and records Inhibit and Uninhibit calls and the
clients' answers to an end of session. Answers one JSON command per line on standard input with
one JSON line on standard output:
  {"cmd": "calls"}       what the clients called so far, in order
  {"cmd": "query-end"}   asks every registered client whether the session may end
Prints {"ready": true} once the name is owned.
"""

from gi.repository import Gio, GLib

from bus_host import serve

MANAGER_XML = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg name="app_id" type="s" direction="in"/><arg name="client_startup_id" type="s" direction="in"/>
      <arg name="client_id" type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg name="client_id" type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg name="app_id" type="s" direction="in"/><arg name="toplevel_xid" type="u" direction="in"/>
      <arg name="reason" type="s" direction="in"/><arg name="flags" type="u" direction="in"/>
      <arg name="inhibit_cookie" type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg name="inhibit_cookie" type="u" direction="in"/></method>
    <method name="IsInhibited">
      <arg name="flags" type="u" direction="in"/><arg name="is_inhibited" type="b" direction="out"/>
    </method>
  </interface>
</node>
"""

CLIENT_XML = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg name="is_ok" type="b" direction="in"/><arg name="reason" type="s" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg name="flags" type="u"/></signal>
    <signal name="EndSession"><arg name="flags" type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
manager = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML).interfaces[0]
client = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0]
calls = []
clients = []
inhibitors = {}
next_cookie = [1]



def on_client_call(conn, sender, path, iface, method, params, invocation):
    if method == "EndSessionResponse":
        is_ok, reason = params.unpack()
        calls.append({"call": "EndSessionResponse", "ok": is_ok, "reason": reason})
    invocation.return_value(None)


def on_call(conn, sender, path, iface, method, params, invocation):
    args = params.unpack()
    if method == "RegisterClient":
        client_path = "/org/gnome/SessionManager/Client%d" % (len(clients) + 1)
        bus.register_object(client_path, client, on_client_call, None, None)
        clients.append(client_path)
        calls.append({"call": "RegisterClient", "app": args[0]})
        invocation.return_value(GLib.Variant("(o)", (client_path,)))
    elif method == "Inhibit":
        cookie = next_cookie[0]
        next_cookie[0] += 1
        inhibitors[cookie] = args
        calls.append({"call": "Inhibit", "app": args[0], "reason": args[2], "flags": args[3]})
        invocation.return_value(GLib.Variant("(u)", (cookie,)))
    elif method == "Uninhibit":
        known = inhibitors.pop(args[0], None) is not None
        calls.append({"call": "Uninhibit", "known": known})
        invocation.return_value(None)
    elif method == "IsInhibited":
        invocation.return_value(GLib.Variant("(b)", (any(a[3] & args[0] for a in inhibitors.values()),)))
    else:
        invocation.return_value(None)


def query_end(cmd):
    for path in clients:
        bus.emit_signal(None, path, "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                        GLib.Variant("(u)", (0,)))
    return True


bus.register_object("/org/gnome/SessionManager", manager, on_call, None, None)
serve(bus, "org.gnome.SessionManager", {"calls": lambda cmd: calls, "query-end": query_end})
