// The real path's timing (make bench-linux-real): the service without
// --simulated-keyboard on a keyboard under umockdev (tests/linux/
// emulated_keyboard.h), plugged in while it runs. From the node's add uevent
// to the keyboard's first query, beside the protocol's own 3,000 ms pause
// measured in the same run (the time from one plug round's query to the
// next), and the service's resident memory with the keyboard taken in.
// Runs under umockdev-wrapper on a session bus of its own.
#include "bench_service.h"
#include "emulated_keyboard.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using orv::linux_test::EmulatedKeyboards;
using orv::linux_test::NodeEvent;

constexpr int kRuns = 3;

long ResidentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The times of the service's queries (its writes) on a node.
std::vector<double> Queries(const EmulatedKeyboards& keyboards, const std::string& node) {
    std::vector<double> times;
    for (const NodeEvent& event : keyboards.EventsOf(node)) {
        if (event.kind == NodeEvent::Write && !event.bytes.empty() && event.bytes[0] == 0x07 &&
            event.bytes[1] == 0x80)
            times.push_back(event.ms);
    }
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main() {
    EmulatedKeyboards keyboards;
    GDBusConnection* bus = orv::bench::SessionBusOrExit();
    orv::bench::TempHome home("orv-real-bench-");
    const pid_t service = orv::bench::StartService(bus, {});
    if (service < 0)
        return 1;
    std::vector<double> toQuery, pauses;
    std::vector<int> rounds;
    long rss = 0;
    for (int run = 0; run < kRuns; ++run) {
        const double added = keyboards.Now();
        const int keyboard = keyboards.PlugKeyboard();
        const std::string node = keyboards.VendorNode(keyboard);
        // The plug rounds, one query each, until none has come for longer
        // than the pause between two.
        for (int wait = 0; wait < 600; ++wait) {
            const std::vector<double> queries = Queries(keyboards, node);
            if (!queries.empty() && keyboards.Now() - queries.back() > 4000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::vector<double> queries = Queries(keyboards, node);
        rounds.push_back(static_cast<int>(queries.size()));
        if (queries.size() < 2) {
            std::fprintf(stderr, "real-path bench: the keyboard was not taken in\n");
            kill(service, SIGKILL);
            return 1;
        }
        toQuery.push_back(queries[0] - added);
        for (std::size_t i = 1; i < queries.size(); ++i)
            pauses.push_back(queries[i] - queries[i - 1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rss = std::max(rss, ResidentKib(service));
        keyboards.Unplug(keyboard);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    home.Remove();
    const double pause = Median(pauses);
    std::printf("real path, %d plug-ins of the keyboard under umockdev:\n", kRuns);
    std::printf("  add uevent -> first query:        %7.1f ms (median; min %.1f, max %.1f)\n",
                Median(toQuery), *std::min_element(toQuery.begin(), toQuery.end()),
                *std::max_element(toQuery.begin(), toQuery.end()));
    std::printf("  one plug round's query -> next:   %7.1f ms (median: the protocol's 3,000 ms "
                "pause and one round's two queries)\n",
                pause);
    std::printf("  added by the service before the first query: %.1f ms (beyond the 3,000 ms)\n",
                Median(toQuery) - 3000.0);
    std::printf("  plug rounds (queries of the firmware) per plug-in:");
    for (int n : rounds)
        std::printf(" %d", n);
    std::printf("\n");
    std::printf("  resident memory with the keyboard taken in: %.1f MiB\n", rss / 1024.0);
    g_object_unref(bus);
    return 0;
}
