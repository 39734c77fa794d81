// Tells the Orvane keyboard service which program is in front, so that a
// profile linked to a program follows it on a Wayland session, where the
// service cannot see the windows of native programs itself.
//
// Every program of the user can watch the session bus, so the service is
// told as little as its match needs, and only while it wants it (its
// ForegroundWanted property: a slot links a program and the keyboard is
// plugged in): the focused window's process when the shell knows it, else
// its application id, else its window class; never its title, and nothing
// is logged. While the service does not want it, it is told once that
// nothing is in front, so that it knows the extension runs. The calls go
// from the shell's own connection, which the service trusts because it owns
// org.gnome.Shell from the shell's own process.
//
// This one file gives both forms of the extension: lines between
// "// >>> 43" and "// <<<" are for GNOME Shell 43 and 44 (imports,
// init/enable/disable), lines between "// >>> 45" and "// <<<" for 45 and
// later (an ES module); the build keeps one set and drops the other.

// >>> 43
const {Gio, GLib, Shell} = imports.gi;
// <<<
// >>> 45
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
// <<<

const SERVICE = 'org.orvane.Hid';
const OBJECT_PATH = '/org/orvane/Hid';
const INTERFACE = 'org.orvane.Hid1';
const SOURCE = 'gnome';

// What the service is told of a window, the least that names its program:
// an empty dictionary for none.
function windowInfo(window) {
    const info = {};
    if (!window)
        return info;
    const pid = window.get_pid();
    if (pid > 0) {
        info['pid'] = new GLib.Variant('u', pid);
        return info;
    }
    // The tracker names a program by its desktop entry; a window it cannot
    // place gets a made-up "window:N", which names nothing outside the shell.
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    let appId = app ? app.get_id() : null;
    if (!appId || appId.startsWith('window:'))
        appId = window.get_gtk_application_id();
    if (appId) {
        info['app-id'] = new GLib.Variant('s', appId);
        return info;
    }
    const windowClass = window.get_wm_class();
    if (windowClass)
        info['class'] = new GLib.Variant('s', windowClass);
    return info;
}

class ForegroundReporter {
    constructor() {
        this._focusId = 0;
        this._watchId = 0;
        this._changesId = 0;
        this._serviceUp = false;
        this._wanted = false;
        // Whether the service has announced a change of its wish since it
        // was asked (it came up).
        this._wantedHeard = false;
        this._told = false;
        this._toldNothing = false;
    }

    enable() {
        this._focusId = global.display.connect('notify::focus-window', () => this._report());
        // Whether the service wants the reports, as it changes.
        this._changesId = Gio.DBus.session.signal_subscribe(SERVICE,
            'org.freedesktop.DBus.Properties', 'PropertiesChanged', OBJECT_PATH, INTERFACE,
            Gio.DBusSignalFlags.NONE,
            (connection, sender, path, iface, signal, parameters) => {
                const [, changed] = parameters.deepUnpack();
                if ('ForegroundWanted' in changed) {
                    this._wantedHeard = true;
                    this._setWanted(changed['ForegroundWanted'].unpack());
                }
            });
        // The service may start after the shell, or start again: it hears of
        // the window in front as soon as its name appears (at once when it
        // is already there) and it wants to.
        this._watchId = Gio.bus_watch_name(Gio.BusType.SESSION, SERVICE,
            Gio.BusNameWatcherFlags.NONE,
            () => {
                this._serviceUp = true;
                this._wanted = false;
                this._wantedHeard = false;
                this._told = false;
                this._askWanted();
            },
            () => {
                this._serviceUp = false;
                this._wanted = false;
            });
    }

    disable() {
        global.display.disconnect(this._focusId);
        this._focusId = 0;
        Gio.DBus.session.signal_unsubscribe(this._changesId);
        this._changesId = 0;
        Gio.bus_unwatch_name(this._watchId);
        this._watchId = 0;
        if (this._serviceUp && this._told)
            this._call('EndForeground', new GLib.Variant('(s)', [SOURCE]));
        this._serviceUp = false;
    }

    _askWanted() {
        Gio.DBus.session.call(SERVICE, OBJECT_PATH, 'org.freedesktop.DBus.Properties', 'Get',
            new GLib.Variant('(ss)', [INTERFACE, 'ForegroundWanted']), null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null,
            (connection, result) => {
                let wanted = false;
                try {
                    wanted = connection.call_finish(result).deepUnpack()[0].unpack();
                } catch (e) {
                    // A service that does not say so is told nothing of the programs.
                }
                // The service reads its answer before it sends it: a change
                // it announced in between arrived first, is the newer, and
                // has been acted on. The service still hears once that the
                // extension runs.
                if (this._wantedHeard) {
                    if (!this._told)
                        this._report();
                    return;
                }
                this._setWanted(wanted, true);
            });
    }

    _setWanted(wanted, first = false) {
        if (!this._serviceUp || (wanted === this._wanted && !first))
            return;
        this._wanted = wanted;
        this._report();
    }

    _report() {
        if (!this._serviceUp)
            return;
        // Unwanted, the service hears once that nothing is in front: it knows
        // the extension runs, and forgets the program it was told last.
        if (!this._wanted && this._told && this._toldNothing)
            return;
        const window = this._wanted ? global.display.get_focus_window() : null;
        this._told = true;
        this._toldNothing = !this._wanted;
        this._call('ReportForeground',
            new GLib.Variant('(sa{sv})', [SOURCE, windowInfo(window)]));
    }

    // Never waits, and never starts the service: a service that is not
    // running (or is older and knows no such method) is no fault here.
    _call(method, parameters) {
        Gio.DBus.session.call(SERVICE, OBJECT_PATH, INTERFACE, method, parameters, null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null,
            (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // Nothing to do: the next change or the service's return reports again.
                }
            });
    }
}

// >>> 43
let reporter = null;

function init() {
}

function enable() {
    reporter = new ForegroundReporter();
    reporter.enable();
}

function disable() {
    reporter.disable();
    reporter = null;
}
// <<<
// >>> 45
export default class OrvaneForegroundExtension extends Extension {
    enable() {
        this._reporter = new ForegroundReporter();
        this._reporter.enable();
    }

    disable() {
        this._reporter.disable();
        this._reporter = null;
    }
}
// <<<
