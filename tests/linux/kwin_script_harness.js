// Runs the service's KWin script (the file named on the command line) under
// gjs with stand-ins of KWin's `workspace` and `callDBus`, once with Plasma
// 6's names and once with Plasma 5's, and checks the calls it makes: the
// window in front at once, then one call per activation, with the least
// that names the program (the process, else the desktop file name, else
// the class), and never the title.
//   gjs kwin_script_harness.js foreground.js
const {GLib} = imports.gi;
const System = imports.system;

const [, bytes] = GLib.file_get_contents(ARGV[0]);
const source = new TextDecoder().decode(bytes);
let failures = 0;

function check(what, actual, expected) {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a !== e) {
        printerr(`FAIL ${what}: got ${a}, expected ${e}`);
        ++failures;
    }
}

function signal() {
    const handlers = [];
    return {connect: f => handlers.push(f), emit: w => handlers.forEach(f => f(w))};
}

function window(pid, appId, resourceClass) {
    return {pid, desktopFileName: appId, resourceClass, caption: 'secret title'};
}

const call = (window) =>
    ['org.orvane.Hid', '/org/orvane/Hid', 'org.orvane.Hid1', 'ReportForeground', 'kwin', window];

for (const plasma of [6, 5]) {
    const calls = [];
    const activated = signal();
    const editor = window(4242, 'org.kde.kate', 'kate');
    const workspace = plasma === 6
        ? {windowActivated: activated, activeWindow: editor}
        : {clientActivated: activated, activeClient: editor};
    new Function('workspace', 'callDBus', source)(workspace, (...args) => calls.push(args));

    check(`Plasma ${plasma}: the window in front at once`, calls,
        [call({'pid': 4242})]);
    calls.length = 0;
    activated.emit(null);
    // No process known: the desktop file name, else the class (once no string).
    activated.emit(window(0, 'org.kde.dolphin', 'dolphin'));
    activated.emit(window(0, '', {toString: () => 'race'}));
    activated.emit(window(undefined, undefined, undefined));
    check(`Plasma ${plasma}: each activation`, calls, [
        call({}),
        call({'app-id': 'org.kde.dolphin'}),
        call({'class': 'race'}),
        call({}),
    ]);
}

// Nothing in front when the script starts: an empty report, as for nothing.
{
    const calls = [];
    new Function('workspace', 'callDBus', source)(
        {windowActivated: signal(), activeWindow: null}, (...args) => calls.push(args));
    check('nothing in front at start', calls, [call({})]);
}

if (failures > 0)
    System.exit(1);
print('ok');
