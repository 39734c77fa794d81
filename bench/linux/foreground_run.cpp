/*
 * Runs the service against the simulated keyboard inside a throwaway folder and times how long a
 * foreground change takes to become a slot command. MeasureX11 creates a RunFolder, a desk and a
 * BenchService, starts three programs and links two of them to slots 2 and 4 through their
 * profiles. It then alternates which program is in front, scanning the keyboard log from the line
 * count taken just before each change for that slot's command. Objects are destroyed in reverse
 * order, so the service is stopped before the desk and before the folder is removed.
 */
#include "foreground_run.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>

namespace orv::bench {

using namespace orv::linux_test;

BenchService::BenchService(const std::string& exe, const std::string& root,
                           const std::vector<std::pair<std::string, std::string>>& environment)
    : m_root(root), m_log(root + "/sim.log") {
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/run");
    // The runtime folder is made owner-only, since the XDG base directory rules require mode 0700
    // for XDG_RUNTIME_DIR.
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (root + "/config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_RUNTIME_DIR", (root + "/run").c_str(), TRUE);
    for (const auto& [name, value] : environment) {
        // An empty value removes the variable. For example {"DISPLAY", ""} leaves the service with
        // no DISPLAY at all.
        env = value.empty() ? g_environ_unsetenv(env, name.c_str())
                            : g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
    }
    std::string log = m_log;
    std::string path = exe;
    std::string simulated = "--simulated-keyboard", simLog = "--sim-log";
    char* argv[] = {path.data(), simulated.data(), simLog.data(), log.data(), nullptr};
    // DO_NOT_REAP_CHILD keeps the pid valid for the destructor's kill and waitpid. If the spawn
    // fails, m_pid stays 0 and Started() returns false.
    if (!g_spawn_async(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid,
                       nullptr))
        m_pid = 0;
    g_strfreev(env);
}

BenchService::~BenchService() {
    if (m_pid != 0) {
        kill(m_pid, SIGTERM);
        // Waits for the process to actually end, so the log and folder are no longer in use when
        // the RunFolder removes them.
        waitpid(m_pid, nullptr, 0);
        g_spawn_close_pid(m_pid);
    }
}

bool BenchService::WaitUntilStarted() const {
    // Checks for up to 60 s, every 100 ms, re-reading the whole log each time. Ten lines
    // containing " read " count as start-up being over.
    for (int waited = 0; waited < 60000; waited += 100) {
        std::ifstream in(m_log);
        int reads = 0;
        for (std::string line; std::getline(in, line);)
            reads += line.find(" read ") != std::string::npos ? 1 : 0;
        if (reads >= 10)
            return true;
        g_usleep(100000);
    }
    return false;
}

std::string BenchService::Profile(int slot) const {
    // For example, slot 2 under root /tmp/x gives "/tmp/x/config/orvane/Profiles/Profile 2.ini".
    return m_root + "/config/orvane/Profiles/Profile " + std::to_string(slot) + ".ini";
}

bool Reload(GDBusConnection* bus) {
    // Waits at most 5 s and discards the error. Any failure just returns false.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.orvane.Hid", "/org/orvane/Hid",
                                                  "org.orvane.Hid1", "Reload", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr)
        return false;
    g_variant_unref(reply);
    return true;
}

std::uint32_t WaitForSlotCommand(const std::string& log, std::size_t from, int slot, int ms) {
    // Subtracting unsigned values keeps the elapsed time correct even if NowMs wraps. The log is
    // rescanned from `from` every 2 ms, and the first command for `slot` wins.
    for (std::uint32_t start = NowMs(); NowMs() - start < static_cast<std::uint32_t>(ms);) {
        for (const SlotCommand& command : SlotCommands(log, from)) {
            if (command.slot == slot)
                return command.time;
        }
        g_usleep(2000);
    }
    return 0;
}

RunFolder::RunFolder() {
    char pattern[] = "/tmp/orv-fgbench-XXXXXX";
    // On failure m_path stays empty, which MeasureX11 reports as "no folder" and the destructor
    // skips.
    if (g_mkdtemp(pattern) != nullptr)
        m_path = pattern;
}

RunFolder::~RunFolder() {
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::vector<long> MeasureX11(GDBusConnection* bus, const std::string& exe) {
    RunFolder folder;
    const std::string& root = folder.Path();
    std::vector<long> ms;
    XDesk desk;
    std::string error;
    if (root.empty() || !desk.Start(error)) {
        std::printf("  %s\n", root.empty() ? "no folder" : error.c_str());
        return {};
    }
    BenchService service(exe, root, {{"DISPLAY", desk.Name()}});
    if (!service.Started() || !service.WaitUntilStarted()) {
        std::printf("  the service did not start or found no keyboard\n");
        return {};
    }
    // The programs come up (each takes the front as it opens) before any is
    // linked, and the desk is in front when the links are read.
    std::uint32_t deskWindow = desk.StartProgram(ORV_X_PROGRAM, root + "/bin", "desk");
    std::uint32_t race = desk.StartProgram(ORV_X_PROGRAM, root + "/bin", "race");
    std::uint32_t kart = desk.StartProgram(ORV_X_PROGRAM, root + "/bin", "kart");
    if (deskWindow == 0 || race == 0 || kart == 0 || desk.Activate(deskWindow) == 0) {
        std::printf("  the linked programs did not start or come to the front\n");
        return {};
    }
    // Slot 2 is linked by full path and slot 4 by bare name. Reload makes the service reread the
    // edited profiles.
    if (!SetLinkExe(service.Profile(2), "/usr/games/race") ||
        !SetLinkExe(service.Profile(4), "kart") || !Reload(bus)) {
        std::printf("  the programs could not be linked\n");
        return {};
    }
    g_usleep(500000);

    // A fixed seed gives both measured services the same sequence of pauses between changes.
    std::uint32_t seed = 16;
    for (int i = 0; i < kChanges; ++i) {
        const std::uint32_t program = i % 2 == 0 ? race : kart;
        const int slot = i % 2 == 0 ? 2 : 4;
        // The line count is taken before the activation, so only slot commands logged after this
        // change can match.
        std::size_t from = LineCount(service.Log());
        std::uint32_t changed = desk.Activate(program);
        std::uint32_t commanded =
            changed == 0 ? 0 : WaitForSlotCommand(service.Log(), from, slot, 5000);
        if (commanded == 0) {
            std::printf("  change %d: %s\n", i,
                        changed == 0 ? "not in front" : "no slot command within 5 s");
            // Clearing makes any failed change empty the whole result, which the caller treats as
            // a failed run.
            ms.clear();
            break;
        }
        // Converting through int32 lets a command stamped before the change come out negative. For
        // example, changed 1000 and commanded 998 gives 0xFFFFFFFE, which becomes -2.
        ms.push_back(static_cast<long>(static_cast<std::int32_t>(commanded - changed)));
        g_usleep(1000u * NextPauseMs(seed));
    }
    return ms;
}

} // namespace orv::bench
