// Loaded into KWin by the keyboard service (org.orvane.Hid) through KWin's
// scripting interface. It tells the service which program is in front, so
// that a profile linked to a program follows native Wayland windows too.
// Every program of the user can watch the session bus, so only the least
// that names the program is sent: the process when KWin knows it, else the
// desktop file name, else the window class; titles never leave KWin. The
// service loads it only while it wants the reports (a slot links a program
// and the keyboard is plugged in), and takes it out otherwise.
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
        if (window.pid > 0)
            return {"pid": window.pid};
        var appId = text(window.desktopFileName);
        if (appId !== "")
            return {"app-id": appId};
        var windowClass = text(window.resourceClass);
        return windowClass !== "" ? {"class": windowClass} : {};
    }

    function report(window) {
        callDBus("org.orvane.Hid", "/org/orvane/Hid", "org.orvane.Hid1", "ReportForeground",
                 "kwin", describe(window));
    }

    activated.connect(report);
    report(plasma6 ? workspace.activeWindow : workspace.activeClient);
})();
