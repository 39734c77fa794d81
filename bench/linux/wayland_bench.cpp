// From a focus change to the slot command reaching the keyboard on each
// Wayland desktop the service follows, each compositor headless, beside the
// same on a virtual X display in the same run: the service on the simulated
// keyboard, two linked native programs brought to the front in turn, the
// time taken from the keyboard's log. Prints median and worst of each. Runs
// under dbus-run-session, as root (make bench-linux-wayland).
#include "foreground_run.h"
#include "messaging/foreground_settle.h"
#include "sway_desk.h"

namespace {

bool g_allThrough = true;

template <class Desk> void Run(GDBusConnection* bus, const char* what, bool desktopIpc = false) {
    std::vector<long> ms = orv::bench::MeasureWayland<Desk>(bus, ORV_SERVICE_PATH, desktopIpc);
    orv::bench::PrintLatencies(what, ms);
    g_allThrough = g_allThrough && !ms.empty();
}

} // namespace

int main() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        std::printf("no session bus (run under dbus-run-session)\n");
        return 1;
    }
    std::printf("focus change to slot command on the keyboard\n");
    std::vector<long> x11 = orv::bench::MeasureX11(bus, ORV_SERVICE_PATH);
    orv::bench::PrintLatencies("  X11 (_NET_ACTIVE_WINDOW)              ", x11);
    g_allThrough = !x11.empty();
    // sway twice: its toplevels alone, as on any wlroots compositor, and
    // with the process asked of its IPC, as in a sway session.
    Run<orv::linux_test::SwayDesk>(bus, "  sway (foreign toplevel management)    ");
    Run<orv::linux_test::SwayDesk>(bus, "  sway (toplevels and the IPC's process)", true);
    std::printf("  the settle alone is %u ms\n", orv::CForegroundSettle::kSettleMs);
    g_object_unref(bus);
    return g_allThrough ? 0 : 1;
}
