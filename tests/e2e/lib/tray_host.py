#!/usr/bin/python3
"""A StatusNotifierWatcher and host for a private test bus.

Owns org.kde.StatusNotifierWatcher, accepts item registrations, and answers one JSON command per
line on standard input with one JSON line on standard output:
  {"cmd": "item"}               the registered item's properties, or null
  {"cmd": "menu"}               the item's menu read over com.canonical.dbusmenu
  {"cmd": "click", "id": N}     sends the "clicked" event to menu item N
Prints {"ready": true} once the name is owned.
"""
import time

from gi.repository import Gio, GLib

from bus_host import serve

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
items = []  # (bus name, object path)



def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (service,) = params.unpack()
        item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append(item)
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (item[0] + item[1],)))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", [name + p for name, p in items])
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def call(name, path, iface, method, args, signature):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(signature),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def item_properties():
    if not items:
        return None
    name, path = items[-1]
    (props,) = call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
    return {k: v for k, v in props.items() if isinstance(v, (str, int, bool))}


def layout_node(node):
    ident, props, children = node
    out = {"id": ident}
    out.update({k: v for k, v in props.items() if isinstance(v, (str, int, bool))})
    out["children"] = [layout_node(c) for c in children]
    return out


def menu():
    name, _ = items[-1]
    path = item_properties()["Menu"]
    _, root = call(name, path, "com.canonical.dbusmenu", "GetLayout",
                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return layout_node(root)["children"]


def click(ident):
    name, _ = items[-1]
    path = item_properties()["Menu"]
    call(name, path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), int(time.time()))), "()")
    return True


node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
serve(bus, "org.kde.StatusNotifierWatcher", {
    "item": lambda cmd: item_properties(),
    "menu": lambda cmd: menu(),
    "click": lambda cmd: click(cmd["id"]),
})
