"""A StatusNotifierWatcher for tests, and a client of the items that register with it.

Needs PyGObject (python3-gi), which may belong to another interpreter than the test's.

  sni_watcher.py watch FILE            own org.kde.StatusNotifierWatcher on the session bus and
                                       append one JSON line {"service", "path"} per item
  sni_watcher.py item SERVICE PATH     print the item's properties and its menu as JSON
  sni_watcher.py click SERVICE MENU ID send the menu item ID a "clicked" event
"""

import json
import sys

from gi.repository import Gio, GLib

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def watch(record):
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER)

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (arg,) = parameters.unpack()
            # An item names its object path (on the caller's connection) or its bus name.
            service, item_path = (sender, arg) if arg.startswith("/") else (arg, "/StatusNotifierItem")
            items.append(service + item_path)
            with open(record, "a") as f:
                f.write(json.dumps({"service": service, "path": item_path}) + "\n")
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service + item_path,)))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    connection = bus()
    connection.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(connection, "org.kde.StatusNotifierWatcher",
                                   Gio.BusNameOwnerFlags.NONE, None, lambda *a: loop.quit())
    loop.run()


def call(service, path, interface, method, args, reply):
    return bus().call_sync(service, path, interface, method, args, GLib.VariantType(reply),
                           Gio.DBusCallFlags.NONE, 5000, None).unpack()


def menu_items(layout):
    _, properties, children = layout
    items = []
    for child in children:
        ident, props, _ = child
        items.append({"id": ident, "label": props.get("label", ""),
                      "type": props.get("type", "standard"),
                      "enabled": props.get("enabled", True),
                      "visible": props.get("visible", True)})
    return items


def item(service, path):
    (props,) = call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
    _, layout = call(service, props["Menu"], "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    simple = {k: v for k, v in props.items() if isinstance(v, (str, int, bool))}
    print(json.dumps({"properties": simple, "menu": menu_items(layout)}))


def click(service, menu, ident):
    call(service, menu, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (int(ident), "clicked", GLib.Variant("i", 0), 0)), "()")


if __name__ == "__main__":
    {"watch": watch, "item": item, "click": click}[sys.argv[1]](*sys.argv[2:])
