// Loaded into KWin by the keyboard service (org.orvane.Hid) through KWin's
// scripting interface. It tells the service which program is in front, so
// that a profile linked to a program follows native Wayland windows too.
// Only the process, the desktop file name and the window class are sent;
// titles never leave KWin.
//
// One file serves Plasma 5 and 6: 6 renamed the signal and the property
// (windowActivated / activeWindow for clientActivated / activeClient), so
// the names are chosen by what the workspace offers.
(function () {
    "use strict";

    var plasma6 = workspace.windowActivated !== undefined;
    var activated = plasma6 ? workspace.windowActivated : workspace.clientActivated;

    function text(value) {
        // A missing property is undefined; the class was a byte array once.
        return value === undefined || value === null ? "" : String(value);
    }

    function describe(window) {
        if (!window)
            return {};
        return {
            "pid": window.pid > 0 ? window.pid : 0,
            "app-id": text(window.desktopFileName),
            "class": text(window.resourceClass)
        };
    }

    function report(window) {
        callDBus("org.orvane.Hid", "/org/orvane/Hid", "org.orvane.Hid1", "ReportForeground",
                 "kwin", describe(window));
    }

    activated.connect(report);
    report(plasma6 ? workspace.activeWindow : workspace.activeClient);
})();
