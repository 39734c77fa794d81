// What the foreground benchmarks share: the service on the simulated
// keyboard in a folder of the run's own, its keyboard log read for the slot
// commands, and one run on a desk (a virtual X display, or a headless
// Wayland compositor): two linked programs brought to the front in turn,
// the time from each change to its slot command taken.
#pragma once

#include "foreground_figures.h"
#include "x_desk.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace orv::bench {

constexpr int kChanges = 24;

// The service started with its data in `root`; `environment` adds to or
// (with an empty value) removes from this process's own.
class BenchService {
public:
    BenchService(const std::string& exe, const std::string& root,
                 const std::vector<std::pair<std::string, std::string>>& environment);
    ~BenchService();
    BenchService(const BenchService&) = delete;
    BenchService& operator=(const BenchService&) = delete;

    bool Started() const { return m_pid != 0; }
    // The start-up queries of all five collections are over.
    bool WaitUntilStarted() const;
    const std::string& Log() const { return m_log; }
    std::string Profile(int slot) const;

private:
    std::string m_root, m_log;
    GPid m_pid = 0;
};

bool Reload(GDBusConnection* bus);

// When the slot command for `slot` reached the keyboard (log line `from`
// on), 0 when none came within `ms`.
std::uint32_t WaitForSlotCommand(const std::string& log, std::size_t from, int slot, int ms);

// A folder of the run's own, gone with the object.
class RunFolder {
public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Milliseconds per change on a virtual X display; empty when the run did
// not get through.
std::vector<long> MeasureX11(GDBusConnection* bus, const std::string& exe);

// Milliseconds per change on a Wayland desk, each from two points: when the
// desk answered that the focus had changed (the figure beside the X
// display's, where the change is seen directly), and just before the desk
// was asked (which adds the asking: a `swaymsg` run, a call into the shell
// or a script run by KWin). The change itself falls between the two. Both
// empty when the run did not get through.
struct WaylandRun {
    std::vector<long> fromAnswer;
    std::vector<long> fromAsk;
};

// The run on anything with Prepare(error), Start(error), Display() (for
// WAYLAND_DISPLAY), StartProgram(appId) (its process, 0 on failure),
// StopProgram(pid), Focus(appId) and Stop(). The links name the programs'
// app ids ("race", "kart"), which are their executables' names too where
// the desk runs each program from a file of its own. With `desktopIpc`, a
// desk that also has IpcSocket() and StartProgram(appId, executable) (sway)
// gives the service its IPC socket, as the session would, and runs each
// program from an executable named as its app id: the service then asks
// the compositor for the process too.
template <class Desk>
WaylandRun MeasureWayland(GDBusConnection* bus, const std::string& exe, bool desktopIpc = false) {
    RunFolder root;
    WaylandRun run;
    Desk desk;
    std::string error;
    if (root.Path().empty() || !desk.Prepare(error) || !desk.Start(error)) {
        std::printf("  %s\n", root.Path().empty() ? "no folder" : error.c_str());
        return {};
    }
    // The programs come up (each takes the front as it opens) before any is
    // linked, and the desk is in front when the links are read.
    std::vector<pid_t> programs;
    // The session names its desktop: the service hears a desktop's own
    // source only on that desktop's session.
    std::string desktops = "sway";
    if constexpr (requires { desk.DisableExtension(""); })
        desktops = "GNOME";
    else if constexpr (!requires { desk.IpcSocket(); })
        desktops = "KDE";
    std::vector<std::pair<std::string, std::string>> environment = {
        {"DISPLAY", ""},
        {"XDG_CURRENT_DESKTOP", desktops},
        {"WAYLAND_DISPLAY", desk.Display()},
        {"SWAYSOCK", ""}};
    for (const char* appId : {"race", "kart", "desk"}) {
        if constexpr (requires { desk.IpcSocket(); }) {
            if (desktopIpc) {
                programs.push_back(desk.StartProgram(appId, appId));
                continue;
            }
        }
        programs.push_back(desk.StartProgram(appId));
    }
    if constexpr (requires { desk.IpcSocket(); }) {
        if (desktopIpc)
            environment.back().second = desk.IpcSocket();
    }
    BenchService service(exe, root.Path(), environment);
    if (!service.Started() || !service.WaitUntilStarted()) {
        std::printf("  the service did not start or found no keyboard\n");
        return {};
    }
    // Some desks' programs take seconds to show their windows.
    bool inFront = false;
    for (int i = 0; i < 200 && !inFront; ++i) {
        inFront = desk.Focus("desk");
        if (!inFront)
            g_usleep(100000);
    }
    for (pid_t program : programs)
        inFront = inFront && program != 0;
    if (!inFront) {
        std::printf("  the programs did not start or come to the front\n");
        return {};
    }
    if (!orv::linux_test::SetLinkExe(service.Profile(2), "/usr/games/race") ||
        !orv::linux_test::SetLinkExe(service.Profile(4), "kart") || !Reload(bus)) {
        std::printf("  the programs could not be linked\n");
        return {};
    }
    // A first change, not timed: the desk's source may still be on its way
    // to the service (a script loaded, an extension's first report).
    std::size_t from = orv::linux_test::LineCount(service.Log());
    if (!desk.Focus("kart") || WaitForSlotCommand(service.Log(), from, 4, 15000) == 0) {
        std::printf("  the first change switched nothing within 15 s\n");
        return {};
    }
    g_usleep(500000);

    std::uint32_t seed = 16;
    for (int i = 0; i < kChanges; ++i) {
        const char* appId = i % 2 == 0 ? "race" : "kart";
        const int slot = i % 2 == 0 ? 2 : 4;
        from = orv::linux_test::LineCount(service.Log());
        const std::uint32_t asked = orv::linux_test::NowMs();
        const bool focused = desk.Focus(appId);
        const std::uint32_t answered = orv::linux_test::NowMs();
        std::uint32_t commanded = focused ? WaitForSlotCommand(service.Log(), from, slot, 5000) : 0;
        if (commanded == 0) {
            std::printf("  change %d: %s\n", i,
                        focused ? "no slot command within 5 s" : "not in front");
            run = {};
            break;
        }
        run.fromAnswer.push_back(
            static_cast<long>(static_cast<std::int32_t>(commanded - answered)));
        run.fromAsk.push_back(static_cast<long>(static_cast<std::int32_t>(commanded - asked)));
        g_usleep(1000u * NextPauseMs(seed));
    }
    for (pid_t program : programs)
        desk.StopProgram(program);
    desk.Stop();
    return run;
}

} // namespace orv::bench
