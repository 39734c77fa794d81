// Entry point of the Linux service: the single-instance guards are the
// core's lock, one per user (looked at before anything else), and the bus
// name, one per bus; the user-interface thread is the GLib main loop that
// the window system runs, and the bus is served from a thread of its own
// (bus/bus_service.h). SIGTERM, taken on that thread, interrupts the keyboard
// work in progress and closes the main window as WM_CLOSE does on Windows,
// so the service ends through the same destroy handling.
#include "app/hid_app.h"
#include "app/hid_wnd.h"
#include "backends/linux/foreground/kwin_script.h"
#include "backends/linux/linux_kernel.h"
#include "backends/linux/linux_platform.h"
#include "base/wstr.h"
#include "bus/dbus_interface.h"
#include "device/reports.h"
#include "hidlib/engine/hid_engine.h"
#include "hidlib/sim/platform_sim_env.h"
#include "hidlib/sim/sim_keyboard.h"
#include "hidlib/stacks/hidraw/hidraw_recording.h"
#include "hidlib/stacks/hidraw/hidraw_stack.h"
#include "hidlib/stacks/hidraw/udev_hidraw_source.h"
#include "platform/hid_library.h"
#include "programs/service-linux/bus/bus_service.h"
#include "programs/service-linux/manager_environment.h"
#include "programs/service-linux/sleep_watch.h"
#include "storage/settings.h"

#ifdef ORV_TICK_ONLY
#include "tick_only_windows.h"
#endif

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kUsage[] =
    "Usage: orvane-hid [--simulated-keyboard [--sim-log FILE] | --record FILE]\n"
    "\n"
    "The Orvane keyboard service of this user's session. It owns the name\n"
    "org.orvane.Hid on the session bus (a second start ends at once), keeps\n"
    "its settings and profiles in $XDG_CONFIG_HOME/orvane/ (default\n"
    "~/.config/orvane/) and ends on SIGTERM.\n"
    "\n"
    "  --simulated-keyboard  serve a simulated keyboard, driven over the bus\n"
    "                        (/org/orvane/Hid/Simulator), instead of the real\n"
    "                        one on its hidraw nodes\n"
    "  --sim-log FILE        write the simulated keyboard's traffic to FILE\n"
    "  --record FILE         record what passes between the service and the\n"
    "                        keyboard (its devices, every report, with times)\n"
    "                        into FILE, for a bug report\n"
    "  --help                show this text\n"
    "  --version             show the version\n";

struct Options {
    bool simulated = false;
    std::string simLog;
    std::string record;
};

// 0 to go on; otherwise the exit code plus one.
int ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (arg == "--version") {
            std::printf("orvane-hid %s\n", ORV_VERSION);
            return 1;
        }
        if (arg == "--simulated-keyboard") {
            options.simulated = true;
        } else if (arg == "--sim-log" && i + 1 < argc) {
            options.simLog = argv[++i];
        } else if (arg == "--record" && i + 1 < argc) {
            options.record = argv[++i];
        } else {
            std::fprintf(stderr, "orvane-hid: unknown argument %s\n\n%s", arg.c_str(), kUsage);
            return 3;
        }
    }
    if (!options.simLog.empty() && !options.simulated) {
        std::fprintf(stderr, "orvane-hid: --sim-log needs --simulated-keyboard\n");
        return 3;
    }
    if (!options.record.empty() && options.simulated) {
        std::fprintf(stderr,
                     "orvane-hid: --record records the real keyboard, not the simulated one\n");
        return 3;
    }
    return 0;
}

// Asks for the name without queueing: 1 when this process owns it now,
// 0 when another does, -1 on failure.
int OwnName(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", orv::linux_::kBusName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "orvane-hid: %s\n", error->message);
        g_error_free(error);
        return -1;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1 || result == 4 ? 1 : 0; // primary owner, or already it
}

void ReleaseName(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", orv::linux_::kBusName), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply != nullptr)
        g_variant_unref(reply);
}

// Another service of this user holds the single-instance lock: one started
// in another session, on a session bus of its own, whose clients this one
// cannot serve. Looked at before the name is taken, so that nobody on this
// bus talks to a service that is about to end.
bool AnotherServiceRuns() {
    bool existed = false;
    orv::KernelHandle lock = orv::Kernel().CreateNamedMutex(orv::kInstanceMutexName, existed);
    orv::Kernel().CloseHandle(lock);
    return existed;
}

void SayAnotherServiceRuns() {
    std::fprintf(stderr,
                 "orvane-hid: another orvane-hid of this user runs (it holds the lock in %s), "
                 "perhaps in another session; this one ends\n",
                 orv::linux_::LockFolder().c_str());
}

// The service's application; it also tells why it ends when another
// service took the lock between the look before the name and the start.
class ServiceApp final : public orv::CHidApp {
public:
    bool InitInstance() override {
        if (orv::CHidApp::InitInstance())
            return true;
        // A start that failed otherwise (no data folder) has its exit code,
        // and holds the lock itself until it ends.
        lockHeld = m_nExitCode == 0 && AnotherServiceRuns();
        return false;
    }
    bool lockHeld = false;
};

// Keeps KWin's script running only while the service wants to know the
// program in front (a slot links a program and the keyboard is there).
class KwinWish final : public orv::IServiceObserver {
public:
    explicit KwinWish(orv::linux_::KwinScript& script) : m_script(script) {}
    void StateChanged(const orv::ServiceState& state) override {
        m_script.SetWanted(state.perAppSwitching);
    }
    void ProfileChanged(int) override {}

private:
    orv::linux_::KwinScript& m_script;
};

