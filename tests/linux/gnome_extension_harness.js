// Runs the ES-module form of the GNOME Shell extension outside the shell:
//   gjs -m gnome_extension_harness.js EXTENSION.js
// under a session bus of its own. The module's two imports that only a
// shell can give (Shell and the Extension base class) are replaced by stubs,
// and `global.display` by a stand-in whose focus the harness sets; Gio and
// GLib are real, and so is the session bus, where a stand-in of the service
// takes the extension's calls. Exits 1 at the first call that is not the
// expected one.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [modulePath] = System.programArgs;
const folder = GLib.dir_make_tmp('orv-gnome-ext-XXXXXX');

function removeFolder() {
    GLib.spawn_sync(null, ['rm', '-rf', folder], null, GLib.SpawnFlags.SEARCH_PATH, null);
}

function fail(message) {
    printerr(`gnome_extension_harness: ${message}`);
    removeFolder();
    System.exit(1);
}

// The module, with its shell-only imports pointed at stubs beside it.
const [, bytes] = GLib.file_get_contents(modulePath);
let text = new TextDecoder().decode(bytes);
const shellOnly = {
    "'gi://Shell'": "'./shell-stub.js'",
    "'resource:///org/gnome/shell/extensions/extension.js'": "'./extension-stub.js'",
};
for (const [from, to] of Object.entries(shellOnly)) {
    if (!text.includes(from))
        fail(`the module does not import ${from}`);
    text = text.replace(from, to);
}
GLib.file_set_contents(`${folder}/extension.js`, text);
GLib.file_set_contents(`${folder}/shell-stub.js`, `
export default {WindowTracker: {get_default: () => ({get_window_app: w => w.app})}};`);
GLib.file_set_contents(`${folder}/extension-stub.js`, `
export class Extension { constructor(metadata) { this.metadata = metadata; } }`);

// A window as the shell gives it; `title` is there to be left out.
function window({pid = 0, app = null, gtkId = null, wmClass = null}) {
    return {
        app: app ? {get_id: () => app} : null,
        get_pid: () => pid,
        get_gtk_application_id: () => gtkId,
        get_wm_class: () => wmClass,
        get_title: () => 'a secret title',
        get_description: () => 'a secret title',
    };
}

const display = {
    focus: null,
    handlers: new Map(),
    nextId: 1,
    connect(signal, handler) {
        this.handlers.set(this.nextId, [signal, handler]);
        return this.nextId++;
    },
    disconnect(id) {
        this.handlers.delete(id);
    },
    get_focus_window() {
        return this.focus;
    },
    setFocus(w) {
        this.focus = w;
        for (const [signal, handler] of this.handlers.values()) {
            if (signal === 'notify::focus-window')
                handler(this, null);
        }
    },
};
globalThis.global = {display};

