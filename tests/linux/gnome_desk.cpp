/*
 * Runs a private headless GNOME Shell for a test and talks to it over the session bus. Prepare
 * lays out a folder tree (runtime, home, config, cache, a system data folder and a bin folder for
 * program copies) and writes the helper extension that opens Eval. Start then brings up a private
 * system bus, enables the extensions through GSettings and starts the shell with its log in the
 * tree. It then waits in turn for the log line, each extension's enabled state and the overview to
 * close. Children started here go through Spawn with Environment's variables, so they share the
 * tree's folders, and Eval, ExtensionState, DisableExtension and the overview step all reach the
 * shell through CallShell.
 */
#include "gnome_desk.h"

#include <gio/gio.h>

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

extern char** environ;

namespace orv::linux_test {

namespace {

namespace fs = std::filesystem;

// Opens the shell's Eval to the test: a shell refuses it unless its context
// is in unsafe mode, which only code inside the shell may set.
constexpr const char* kEvalUuid = "orvane-test-eval@orvane.org";
constexpr const char* kEvalScript = "function init() {}\n"
                                    "function enable() { global.context.unsafe_mode = true; }\n"
                                    "function disable() { global.context.unsafe_mode = false; }\n";

// Polls done every 50 ms and calls it once more after the last sleep, so a condition that turns
// true right at the deadline still counts; with 10000 ms it is called up to 201 times.
bool WaitUntil(const auto& done, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// A file that cannot be opened gives an empty string, so Log before the shell has written anything
// returns "" rather than failing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each call takes a reference to the session bus and drops it afterward. NO_AUTO_START keeps the
// bus from launching a shell when none owns the name; errors are discarded, so null means the
// shell did not answer within 10 s or refused the call.
GVariant* CallShell(const char* iface, const char* method, GVariant* params) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.gnome.Shell", "/org/gnome/Shell", iface, method, params, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, nullptr);
    g_object_unref(bus);
    return reply;
}

} // namespace

GnomeDesk::GnomeDesk(bool installed) : m_installed(installed) {}

// Processes are ended before the tree is removed, since they run from and write into it.
GnomeDesk::~GnomeDesk() {
    Stop();
    if (!m_root.empty())
        fs::remove_all(m_root);
}

bool GnomeDesk::Prepare(std::string& error) {
    // A set root means the folders are already laid out, so Start may call this after a test
    // already did.
    if (!m_root.empty())
        return true;
    m_root = MakeDeskFolder("orv-gnome", error);
    if (m_root.empty())
        return false;
    m_run = m_root + "/run";
    std::error_code failed;
    for (const char* folder : {"/run", "/home", "/config", "/cache", "/bin"})
        fs::create_directories(m_root + folder, failed);
    // The runtime folder gets mode 0700, the mode an XDG runtime folder is expected to have.
    fs::permissions(m_run, fs::perms::owner_all, failed);
    // The package's place for it, under a system data folder of the desk's own.
    const std::string installed = m_root + "/system/gnome-shell/extensions/" + kGnomeExtensionUuid;
    fs::create_directories(m_root + "/system", failed);
    // Only an installed desk gets the extension copied; the check on extension.js catches a copy
    // that left nothing usable as well as an error from fs::copy.
    if (m_installed) {
        fs::create_directories(installed, failed);
        fs::copy(ORV_GNOME_EXTENSION, installed, fs::copy_options::recursive, failed);
        if (failed || !fs::exists(installed + "/extension.js")) {
            error = std::string("cannot install the extension from ") + ORV_GNOME_EXTENSION;
            return false;
        }
    }
    // The helper goes under XDG_DATA_HOME, the desk's home, while the tested extension sits in the
    // system data folder named by XDG_DATA_DIRS; its metadata lists shell versions 43 and 44.
    const std::string helper = m_root + "/home/.local/share/gnome-shell/extensions/" + kEvalUuid;
    fs::create_directories(helper, failed);
    std::ofstream(helper + "/extension.js") << kEvalScript;
    std::ofstream(helper + "/metadata.json")
        << "{\"uuid\": \"" << kEvalUuid
        << "\", \"name\": \"Eval for tests\", \"description\": \"Opens Eval to a test\", "
           "\"shell-version\": [\"43\", \"44\"]}\n";
    // Only the socket's name is passed to the shell, which makes it inside XDG_RUNTIME_DIR
    // (m_run), so this full path is known before the shell runs.
    m_display = m_run + "/orv-gnome-0";
    return true;
}

// Keeps the test's own environment except DISPLAY, WAYLAND_DISPLAY and every variable the desk
// sets itself, then appends the desk's values; an inherited HOME is dropped and HOME=<root>/home
// added at the end.
std::vector<std::string> GnomeDesk::Environment() const {
    const std::vector<std::string> own = {
        "HOME=" + m_root + "/home",
        "XDG_CONFIG_HOME=" + m_root + "/config",
        "XDG_DATA_HOME=" + m_root + "/home/.local/share",
        "XDG_CACHE_HOME=" + m_root + "/cache",
        "XDG_RUNTIME_DIR=" + m_run,
        "XDG_DATA_DIRS=" + m_root + "/system:/usr/local/share:/usr/share",
        // Settings in a file of the desk's own: the settings service the bus
        // would start knows nothing of the desk's folders.
        "GSETTINGS_BACKEND=keyfile",
        "LIBGL_ALWAYS_SOFTWARE=1",
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_root + "/system.sock",
    };
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        // The name keeps its '=', so PATH= does not match PATHS=. An entry without '=' gives npos
        // + 1, which wraps to 0: an empty name that every own entry starts with, so such entries
        // are dropped.
        std::string name = text.substr(0, text.find('=') + 1);
        // With both display variables dropped, the WAYLAND_DISPLAY that StartProgram passes in
        // extraEnv is the only one its child gets.
        bool replaced = name == "DISPLAY=" || name == "WAYLAND_DISPLAY=";
        for (const std::string& mine : own)
            replaced = replaced || mine.rfind(name, 0) == 0;
        if (!replaced)
            env.push_back(text);
    }
    env.insert(env.end(), own.begin(), own.end());
    return env;
}

