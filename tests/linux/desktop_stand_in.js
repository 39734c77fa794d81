// A desktop's compositor process on the session bus, for the service's
// trust checks: run as a copy of gjs named after the compositor's
// executable, it owns the bus name given, then for each line of its input,
// "report SOURCE [APP-ID [PID]]" or "end SOURCE", calls the service and
// answers "ok" or the error's name. It ends at the end of its input.
//   gnome-shell desktop_stand_in.js org.gnome.Shell
const {Gio, GLib} = imports.gi;

const out = new Gio.UnixOutputStream({fd: 1, close_fd: false});
function say(text) {
    out.write_all(new TextEncoder().encode(`${text}\n`), null);
    out.flush(null);
}

const bus = Gio.bus_get_sync(Gio.BusType.SESSION, null);
const [owned] = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus', 'RequestName', new GLib.Variant('(su)', [ARGV[0], 4]), null,
    Gio.DBusCallFlags.NONE, -1, null).deepUnpack();
say(owned === 1 ? 'owner' : `not the owner (${owned})`);

const input = new Gio.DataInputStream({
    base_stream: new Gio.UnixInputStream({fd: 0, close_fd: false}),
});
for (;;) {
    const [line] = input.read_line_utf8(null);
    if (line === null)
        break;
    const [verb, source, appId, pid] = line.split(' ');
    let method, parameters;
    if (verb === 'report') {
        const window = {};
        if (appId)
            window['app-id'] = new GLib.Variant('s', appId);
        if (pid)
            window['pid'] = new GLib.Variant('d', Number(pid));
        method = 'ReportForeground';
        parameters = new GLib.Variant('(sa{sv})', [source, window]);
    } else {
        method = 'EndForeground';
        parameters = new GLib.Variant('(s)', [source]);
    }
    try {
        bus.call_sync('org.orvane.Hid', '/org/orvane/Hid', 'org.orvane.Hid1', method, parameters,
            null, Gio.DBusCallFlags.NO_AUTO_START, 5000, null);
        say('ok');
    } catch (e) {
        say(Gio.DBusError.get_remote_error(e) || e.message);
    }
}
