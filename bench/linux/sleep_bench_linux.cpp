// From logind's PrepareForSleep(false) to the slot selected again, beside
// the pauses the keyboard's protocol prescribes on that path, measured in
// the same run: the 2,000 ms settle after a resume, the 3,000 ms pause
// before the firmware query, and the queries' own pauses. The real service
// on the simulated keyboard, logind's mock on a system bus of the run's own.
// A timing program, not a test: it prints figures for docs/performance.md.
//   orv_sleep_bench_linux [--runs N]   (on a session bus)
#include "bench_service.h"
#include "logind_mock.h"

#include <gio/gio.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr std::uint32_t kPlug = 0x5401; // WM_HID_PLUG
// The pauses on the way, as the service's core has them (device/reports.h,
// messaging/messages.h): the settle, the pause before the firmware query,
// the command delay after its write and its read, the slot query's pause
// and the command delay after its read.
constexpr double kSettle = 2000, kFirmwarePause = 3000, kQueryPauses = 20 + 20 + 100 + 20;

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

bool g_plugged = false;
double g_plugAt = 0;

void OnMessage(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* params, gpointer) {
    const gchar* window = nullptr;
    guint32 msg = 0;
    guint64 wParam = 0;
    gint64 lParam = 0;
    g_variant_get(params, "(&sutx)", &window, &msg, &wParam, &lParam);
    if (std::strcmp(window, "Orvane") == 0 && msg == kPlug && wParam == 1 && !g_plugged) {
        g_plugAt = Now();
        g_plugged = true;
    }
}

// The time (the service's monotonic ms) of the first line from `from` on
// that holds `text`; -1 when none.
double LogTime(const std::string& log, std::size_t from, const std::string& text) {
    std::ifstream in(log);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line); ++number) {
        if (number >= from && line.find(text) != std::string::npos)
            return std::strtod(line.c_str(), nullptr);
    }
    return -1;
}

std::size_t LogLength(const std::string& log) {
    std::ifstream in(log);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

bool Pump(const std::function<bool()>& done, int timeoutMs) {
    const double end = Now() + timeoutMs;
    while (!done()) {
        if (Now() > end)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

struct Row {
    double total, settle, reopen, pause, queries, after, added;
};

void Print(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-44s median %8.1f ms  min %8.1f  max %8.1f\n", what, values[values.size() / 2],
                values.front(), values.back());
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::max(1, std::atoi(argv[2]));
    GDBusConnection* bus = orv::bench::SessionBusOrExit();
    orv::bench::TempHome home("orv-sleep-bench-");
    orv::linux_test::LogindMock logind;
    std::string why;
    if (!logind.Start(home.Path(), &why)) {
        std::fprintf(stderr, "bench: %s\n", why.c_str());
        return 1;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.Address().c_str(), 1);
    const std::string log = home.Path() + "/sim.log";
    const pid_t service = orv::bench::StartService(bus, {"--simulated-keyboard", "--sim-log", log});
    if (service < 0)
        return 1;
    // The start's plug-in: five collections, each queried.
    auto reads = [&] {
        std::ifstream in(log);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(" read ") != std::string::npos ? 1 : 0;
        return count;
    };
    if (!Pump([&] { return reads() >= 10; }, 60000)) {
        std::fprintf(stderr, "bench: the start's plug-in never ended\n");
        return 1;
    }
    g_variant_unref(orv::bench::CallOrExit(bus, "org.orvane.Hid", "/org/orvane/Hid",
                                           "org.orvane.Hid1", "RegisterWindow",
                                           g_variant_new("(s)", "Orvane")));
    g_dbus_connection_signal_subscribe(bus, nullptr, "org.orvane.Hid1", "Message",
                                       "/org/orvane/Hid", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       OnMessage, nullptr, nullptr);
    Pump([] { return false; }, 500);

    std::vector<Row> rows;
    for (int run = 0; run < runs; ++run) {
        const std::size_t from = LogLength(log);
        g_plugged = false;
        const double start = Now();
        if (!logind.PrepareForSleep(false)) {
            std::fprintf(stderr, "bench: logind's mock did not send the signal\n");
            return 1;
        }
        if (!Pump([] { return g_plugged; }, 30000)) {
            std::fprintf(stderr, "bench: no plug handling after the resume\n");
            return 1;
        }
        const double close = LogTime(log, from, " close");
        const double open = LogTime(log, from, " open ");
        const double firmware = LogTime(log, from, ": 07 80");
        const double slotRead = [&] {
            const double write = LogTime(log, from, ": 07 81");
            std::ifstream in(log);
            std::size_t number = 0;
            double last = -1;
            for (std::string line; std::getline(in, line); ++number) {
                if (number >= from && line.find(" read ") != std::string::npos &&
                    line.find("07 81") != std::string::npos)
                    last = std::strtod(line.c_str(), nullptr);
            }
            return write >= 0 ? last : -1;
        }();
        if (close < 0 || open < 0 || firmware < 0 || slotRead < 0) {
            std::fprintf(stderr, "bench: the keyboard's log lacks the reopen or the queries\n");
            return 1;
        }
        // The service's clock counts whole ms of the same monotonic clock.
        Row row;
        row.total = g_plugAt - start;
        row.settle = close - start;
        row.reopen = open - close;
        row.pause = firmware - open;
        row.queries = slotRead - firmware;
        row.after = g_plugAt - slotRead;
        row.added = row.total - (kSettle + kFirmwarePause + kQueryPauses);
        rows.push_back(row);
        Pump([] { return false; }, 1000);
    }
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    home.Remove();

    std::printf("From PrepareForSleep(false) to the slot selected again, %d runs\n", runs);
    auto column = [&](double Row::*field) {
        std::vector<double> out;
        for (const Row& r : rows)
            out.push_back(r.*field);
        return out;
    };
    Print("total", column(&Row::total));
    Print("  settle, to the connection's close (2000)", column(&Row::settle));
    Print("  close to open", column(&Row::reopen));
    Print("  open to the firmware query (3000)", column(&Row::pause));
    Print("  firmware query to the slot query's read (140)", column(&Row::queries));
    Print("  slot read to the plug notice (20 + service)", column(&Row::after));
    Print("added by the service (total - 5160)", column(&Row::added));
    return 0;
}
