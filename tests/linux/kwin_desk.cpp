/*
 * Runs a private headless KWin for tests. Prepare builds a throwaway folder tree and copies
 * kwin_wayland into it. It starts a dbus-daemon that KWin uses as its system bus. It opens a
 * separate session-bus connection on its own GMainContext and serves the Focused callback object
 * there. Start spawns the compositor and polls until its Wayland socket exists and its scripting
 * object answers. Focus loads a one-off script into KWin and pumps that context until the script
 * calls back with its serial. Stop ends the programs and the compositor but keeps the folders and
 * buses, which the destructor removes.
 */
#include "kwin_desk.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orv::linux_test {

namespace {

// Object path and interface that the focus scripts call back on; kDeskXml declares its single
// Focused(int serial, bool found) method.
constexpr const char* kDeskPath = "/org/orvane/TestDesk";
constexpr const char* kDeskInterface = "org.orvane.TestDesk";
constexpr const char* kDeskXml = R"(<node><interface name="org.orvane.TestDesk">
  <method name="Focused"><arg type="i" direction="in"/><arg type="b" direction="in"/></method>
</interface></node>)";
constexpr const char* kSocketName = "wayland-orv";
// Poll budgets in milliseconds: Prepare checks every 10 ms and Start every 20 ms, so Start makes
// up to 750 rounds.
constexpr int kComeUpMs = 15000;
constexpr int kFocusAnswerMs = 5000;

// waitpid with WNOHANG returns 0 only while the child still runs; an exited child is reaped here,
// and later calls then fail, so the result stays false. A pid of zero or below counts as dead.
bool Alive(pid_t pid) {
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

// Keeps a log short enough for an error message; for example, a 4000-character log yields its
// characters from offset 2500 on.
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 1500 ? all.substr(all.size() - 1500) : all;
}

} // namespace

