"""What the test bus services share: they own one name on the session's bus, answer one JSON
command per line on standard input with one JSON line on standard output, and print
{"ready": true} once the name is owned."""
import json
import sys

from gi.repository import Gio, GLib


def reply(value):
    sys.stdout.write(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def serve(bus, name, commands, listen=True, quit_at_end=True):
    """Owns `name` and runs until stopped. `commands` maps a command's "cmd" to a function of the
    command answering the reply; without `listen` (a service the bus started) nothing is read or
    printed. `quit_at_end`: the end of standard input stops the service."""
    loop = GLib.MainLoop()

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            if quit_at_end:
                loop.quit()
            return False
        try:
            cmd = json.loads(line)
            handler = commands.get(cmd["cmd"])
            if handler is None:
                raise ValueError("unknown command")
            reply(handler(cmd))
        except Exception as e:  # the test reads the failure
            reply({"error": str(e)})
        return True

    def on_name(conn, owned):
        if listen:
            reply({"ready": True})

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, on_name, None)
    if listen:
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IO_IN | GLib.IO_HUP, on_line)
    loop.run()