// Returns the child's pid, or 0 when fork fails, which callers treat as failure. argv and envp
// point into the local copies args and env, so those copies must live until the exec; extraEnv
// comes after Environment's entries.
pid_t GnomeDesk::Spawn(const std::vector<std::string>& command, const std::string& output,
                       const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> args = command;
    std::vector<char*> argv, envp;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid < 0 ? 0 : pid;
    // In the child, stdout and stderr both append to output; if the exec fails, _exit(127) ends
    // the child without running the parent's exit handlers or destructors.
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

bool GnomeDesk::Start(std::string& error) {
    if (!Prepare(error))
        return false;
    std::error_code ignored;
    // The shell leaves this behind when it does not end cleanly, and then
    // starts with every extension off.
    fs::remove(m_run + "/gnome-shell-disable-extensions", ignored);
    // A socket left by an earlier Start is removed so the wait below sees only the new daemon's
    // socket.
    fs::remove(m_root + "/system.sock", ignored);
    // GNOME Shell will not start without a system bus; none runs here.
    m_systemBus = Spawn({"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                         "--address=unix:path=" + m_root + "/system.sock", "--nofork"},
                        "/dev/null", {});
    // The daemon listens at the system.sock path that DBUS_SYSTEM_BUS_ADDRESS in Environment
    // names; the socket appearing means it is up.
    if (!WaitUntil([&] { return fs::exists(m_root + "/system.sock"); }, 10000)) {
        error = "no system bus";
        return false;
    }
    std::vector<std::string> uuids = {kEvalUuid};
    if (m_installed)
        uuids.emplace_back(kGnomeExtensionUuid);
    // Builds a GVariant text array for gsettings: one uuid gives ['a'], two give ['a', 'b'].
    std::string enabled;
    for (const std::string& uuid : uuids)
        enabled += (enabled.empty() ? "['" : ", '") + uuid + "'";
    enabled += "]";
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"enabled-extensions", enabled},
          {"disable-user-extensions", "false"}}) {
        // gsettings runs with the desk's environment, so with GSETTINGS_BACKEND=keyfile it writes
        // into the desk's config folder, where the shell started below reads it; each call must
        // exit 0 before the next runs.
        pid_t pid = Spawn({"gsettings", "set", "org.gnome.shell", key, value}, "/dev/null", {});
        int status = -1;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            error = "gsettings set " + key + " failed";
            return false;
        }
    }
    // The shell's output goes to shell.log, which Log rereads whole at each poll of the wait
    // below.
    m_shell = Spawn({"gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                     "1280x720", "--wayland-display", fs::path(m_display).filename().string()},
                    m_root + "/shell.log", {});
    // Some 1 s on an idle machine; many times that on a busy one.
    if (!WaitUntil([&] { return Log().find("GNOME Shell started") != std::string::npos; }, 60000)) {
        error = "gnome-shell did not start: " + Log();
        return false;
    }
    // Each uuid, the Eval helper first, must reach state 1 (enabled) within 30 s; the error
    // reports the state read once more, -1 when the shell gave no answer.
    for (const std::string& uuid : uuids) {
        if (!WaitUntil([&] { return ExtensionState(uuid) == 1; }, 30000)) {
            error = uuid + " is not enabled: state " + std::to_string(ExtensionState(uuid));
            return false;
        }
    }
    // The shell starts in the overview, where no window has the focus; it
    // leaves it only once it has started.
    bool left = WaitUntil(
        [&] {
            // Each try asks the shell to close the overview and then reads Main.overview.visible
            // through Eval; the Set reply is only released, since the Eval result decides.
            GVariant* reply = CallShell("org.freedesktop.DBus.Properties", "Set",
                                        g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive",
                                                      g_variant_new_boolean(FALSE)));
            if (reply != nullptr)
                g_variant_unref(reply);
            std::string visible;
            return Eval("Main.overview.visible", &visible) && visible == "false";
        },
        30000);
    if (!left) {
        error = "the overview stays";
        return false;
    }
    return true;
}

