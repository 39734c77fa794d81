/*
 * Starts the orvane service and talks to it over the session bus on behalf of the Linux
 * benchmarks. Every helper here either returns what it was asked for or ends the program with a
 * message, except StartService, which returns -1. StartService forks the service and polls
 * ServiceNameOwned until the bus reports an owner for "org.orvane.Hid". TempHome sets
 * XDG_CONFIG_HOME in this process before the service is forked, so the child sees the new folder.
 */
#include "bench_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace orv::bench {

GDBusConnection* SessionBusOrExit() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // On failure GLib fills in `error`, so its message can be printed before exiting with status
    // 1.
    if (bus == nullptr) {
        std::fprintf(stderr, "bench: no session bus (run under dbus-run-session): %s\n",
                     error->message);
        std::exit(1);
    }
    return bus;
}

GVariant* CallOrExit(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
                     const char* method, GVariant* params) {
    GError* error = nullptr;
    // NO_AUTO_START keeps the bus from launching the service to answer the call, and 30000 ms is
    // the longest the call may block. The reply belongs to the caller, who must unref it.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, dest, path, iface, method, params, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "bench: %s.%s: %s\n", iface, method, error->message);
        std::exit(1);
    }
    return reply;
}

bool ServiceNameOwned(GDBusConnection* bus) {
    GVariant* reply =
        CallOrExit(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "NameHasOwner", g_variant_new("(s)", "org.orvane.Hid"));
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

TempHome::TempHome(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // g_mkdtemp replaces the trailing XXXXXX in place, which is why the pattern goes through the
    // writable data() buffer before being copied into m_path.
    if (g_mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "bench: no temporary folder\n");
        std::exit(1);
    }
    m_path = pattern;
    // The last argument 1 overwrites any existing value, so a service forked later reads its
    // settings only from this folder.
    setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
}

bool TempHome::Remove() {
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing.
    std::filesystem::remove_all(m_path, error);
    return !error;
}

pid_t StartService(GDBusConnection* bus, const std::vector<std::string>& args, int timeoutMs) {
    std::vector<std::string> strings = {ORV_SERVICE_PATH};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into `strings`, which is neither resized nor edited until execv, so
    // they stay valid.
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // _exit leaves the parent's buffers and handlers alone if execv fails. The parent then
        // sees no name appear and returns -1 at the deadline.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 25 ms, so with the default 5000 ms the bus is asked about 200 times before
    // giving up.
    while (!ServiceNameOwned(bus)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "bench: the service did not take its name\n");
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return pid;
}

} // namespace orv::bench
