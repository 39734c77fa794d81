// From an _NET_ACTIVE_WINDOW change to the slot command reaching the
// keyboard: the service on the simulated keyboard and a virtual X display
// (Xvfb, openbox), a linked program brought to the front again and again,
// the time taken from the keyboard's log. Beside it the same for the
// service that switches on the watcher's tick alone (orv_tick_only_service,
// built beside this program). Prints median and worst of each. Runs under
// dbus-run-session (make bench-linux-foreground).
#include "foreground_run.h"
#include "messaging/foreground_settle.h"

int main() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        std::printf("no session bus (run under dbus-run-session)\n");
        return 1;
    }
    std::printf("_NET_ACTIVE_WINDOW change to slot command on the keyboard\n");
    std::vector<long> followed = orv::bench::MeasureX11(bus, ORV_SERVICE_PATH);
    std::vector<long> tickOnly = orv::bench::MeasureX11(bus, ORV_TICK_ONLY_SERVICE_PATH);
    orv::bench::PrintLatencies("  the service (notice and settle)", followed);
    orv::bench::PrintLatencies("  the watcher's tick alone       ", tickOnly);
    std::printf("  the settle alone is %u ms\n", orv::CForegroundSettle::kSettleMs);
    g_object_unref(bus);
    return followed.empty() || tickOnly.empty() ? 1 : 0;
}