// The traffic log of the simulated keyboard, in the format of the Windows
// build's simulated HidDevice.dll: flushed line by line for a reader that
// follows it.
FILE* g_simLog = nullptr;

// The library for the real keyboard: the engine over the hidraw nodes udev
// lists, its notices posted into the GLib loop from the engine's threads.
orv::linux_::HidrawStack* g_hidrawStack = nullptr;
orv::linux_::HidrawRecorder* g_recorder = nullptr; // --record
orv::IHidLibrary* MakeHidrawLibrary() {
    static orv::linux_::IHidrawSource* source = orv::linux_::MakeUdevHidrawSource().release();
    static auto* stack = g_hidrawStack = new orv::linux_::HidrawStack(
        *source, [](orv::WndHandle wnd, orv::MsgId msg, orv::WParam wParam, orv::LParam lParam) {
            return orv::linux_::LinuxWindows().PostMsg(wnd, msg, wParam, lParam);
        });
    stack->SetTap(g_recorder);
    return new orv::hid::HidEngine(*stack, orv::IsKeyboardQuery);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (int done = ParseArguments(argc, argv, options))
        return done - 1;

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "orvane-hid: no session bus: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    orv::linux_::InstallLinuxPlatform();
    // Another instance runs: as on Windows, that is no failure.
    if (AnotherServiceRuns()) {
        SayAnotherServiceRuns();
        g_object_unref(bus);
        return 0;
    }
#ifdef ORV_TICK_ONLY
    // The foreground benchmark's baseline build (bench/linux).
    orv::bench::UseTickOnlyWindows();
#endif
    // The library lives as long as the process, as the device connection expects.
    orv::sim::SimKeyboard* keyboard = nullptr;
    orv::IHidLibrary* hidraw = nullptr;
    if (options.simulated) {
        static orv::sim::PlatformSimEnvironment environment;
        keyboard = new orv::sim::SimKeyboard(environment);
        if (!options.simLog.empty()) {
            g_simLog = std::fopen(options.simLog.c_str(), "wb");
            if (g_simLog == nullptr) {
                std::fprintf(stderr, "orvane-hid: cannot write %s: %s\n", options.simLog.c_str(),
                             std::strerror(errno));
                return 1;
            }
            keyboard->onEvent = [](const orv::sim::SimEvent& event) {
                std::string line = orv::sim::FormatSimEvent(event) + "\r\n";
                std::fwrite(line.data(), 1, line.size(), g_simLog);
                std::fflush(g_simLog);
            };
        }
        orv::InstallHidLibrary(keyboard);
    } else {
        if (!options.record.empty()) {
            std::FILE* file = std::fopen(options.record.c_str(), "w");
            if (file == nullptr) {
                std::fprintf(stderr, "orvane-hid: cannot write %s: %s\n", options.record.c_str(),
                             std::strerror(errno));
                return 1;
            }
            // Lives as long as the process, as the stack that tells it.
            g_recorder = new orv::linux_::HidrawRecorder(file, std::string("made by orvane-hid ") +
                                                                   ORV_VERSION + " --record");
        }
        hidraw = MakeHidrawLibrary();
        orv::InstallHidLibrary(hidraw);
    }

    int exitCode;
    {
        ServiceApp app;
        orv::linux_::BusService service(bus, app, keyboard);
        // Set before the bus thread starts, which reads it for every GetAll.
        if (g_hidrawStack != nullptr) {
            service.SetKeyboardAccess([] { return g_hidrawStack->AccessProblem(); });
            service.SetOtherKeyboards([] { return g_hidrawStack->OtherDevices(); });
        }
        if (!service.Start(&error)) {
            std::fprintf(stderr, "orvane-hid: %s\n", error->message);
            g_error_free(error);
            return 1;
        }
        // The objects are served before the name is taken: whoever sees the
        // name appear (a desktop's extension), or whose call started the
        // service, finds them, where before its call met no object.
        int owned = OwnName(bus);
        if (owned <= 0) {
            if (owned == 0)
                std::fprintf(stderr, "orvane-hid: %s is owned on this bus already; this one ends\n",
                             orv::linux_::kBusName);
            service.Stop();
            g_object_unref(bus);
            return owned == 0 ? 0 : 1;
        }
        orv::linux_::LinuxWindows().onActivity = [&service] { service.LoopActivity(); };
        orv::linux_::LinuxWindows().SetSessionEnvironment(
            [bus] { return orv::linux_::ManagerEnvironment(bus); });
        // On KDE Plasma the window in front comes from a script the service
        // gives KWin; it goes again before the service stops answering.
        auto kwin =
            std::make_unique<orv::linux_::KwinScript>(bus, orv::linux_::KwinScript::ShippedFile());
        KwinWish kwinWish(*kwin);
        app.StateBoard().AddObserver(&kwinWish);
        kwin->SetWanted(app.StateBoard().Snapshot().perAppSwitching);
        kwin->Start();
        orv::linux_::SleepWatch sleepWatch([&app] { return app.StateBoard().ServiceWindow(); });
        sleepWatch.Start();
        exitCode = app.Run();
        app.StateBoard().RemoveObserver(&kwinWish);
        kwin.reset();
        service.Stop();
        orv::linux_::LinuxWindows().onActivity = nullptr;
        orv::linux_::LinuxWindows().SetSessionEnvironment(nullptr);
        if (app.lockHeld) {
            ReleaseName(bus);
            SayAnotherServiceRuns();
        }
    }
    // The core never closes the library; its threads stop here, before the
    // window system they post into goes away with the process.
    if (hidraw != nullptr)
        hidraw->Close(0);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return exitCode;
}