// Stop comes first so no child outlives the buses; the object is unregistered before the
// connection closes.
KwinDesk::~KwinDesk() {
    Stop();
    if (m_bus != nullptr) {
        if (m_object != 0)
            g_dbus_connection_unregister_object(m_bus, m_object);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
    if (m_context != nullptr) {
        // Dispatches every ready source without blocking until none is left, so work queued by the
        // closing connection runs before the context's last reference goes.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_context_unref(m_context);
    }
    if (m_systemBusPid > 0)
        EndProcess(m_systemBusPid);
    if (!m_root.empty())
        std::filesystem::remove_all(m_root);
}

bool KwinDesk::Prepare(std::string& error) {
    // Once the root is set, a repeated call returns at once, which lets Start call this after a
    // caller already did.
    if (!m_root.empty())
        return true;
    m_root = MakeDeskFolder("orv-kwin", error);
    if (m_root.empty())
        return false;
    m_run = m_root + "/run";
    namespace fs = std::filesystem;
    std::error_code failed;
    // Each filesystem call clears `failed` on success, so the check after copy_file reflects only
    // the copy.
    for (const char* folder : {"/run", "/home", "/bin"})
        fs::create_directories(m_root + folder, failed);
    // XDG_RUNTIME_DIR has to be private to its owner (mode 0700).
    fs::permissions(m_run, fs::perms::owner_all, failed);
    m_kwin = m_root + "/bin/kwin_wayland";
    // A plain copy: the installed one's file capability is refused here.
    fs::copy_file("/usr/bin/kwin_wayland", m_kwin, failed);
    if (failed) {
        error = "cannot copy kwin_wayland: " + failed.message();
        return false;
    }
    m_display = m_run + "/" + kSocketName;

    m_systemBus = m_root + "/system.sock";
    // The session config serves as KWin's system bus at a private socket; with --nofork the pid is
    // the daemon itself, and the socket file appearing marks it ready.
    m_systemBusPid = Spawn({"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                            "--address=unix:path=" + m_systemBus, "--nofork"},
                           false);
    for (int waited = 0; !fs::exists(m_systemBus); waited += 10) {
        if (waited > kComeUpMs) {
            error = "the private system bus did not come up";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    GError* failure = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (address == nullptr) {
        error = std::string("no session bus: ") + failure->message;
        g_error_free(failure);
        return false;
    }
    // With the new context pushed as thread default, the connection and the registered object
    // dispatch on m_context, which only Focus and the destructor iterate, not the default context.
    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    m_bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
    g_free(address);
    if (m_bus != nullptr) {
        // Both are static because the registration outlives this call; the node info is parsed
        // once per process.
        static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kDeskXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                auto* desk = static_cast<KwinDesk*>(self);
                gint32 serial = 0;
                gboolean found = FALSE;
                g_variant_get(parameters, "(ib)", &serial, &found);
                // Focus compares this serial with its own to tell its script's answer from a late
                // one of an earlier script.
                desk->m_focusAnswered = static_cast<unsigned>(serial);
                desk->m_focusFound = found != FALSE;
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        m_object = g_dbus_connection_register_object(m_bus, kDeskPath, info->interfaces[0], &vtable,
                                                     this, nullptr, &failure);
    }
    g_main_context_pop_thread_default(m_context);
    if (m_bus == nullptr || m_object == 0) {
        error = std::string("cannot serve the desk on the bus: ") + failure->message;
        g_error_free(failure);
        return false;
    }
    return true;
}

// KWin counts as ready only when /Scripting's introspection lists org.kde.kwin.Scripting;
// NO_AUTO_START avoids activating anything, and a missing name or the 2 s timeout reads as not
// ready.
bool KwinDesk::KwinOnBus() {
    // KWin takes its name before it serves its scripting object.
    GVariant* reply = g_dbus_connection_call_sync(
        m_bus, "org.kde.KWin", "/Scripting", "org.freedesktop.DBus.Introspectable", "Introspect",
        nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    const gchar* xml = nullptr;
    // "&s" borrows the string from the reply, so it is used before the unref.
    g_variant_get(reply, "(&s)", &xml);
    const bool serves = std::string(xml).find("org.kde.kwin.Scripting") != std::string::npos;
    g_variant_unref(reply);
    return serves;
}

bool KwinDesk::Start(std::string& error) {
    if (!Prepare(error))
        return false;
    // The socket name is resolved under XDG_RUNTIME_DIR (m_run), which makes its path m_display.
    m_compositor =
        Spawn({m_kwin, "--virtual", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
               "--socket", kSocketName, "--width", "1280", "--height", "720"},
              false);
    // A compositor that died ends the wait early with its log's tail in the error; ready needs
    // both the socket and the scripting object.
    for (int waited = 0; waited < kComeUpMs; waited += 20) {
        if (!Alive(m_compositor)) {
            // Zeroed because Alive has already reaped it, so Stop leaves that pid alone.
            m_compositor = 0;
            break;
        }
        if (std::filesystem::exists(m_display) && KwinOnBus())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "KWin did not come up: " + Tail(m_root + "/kwin.log");
    return false;
}

pid_t KwinDesk::Spawn(const std::vector<std::string>& command, bool program) {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // This list replaces the parent's environment entirely; the home and XDG folders point into
    // the root.
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                            "HOME=" + m_root + "/home",
                                            "XDG_RUNTIME_DIR=" + m_run,
                                            "XDG_CONFIG_HOME=" + m_root + "/home/.config",
                                            "XDG_DATA_HOME=" + m_root + "/home/.local/share",
                                            "XDG_CACHE_HOME=" + m_root + "/home/.cache",
                                            "LIBGL_ALWAYS_SOFTWARE=1"};
    // The compositor keeps the test's session bus; programs get a socket path that no bus listens
    // on.
    if (program) {
        // The windows need nothing of the session: without its bus they
        // start no settings or accessibility service there.
        environment.insert(environment.end(),
                           {"WAYLAND_DISPLAY=" + m_display, "GDK_BACKEND=wayland",
                            "GSK_RENDERER=cairo", "GTK_A11Y=none", "GSETTINGS_BACKEND=memory",
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_root + "/no-bus"});
    } else {
        environment.insert(
            environment.end(),
            {"KWIN_COMPOSE=Q", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_systemBus,
             std::string("DBUS_SESSION_BUS_ADDRESS=") + (session != nullptr ? session : "")});
    }
    std::vector<char*> argv, envp;
    // A copy gives the writable char* that execvpe takes; the strings live until the exec because
    // the child execs within this frame.
    std::vector<std::string> args = command;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string log = m_root + "/kwin.log";
    pid_t pid = fork();
    // In the parent a failed fork maps to 0, the same "not started" value that StartProgram
    // returns.
    if (pid != 0)
        return pid < 0 ? 0 : pid;
    // Compositor output is appended to kwin.log, which Start's error reads; program output is
    // discarded.
    int out = open(program ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only when the exec fails; _exit skips the atexit handlers and stdio buffers copied
    // from the parent.
    _exit(127);
}

pid_t KwinDesk::StartProgram(const std::string& appId) {
    // A copy named after the app id: the program's file is what a link names.
    const std::string copy = m_root + "/bin/" + appId;
    // A failed copy returns 0, like a failed spawn.
    if (!CopyProgram(ORV_GTK_TEST_WINDOW, copy))
        return 0;
    return Keep(Spawn({copy}, true));
}

bool KwinDesk::Focus(const std::string& appId) {
    if (m_bus == nullptr || !Alive(m_compositor))
        return false;
    // Each call takes a fresh serial for both the script's name and its answer; for example, the
    // third call writes orv-desk-focus-3.js and waits for Focused(3, found).
    const unsigned serial = ++m_focusSerial;
    const std::string name = "orv-desk-focus-" + std::to_string(serial);
    // The script activates every window whose resourceClass or desktopFileName equals the app id,
    // then calls this connection's unique name back with the serial and whether any matched.
    const std::string file = m_root + "/" + name + ".js";
    // Plasma 6 renamed the calls; the same script serves both.
    std::ofstream(file)
        << "(function () {\n"
           "    var six = workspace.windowActivated !== undefined;\n"
           "    var windows = six ? workspace.windowList() : workspace.clientList();\n"
           "    var found = false;\n"
           "    for (var i = 0; i < windows.length && !found; ++i) {\n"
           "        var w = windows[i];\n"
           "        if (String(w.resourceClass) === "
        << JsString(appId) << " || w.desktopFileName === " << JsString(appId)
        << ") {\n"
           "            if (six) workspace.activeWindow = w; else workspace.activeClient = w;\n"
           "            found = true;\n"
           "        }\n"
           "    }\n"
           "    callDBus("
        << JsString(g_dbus_connection_get_unique_name(m_bus)) << ", \"" << kDeskPath << "\", \""
        << kDeskInterface << "\", \"Focused\", " << serial
        << ", found);\n"
           "})();\n";
    // A synchronous call to KWin's scripting object with a 5 s timeout; only its success is kept.
    auto call = [&](const char* method, GVariant* parameters) {
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, parameters,
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
        return reply != nullptr;
    };
    bool answered = false;
    // loadScript registers the file under the name and start runs it; unloadScript follows even
    // when either failed, so no script of this serial stays loaded.
    if (call("loadScript", g_variant_new("(ss)", file.c_str(), name.c_str())) &&
        call("start", nullptr)) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kFocusAnswerMs);
        // Dispatches m_context, where Focused arrives, sleeping 1 ms whenever nothing is ready.
        while (m_focusAnswered != serial && std::chrono::steady_clock::now() < until) {
            if (!g_main_context_iteration(m_context, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        answered = m_focusAnswered == serial;
    }
    call("unloadScript", g_variant_new("(s)", name.c_str()));
    std::filesystem::remove(file);
    // True only when this call's script answered and found a window; a timeout gives false
    // whatever an older answer left in m_focusFound.
    return answered && m_focusFound;
}

// Programs end before the compositor; the zeroed pid makes a second Stop, or the one in the
// destructor, skip the compositor.
void KwinDesk::Stop() {
    EndPrograms();
    if (m_compositor > 0)
        EndProcess(m_compositor);
    m_compositor = 0;
}

} // namespace orv::linux_test
