"""Stand-ins for the system's services that tell whether the session is
locked or blanked and whether power saver is on, for the window tests:
logind's manager and one session (org.freedesktop.login1) and the power
profiles service (net.hadess.PowerProfiles, which GLib's power-profile
monitor reads) on the bus given as the system bus, and the desktop's screen
saver (org.freedesktop.ScreenSaver) on the session bus.

    /usr/bin/python3 system_standins.py SYSTEM_BUS_ADDRESS SESSION_BUS_ADDRESS

Prints "ready" once every name is owned, then reads commands from standard
input, one a line, and answers each with "ok" once its signals are sent:
"lock", "unlock" (logind's Lock or Unlock signal and LockedHint with its
PropertiesChanged), "blank on", "blank off" (ActiveChanged), "profile NAME"
(ActiveProfile with its PropertiesChanged). Needs Debian's python3-gi.
"""

import sys
import threading

from gi.repository import Gio, GLib

SESSION_PATH = "/org/freedesktop/login1/session/_31"
LOGIN_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Id" type="s" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
    <signal name="Lock"/>
    <signal name="Unlock"/>
  </interface>
  <interface name="net.hadess.PowerProfiles">
    <property name="ActiveProfile" type="s" access="readwrite"/>
  </interface>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
    <signal name="ActiveChanged"><arg type="b"/></signal>
  </interface>
</node>
"""
NODE = Gio.DBusNodeInfo.new_for_xml(LOGIN_XML)
state = {"locked": False, "profile": "balanced", "blanked": False}


def interface(name):
    return NODE.lookup_interface(name)


def connect(address):
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def own(connection, name):
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                                 Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        raise SystemExit(f"cannot own {name}")


def on_call(connection, sender, path, iface, method, params, invocation):
    if method in ("GetSession", "GetSessionByPID"):
        invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))
    elif method == "GetActive":
        invocation.return_value(GLib.Variant("(b)", (state["blanked"],)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_get(connection, sender, path, iface, prop):
    return {"Id": GLib.Variant("s", "31"), "LockedHint": GLib.Variant("b", state["locked"]),
            "ActiveProfile": GLib.Variant("s", state["profile"])}[prop]


def changed(connection, path, iface, prop, value):
    connection.emit_signal(None, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                           GLib.Variant("(sa{sv}as)", (iface, {prop: value}, [])))


def main():
    system = connect(sys.argv[1])
    session = connect(sys.argv[2])
    system.register_object("/org/freedesktop/login1", interface("org.freedesktop.login1.Manager"), on_call, None, None)
    system.register_object(SESSION_PATH, interface("org.freedesktop.login1.Session"), on_call, on_get, None)
    system.register_object("/net/hadess/PowerProfiles", interface("net.hadess.PowerProfiles"), on_call, on_get, None)
    session.register_object("/org/freedesktop/ScreenSaver", interface("org.freedesktop.ScreenSaver"), on_call, None,
                            None)
    for connection, name in ((system, "org.freedesktop.login1"), (system, "net.hadess.PowerProfiles"),
                             (session, "org.freedesktop.ScreenSaver")):
        own(connection, name)
    loop = GLib.MainLoop()

    def command(line):
        words = line.split()
        if words[:1] in (["lock"], ["unlock"]):
            state["locked"] = words[0] == "lock"
            system.emit_signal(None, SESSION_PATH, "org.freedesktop.login1.Session", words[0].capitalize(), None)
            changed(system, SESSION_PATH, "org.freedesktop.login1.Session", "LockedHint",
                    GLib.Variant("b", state["locked"]))
        elif words[:1] == ["blank"]:
            state["blanked"] = words[1] == "on"
            session.emit_signal(None, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
                                GLib.Variant("(b)", (state["blanked"],)))
        elif words[:1] == ["profile"]:
            state["profile"] = words[1]
            changed(system, "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles", "ActiveProfile",
                    GLib.Variant("s", words[1]))
        system.flush_sync(None)
        session.flush_sync(None)
        print("ok", flush=True)
        return False

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(command, line)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    print("ready", flush=True)
    loop.run()


main()