// The service's stand-in, on a connection of its own, with the property
// that says whether it wants the reports.
const calls = [];
const serviceXml = `<node><interface name="org.orvane.Hid1">
  <method name="ReportForeground"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <method name="EndForeground"><arg type="s" direction="in"/></method>
  <property name="ForegroundWanted" type="b" access="read"/>
</interface></node>`;
const address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, null);
let serviceBus = null, serviceObject = 0, serviceName = 0, wanted = false;
// Run once as the stand-in answers whether it wants the reports, after it
// has taken the answer: a change made meanwhile goes out before the answer.
let whileAnswering = null;
function startService(wantsReports) {
    wanted = wantsReports;
    serviceBus = Gio.DBusConnection.new_for_address_sync(address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
    serviceObject = serviceBus.register_object('/org/orvane/Hid',
        Gio.DBusNodeInfo.new_for_xml(serviceXml).interfaces[0],
        (connection, sender, path, iface, method, parameters, invocation) => {
            calls.push([method, parameters.recursiveUnpack()]);
            invocation.return_value(null);
        },
        () => {
            const answer = wanted;
            const change = whileAnswering;
            whileAnswering = null;
            change?.();
            return new GLib.Variant('b', answer);
        }, null);
    serviceName = Gio.bus_own_name_on_connection(serviceBus, 'org.orvane.Hid',
        Gio.BusNameOwnerFlags.NONE, null, null);
}
function setWanted(value) {
    wanted = value;
    serviceBus.emit_signal(null, '/org/orvane/Hid', 'org.freedesktop.DBus.Properties',
        'PropertiesChanged', new GLib.Variant('(sa{sv}as)',
            ['org.orvane.Hid1', {'ForegroundWanted': new GLib.Variant('b', value)}, []]));
}
function stopService() {
    Gio.bus_unown_name(serviceName);
    serviceBus.unregister_object(serviceObject);
    serviceBus.close_sync(null);
}

const context = GLib.MainContext.default();
// Runs the loop for `ms`, so that calls arrive and the name watch hears of
// the name.
function settle(ms = 300) {
    const end = GLib.get_monotonic_time() + ms * 1000;
    while (GLib.get_monotonic_time() < end)
        context.iteration(false) || GLib.usleep(2000);
}
function expectCalls(step, expected) {
    settle();
    const got = JSON.stringify(calls.splice(0));
    if (got !== JSON.stringify(expected))
        fail(`${step}: calls ${got}, expected ${JSON.stringify(expected)}`);
}

const {default: ForegroundExtension} = await import(`file://${folder}/extension.js`);
const extension = new ForegroundExtension({uuid: 'orvane-foreground@orvane.org'});

const racer = window({pid: 4242, app: 'racer.desktop', gtkId: 'org.example.Racer', wmClass: 'Racer'});
const kart = window({pid: 0, app: 'window:7', gtkId: 'org.example.Kart', wmClass: 'kart'});
const plain = window({pid: 77, app: 'window:8', wmClass: 'plain'});

// No service: nothing is sent and nothing goes wrong.
display.focus = racer;
extension.enable();
display.setFocus(kart);
expectCalls('without the service', []);

// The service appears with nothing linked: it hears only that the
// extension runs, whatever is in front.
startService(false);
expectCalls('the service appears, wanting nothing', [['ReportForeground', ['gnome', {}]]]);
display.setFocus(racer);
expectCalls('a change nobody wants', []);

// Once it wants them, the window in front at once, then each change, with
// the least that names the program: the process, else the application id,
// else the class.
display.focus = kart;
setWanted(true);
expectCalls('wanted', [['ReportForeground', ['gnome', {'app-id': 'org.example.Kart'}]]]);
const classOnly = window({pid: 0, app: 'window:9', wmClass: 'racer'});
const cases = [
    ['a window of a desktop entry', racer, {pid: 4242}],
    ['a window the tracker cannot place', plain, {pid: 77}],
    ['a window named by its class alone', classOnly, {class: 'racer'}],
    ['no window', null, {}],
];
for (const [name, w, info] of cases) {
    display.setFocus(w);
    expectCalls(name, [['ReportForeground', ['gnome', info]]]);
}

// No longer wanted: nothing is in front, once, and nothing after.
display.setFocus(racer);
expectCalls('before the links go', [['ReportForeground', ['gnome', {pid: 4242}]]]);
setWanted(false);
expectCalls('no longer wanted', [['ReportForeground', ['gnome', {}]]]);
display.setFocus(kart);
expectCalls('unwanted again', []);

// The service starts again, wanting the reports: the window in front is told again.
stopService();
display.setFocus(racer);
expectCalls('while the service is away', []);
startService(true);
expectCalls('the service is back', [['ReportForeground', ['gnome', {pid: 4242}]]]);

// The service's wish changes while it answers the question: the change
// arrives first and the answer, older, after it. The change holds.
const whileAsked = [
    ['comes to want them', false, [['ReportForeground', ['gnome', {pid: 4242}]]],
        [['ReportForeground', ['gnome', {'app-id': 'org.example.Kart'}]]]],
    ['stops wanting them', true, [['ReportForeground', ['gnome', {}]]], []],
];
for (const [name, answer, atStart, afterChange] of whileAsked) {
    stopService();
    display.setFocus(racer);
    whileAnswering = () => setWanted(!answer);
    startService(answer);
    expectCalls(`the service ${name} as it answers`, atStart);
    display.setFocus(kart);
    expectCalls(`a change once the service ${name}`, afterChange);
}

// Disabled: the service is told the source ends, and hears no more.
extension.disable();
display.setFocus(kart);
expectCalls('disabled', [['EndForeground', ['gnome']]]);
if (display.handlers.size !== 0)
    fail('the focus is still followed after disable');

removeFolder();
print('gnome_extension_harness: the 45 form behaves');
