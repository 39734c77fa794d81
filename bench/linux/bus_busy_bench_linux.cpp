// How fast the Linux service answers on the bus while the keyboard is busy:
// property reads during a plug-in and during an upload of a profile with
// 111 macros, beside the same reads with the keyboard idle in the same run,
// and the time from SIGTERM to the end of the process in the middle of that
// upload. A timing program, not a test: it prints figures for
// docs/performance.md.
//   orv_bus_busy_bench_linux [--reads N]   (on a session bus)
#include "bench_service.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

GDBusConnection* g_bus = nullptr;

GVariant* Call(const char* path, const char* iface, const char* method, GVariant* params) {
    return orv::bench::CallOrExit(g_bus, "org.orvane.Hid", path, iface, method, params);
}

void Service(const char* method, GVariant* params) {
    g_variant_unref(Call("/org/orvane/Hid", "org.orvane.Hid1", method, params));
}

std::string Property(const char* name) {
    GVariant* reply = Call("/org/orvane/Hid", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.orvane.Hid1", name));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) {
        out = std::to_string(g_variant_get_byte(value));
    } else {
        gchar* text = g_variant_print(value, FALSE);
        out = text;
        g_free(text);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

void WaitFor(const char* property, const std::string& value, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (Property(property) == value)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "bench: %s never became %s\n", property, value.c_str());
    std::exit(1);
}

// Property reads, round trip each; prints median and worst.
void Reads(const char* what, int reads) {
    const char* names[] = {"Slot", "Activity", "UploadProgress", "ProfileNames", "Plugged"};
    std::vector<double> ms;
    for (int i = 0; i < reads; ++i) {
        auto start = Clock::now();
        Property(names[i % 5]);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s median %6.2f ms  worst %6.2f ms  (%d reads; activity now %s)\n", what,
                ms[ms.size() / 2], ms.back(), reads, Property("Activity").c_str());
}

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = -1;
    const auto quiet =
        static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, quiet, nullptr, nullptr, nullptr, nullptr,
                      &status, nullptr))
        return -1;
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// The service on the simulated keyboard, once it owns its name.
pid_t StartService() {
    pid_t pid = orv::bench::StartService(g_bus, {"--simulated-keyboard"});
    if (pid < 0)
        std::exit(1);
    return pid;
}

} // namespace

int main(int argc, char** argv) {
    int reads = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reads") == 0)
            reads = std::atoi(argv[i + 1]);
    }
    g_bus = orv::bench::SessionBusOrExit();
    orv::bench::TempHome home("orv-busy-bench");
    pid_t pid = StartService();
    WaitFor("Plugged", "true", 60);
    WaitFor("Activity", "'idle'", 60);

    // 111 macros in slot 1, made as a user would.
    gchar* keys = nullptr;
    std::vector<char*> keysArgv{const_cast<char*>(ORV_ORVCTL_PATH), const_cast<char*>("keys"),
                                nullptr};
    g_spawn_sync(nullptr, keysArgv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &keys,
                 nullptr, nullptr, nullptr);
    std::istringstream names(keys != nullptr ? keys : "");
    g_free(keys);
    int given = 0;
    for (std::string key; std::getline(names, key);) {
        if (Run({ORV_ORVCTL_PATH, "profile", "assign", "1", key, "function",
                 std::to_string(512 + given)}) == 0)
            ++given;
    }
    std::printf("macros in slot 1: %d\n", given);
    Service("SelectSlot", g_variant_new("(y)", 1));
    WaitFor("Slot", "1", 30);

    Reads("idle", reads);
    Service("Upload", g_variant_new("(b)", TRUE));
    WaitFor("Activity", "'uploading'", 30);
    Reads("during the 111-macro upload", reads);

    auto start = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    const double stop = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("SIGTERM mid-upload to exit: %.1f ms (exit code %d)\n", stop,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    // A plug-in: five collections, each queried after a 3 s pause.
    pid = StartService();
    WaitFor("Activity", "'plugging'", 30);
    Reads("during a plug-in", std::min(reads, 200));
    start = Clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    std::printf("SIGTERM mid-plug-in to exit: %.1f ms (exit code %d)\n",
                std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return home.Remove() ? 0 : 1;
}
