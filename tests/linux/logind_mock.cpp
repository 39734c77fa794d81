/*
 * Brings up a private system bus with logind's dbusmock template on it, then sends sleep signals
 * over that bus. Start writes a bus configuration whose socket lives in the given folder and
 * spawns dbus-daemon. It retries a client connection until the socket answers, then spawns the
 * mock and polls until the mock owns org.freedesktop.login1. The one connection m_bus serves both
 * the readiness checks and the signals, and End stops each child and zeroes its pid.
 */
#include "logind_mock.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace orv::linux_test {

namespace {

// A system bus that lets everyone own and call everything: only the test's
// own processes are on it.
constexpr char kConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Each extra NAME=value entry overrides a copy of this process's environment, so LD_PRELOAD=
// leaves the variable set but empty. The child is left unreaped so End can wait for it, and
// argv[0] is looked up on PATH.
bool Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, GPid* pid,
           std::string* why) {
    gchar** env = g_get_environ();
    for (const std::string& entry : extraEnv) {
        const std::size_t eq = entry.find('=');
        env = g_environ_setenv(env, entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, TRUE);
    }
    // argv is taken by value so data() gives writable char pointers, which stay valid until the
    // spawn returns.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    const bool ok = g_spawn_async(nullptr, args.data(), env,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                                  nullptr, nullptr, pid, &error);
    g_strfreev(env);
    if (!ok) {
        *why = argv[0] + ": " + error->message;
        g_error_free(error);
    }
    return ok;
}

// SIGTERM, then a blocking wait reaps the child. The pid goes back to 0, so a second call does
// nothing, as when EndBus is followed by the destructor.
void End(GPid& pid) {
    if (pid == 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    pid = 0;
}

} // namespace

// The mock ends first, then the test's connection closes, and the daemon they all talk through
// ends last.
LogindMock::~LogindMock() {
    End(m_mock);
    if (m_bus != nullptr) {
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
    End(m_daemon);
}

bool LogindMock::Start(const std::string& folder, std::string* why) {
    const std::string socket = folder + "/system_bus_socket";
    std::string config = kConfig;
    config.replace(config.find("@SOCKET@"), 8, socket);
    std::ofstream(folder + "/system-bus.conf") << config;
    m_address = "unix:path=" + socket;
    if (!Spawn({"dbus-daemon", "--nofork", "--config-file=" + folder + "/system-bus.conf"}, {},
               &m_daemon, why))
        return false;
    // One 10 s deadline covers both waits, the socket and then the mock's name, so a slow daemon
    // leaves the mock less time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_bus == nullptr && std::chrono::steady_clock::now() < deadline) {
        // Fails until the daemon has made its socket, and is retried every 20 ms.
        m_bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_bus == nullptr)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_bus == nullptr) {
        *why = "the system bus of the test never answered";
        return false;
    }
    // Under umockdev's preload the mock would see the test's devices: it runs without.
    if (!Spawn({ORV_SYSTEM_PYTHON, "-m", "dbusmock", "--system", "--template", "logind"},
               {"DBUS_SYSTEM_BUS_ADDRESS=" + m_address, "LD_PRELOAD="}, &m_mock, why))
        return false;
    // A failed NameHasOwner call counts as not owned, and the loop asks again every 50 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.login1"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        if (owned)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *why = "logind's mock never took its name";
    return false;
}

// m_bus stays open with its daemon gone, and the destructor still closes it.
void LogindMock::EndBus() {
    End(m_mock);
    End(m_daemon);
}

// Asks the mock through its EmitSignal to send Manager.PrepareForSleep with signature b, so the
// sender is login1's owner. Returns false when the mock gives no reply within 5 s.
bool LogindMock::PrepareForSleep(bool sleeping) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_boolean(sleeping));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
        "EmitSignal",
        g_variant_new("(sssav)", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", &args),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// Broadcasts from the test's own connection, which does not own login1. The flush puts the signal
// on the bus before returning.
bool LogindMock::ForgedPrepareForSleep(bool sleeping) {
    return g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep",
                                         g_variant_new("(b)", sleeping), nullptr) &&
           g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
}

} // namespace orv::linux_test
