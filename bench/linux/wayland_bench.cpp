// From a focus change to the slot command reaching the keyboard on each
// Wayland desktop the service follows, each compositor headless, beside the
// same on a virtual X display in the same run: the service on the simulated
// keyboard, two linked native programs brought to the front in turn, the
// time taken from the keyboard's log. Prints median and worst of each. Runs
// under dbus-run-session, as root (make bench-linux-wayland).
#include "foreground_run.h"
#include "gnome_desk.h"
#include "kwin_desk.h"
#include "messaging/foreground_settle.h"
#include "sway_desk.h"

namespace {

bool g_allThrough = true;

template <class Desk> void Run(GDBusConnection* bus, const char* what, bool desktopIpc = false) {
    orv::bench::WaylandRun run =
        orv::bench::MeasureWayland<Desk>(bus, ORV_SERVICE_PATH, desktopIpc);
    std::printf("%s\n", what);
    orv::bench::PrintLatencies("    from the desk's answer", run.fromAnswer);
    orv::bench::PrintLatencies("    from the ask          ", run.fromAsk);
    g_allThrough = g_allThrough && !run.fromAnswer.empty();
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
    orv::bench::PrintLatencies("  X11 (_NET_ACTIVE_WINDOW, seen changed)", x11);
    g_allThrough = !x11.empty();
    // sway twice: its toplevels alone, as on any wlroots compositor, and
    // with the process asked of its IPC, as in a sway session.
    Run<orv::linux_test::SwayDesk>(bus, "  sway (foreign toplevel management)");
    Run<orv::linux_test::SwayDesk>(bus, "  sway (toplevels and the IPC's process)", true);
    Run<orv::linux_test::GnomeDesk>(bus, "  GNOME Shell (the extension)");
    Run<orv::linux_test::KwinDesk>(bus, "  KWin (the script)");
    std::printf("  the settle alone is %u ms\n", orv::CForegroundSettle::kSettleMs);
    g_object_unref(bus);
    return g_allThrough ? 0 : 1;
}