std::string GnomeDesk::Log() const {
    return ReadFile(m_root + "/shell.log");
}

// The reply is (bs); &s borrows the string inside the reply, so it is copied into result before
// the reply is released.
bool GnomeDesk::Eval(const std::string& script, std::string* result) {
    GVariant* reply = CallShell("org.gnome.Shell", "Eval", g_variant_new("(s)", script.c_str()));
    if (reply == nullptr)
        return false;
    gboolean ok = FALSE;
    const gchar* text = nullptr;
    g_variant_get(reply, "(b&s)", &ok, &text);
    if (result != nullptr)
        *result = text;
    g_variant_unref(reply);
    return ok;
}

// GetExtensionInfo answers with a dictionary whose state is a double; if it has no state entry, -1
// stays, the same as no answer.
int GnomeDesk::ExtensionState(const std::string& uuid) {
    GVariant* reply = CallShell("org.gnome.Shell.Extensions", "GetExtensionInfo",
                                g_variant_new("(s)", uuid.c_str()));
    if (reply == nullptr)
        return -1;
    GVariant* info = g_variant_get_child_value(reply, 0);
    double state = -1;
    g_variant_lookup(info, "state", "d", &state);
    g_variant_unref(info);
    g_variant_unref(reply);
    return static_cast<int>(state);
}

// True only when the shell answers and its boolean reply is true.
bool GnomeDesk::DisableExtension(const std::string& uuid) {
    GVariant* reply = CallShell("org.gnome.Shell.Extensions", "DisableExtension",
                                g_variant_new("(s)", uuid.c_str()));
    if (reply == nullptr)
        return false;
    gboolean ok = FALSE;
    g_variant_get(reply, "(b)", &ok);
    g_variant_unref(reply);
    return ok;
}

// The copy is named after executable when given, else the app id, under the desk's bin folder; a
// failed copy or spawn gives 0. The terminal runs sleep 600, which keeps its window open for ten
// minutes unless ended.
pid_t GnomeDesk::StartProgram(const std::string& appId, const std::string& executable) {
    const std::string program = m_root + "/bin/" + (executable.empty() ? appId : executable);
    if (!CopyProgram("/usr/bin/foot", program))
        return 0;
    pid_t pid = Keep(Spawn({program, "--app-id=" + appId, "sleep", "600"}, "/dev/null",
                           {"WAYLAND_DISPLAY=" + m_display}));
    // A window takes the front as it opens, whatever a test has put there
    // since: a terminal slow to start would take it later from under the
    // test. Its process is already there when the window is not.
    const std::string inFront =
        "global.display.focus_window?.get_wm_class() === " + JsString(appId);
    std::string result;
    // Also 0 when the window never takes the front within 20 s; until then Eval fails or answers
    // false.
    if (pid == 0 || !WaitUntil([&] { return Eval(inFront, &result) && result == "true"; }, 20000))
        return 0;
    return pid;
}

bool GnomeDesk::Focus(const std::string& appId) {
    std::string result;
    // Takes the first window whose class is the app id, activates it and reports whether it now
    // has the focus; with no such window w is undefined, the script throws, Eval returns false and
    // so does Focus.
    return Eval("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                ".find(w => w.get_wm_class() === " +
                    JsString(appId) +
                    "); w.activate(global.get_current_time()); "
                    "return global.display.focus_window === w; })()",
                &result) &&
           result == "true";
}

void GnomeDesk::Stop() {
    // Programs end first, then the shell, then the system bus it was started against.
    EndPrograms();
    // It may crash on its way out: how it ends tells nothing.
    if (m_shell > 0)
        EndProcess(m_shell, 10000);
    // The pids are zeroed so a second Stop, such as the destructor's after a test's own, ends
    // nothing twice.
    m_shell = 0;
    if (m_systemBus > 0)
        EndProcess(m_systemBus);
    m_systemBus = 0;
}

} // namespace orv::linux_test
