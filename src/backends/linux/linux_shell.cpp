// Linux backend of the shell services. The application-data folder is
// $XDG_CONFIG_HOME (default ~/.config); its "orvane" folder is made here
// when missing, so the core's "Orvane" data folder lands there by the
// case-blind name matching of the file services.
//
// Starting a program: an executable file, with its parameters split as a
// shell would (no shell runs them), or a desktop entry (.desktop). Where
// the user's service manager is on the session bus, it starts the program
// in a transient unit of its own (app-orvane-<name>@<random>.service), as
// desktop launchers do: the program then lives apart from the service,
// neither stopped with it nor held to the service unit's sandbox, which
// every process the service forked would keep for good. Where there is no
// manager, or it refuses, the service starts the program itself, detached:
// a session of its own, no descriptor of the service's but the three
// standard ones on /dev/null, and a grandchild that init adopts, so the
// service never has a child to wait for; the unit stops the service alone
// (KillMode=process), so such a program outlives it too. A desktop entry
// only GIO can start (Terminal=true) goes to the manager as `gio launch`. The suite's Windows
// programs the core names ("osdview.exe" beside the service) are the Linux programs installed
// beside it (kSuitePrograms); they belong to the service and always start that second way. There
// are no shell verbs and no shortcut files.
#include "backends/linux/linux_shell.h"

#include "backends/linux/linux_backends.h"

#include "backends/linux/linux_files.h"
#include "base/wstr.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orv::linux_ {

namespace {

// The suite's programs by their Windows names, the Linux programs that
// stand for them beside the service, the bus name each holds and the window
// it stands for.
struct SuiteProgram {
    const char* windowsName;
    const char* linuxName;
    const char* busName;
    const char* window;
};
constexpr SuiteProgram kSuitePrograms[] = {
    {"osdview.exe", "orvane-osd", "org.orvane.Osd", "Orvane OSD"},
    {"traystub.exe", "orvane-tray", "org.orvane.Tray", "Orvane_TrayIcon"},
};

// Long enough for a program to start and take its name; a program that
// takes longer registers its window itself once the loop runs again.
constexpr int kSuiteStartMs = 1000;

// The user's service manager. The call that asks it to start a program
// waits for nothing: the loop takes the reply, and after a manager that
// keeps silent this long the service starts the program itself.
constexpr const char* kManager = "org.freedesktop.systemd1";
constexpr int kManagerCallMs = 3000;

SuiteWindowMaker& WindowMaker() {
    static SuiteWindowMaker maker;
    return maker;
}

bool MakeFolders(const std::string& path) {
    for (std::size_t p = path.find('/', 1);; p = path.find('/', p + 1)) {
        std::string level = path.substr(0, p);
        struct stat st;
        if (::stat(level.c_str(), &st) != 0 && ::mkdir(level.c_str(), 0700) != 0)
            return false;
        if (p == std::string::npos)
            return true;
    }
}

std::string RealFolder(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The Linux program for a suite program the core names beside the service;
// `program` itself when it exists or is none of the suite's.
std::string MapSuiteProgram(const std::string& program) {
    struct stat st;
    if (::stat(program.c_str(), &st) == 0)
        return program;
    std::size_t slash = program.rfind('/');
    std::string folder = program.substr(0, slash == 0 ? 1 : slash);
    const char* name = program.c_str() + slash + 1;
    for (const SuiteProgram& suite : kSuitePrograms) {
        if (::strcasecmp(name, suite.windowsName) != 0)
            continue;
        // Only beside the service: a profile naming such a file elsewhere
        // names a program that is not there.
        std::string own = RealFolder("/proc/self/exe");
        own = own.substr(0, own.rfind('/'));
        if (own.empty() || RealFolder(folder) != own)
            return program;
        return own + "/" + suite.linuxName;
    }
    return program;
}

const SuiteProgram* FindSuiteProgram(const std::string& program) {
    std::string name = program.substr(program.rfind('/') + 1);
    for (const SuiteProgram& suite : kSuitePrograms) {
        if (name == suite.linuxName)
            return &suite;
    }
    return nullptr;
}

std::string NameOwner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        kSuiteStartMs, nullptr, nullptr);
    if (reply == nullptr)
        return {};
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string out = owner;
    g_variant_unref(reply);
    return out;
}

// Waits, a moment at most, for the started program (or the instance that
// ran before it) to hold its name, and has its window made.
void MakeSuiteWindow(const SuiteProgram& suite) {
    if (!WindowMaker())
        return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return;
    gint64 end = g_get_monotonic_time() + gint64{kSuiteStartMs} * 1000;
    std::string owner;
    while ((owner = NameOwner(bus, suite.busName)).empty() && g_get_monotonic_time() < end)
        g_usleep(10000);
    g_object_unref(bus);
    if (!owner.empty())
        WindowMaker()(owner, suite.window);
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    std::size_t n = std::char_traits<char>::length(tail);
    return text.size() > n && ::strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Runs in the started program before it executes: it leaves the service's
// session, so neither the service's end nor its terminal reaches it.
void LeaveSession(gpointer) {
    ::setsid();
}

// Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program from an
// intermediate child that ends at once: init adopts the program.
GSpawnFlags DetachedFlags(bool keepErrors) {
    int flags = G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL;
    if (!keepErrors)
        flags |= G_SPAWN_STDERR_TO_DEV_NULL;
    return static_cast<GSpawnFlags>(flags);
}

// A program to start: how the service manager runs it, and how the service
// starts it itself where the manager cannot.
struct Launch {
    std::vector<std::string> argv; // an absolute path first
    std::string workFolder;        // empty: the starter's own
    std::string name;              // the application, in its unit's name
    std::string description;
    std::string entry;       // a desktop entry, which the service starts through GIO
    bool keepErrors = false; // the suite's programs keep the service's error output
};

bool StartHere(const Launch& launch) {
    if (!launch.entry.empty()) {
        GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(launch.entry.c_str());
        if (app == nullptr)
            return false;
        GError* error = nullptr;
        gboolean started = g_desktop_app_info_launch_uris_as_manager(
            app, nullptr, nullptr,
            static_cast<GSpawnFlags>(DetachedFlags(false) | G_SPAWN_SEARCH_PATH), LeaveSession,
            nullptr, nullptr, nullptr, &error);
        if (error != nullptr)
            g_error_free(error);
        g_object_unref(app);
        return started != FALSE;
    }
    std::vector<char*> argv;
    for (const std::string& arg : launch.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return g_spawn_async(nullptr, argv.data(), nullptr, DetachedFlags(launch.keepErrors),
                         LeaveSession, nullptr, nullptr, nullptr) != FALSE;
}

// Whether the kernel runs the file itself: a script with "#!" or an ELF
// program. Any other file it refuses, or runs through binfmt_misc.
bool NativeFormat(const std::string& path) {
    constexpr char kElf[] = {'\x7f', 'E', 'L', 'F'};
    char head[sizeof kElf] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return true;
    std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return (got >= 2 && head[0] == '#' && head[1] == '!') ||
           (got == sizeof head && std::memcmp(head, kElf, sizeof head) == 0);
}

// The command the manager runs. A file of another format goes through the
// shell's exec, which runs a script without "#!" itself and hands any other
// file to the kernel: what the service's own start does with it.
std::vector<std::string> ManagerCommand(const std::vector<std::string>& argv) {
    if (NativeFormat(argv[0]))
        return argv;
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\""};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// A unit name's part for any text: systemd's escaping (every byte outside
// [A-Za-z0-9:_.] and a leading '.' as \xNN), cut short enough for the
// whole name to stay within its 255 characters.
std::string EscapeUnitPart(const std::string& text) {
    constexpr std::size_t kLongest = 200;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::string piece(1, static_cast<char>(c));
        if (!(g_ascii_isalnum(c) || c == ':' || c == '_' || (c == '.' && i > 0))) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            piece = hex;
        }
        if (out.size() + piece.size() > kLongest)
            break;
        out += piece;
    }
    return out.empty() ? std::string("program") : out;
}

std::string UnitName(const std::string& name) {
    char random[24];
    std::snprintf(random, sizeof random, "%08x%08x", g_random_int(), g_random_int());
    return "app-orvane-" + EscapeUnitPart(name) + "@" + random + ".service";
}

void OnUnitStarted(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return;
    }
    const std::string& what = launch->entry.empty() ? launch->argv[0] : launch->entry;
    LinuxDebug().Write(FromUtf8("Shell: the service manager did not start " + what + " (" +
                                error->message + "); starting it here"));
    g_error_free(error);
    StartHere(*launch);
}

// Asks the service manager to start the program in a transient unit of its
// own; the reply comes to the loop, which the call never holds up. A unit
// ends when the program and everything it started have ended, and is
// forgotten then, failed or not.
void StartInUnit(GDBusConnection* bus, std::unique_ptr<Launch> launch) {
    std::vector<std::string> command = ManagerCommand(launch->argv);
    std::vector<const char*> args;
    for (const std::string& arg : command)
        args.push_back(arg.c_str());
    // Taken as they are: the manager would otherwise put its environment
    // in for "$NAME" and "${NAME}" and make "$$" one "$".
    const char* flags[] = {"no-env-expand"};
    GVariantBuilder exec;
    g_variant_builder_init(&exec, G_VARIANT_TYPE("a(sasas)"));
    g_variant_builder_add(&exec, "(s@as@as)", args[0],
                          g_variant_new_strv(args.data(), static_cast<gssize>(args.size())),
                          g_variant_new_strv(flags, 1));
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a(sv)"));
    auto text = [&](const char* key, const std::string& value) {
        g_variant_builder_add(&props, "(sv)", key, g_variant_new_string(value.c_str()));
    };
    text("Description", launch->description);
    g_variant_builder_add(&props, "(sv)", "ExecStartEx", g_variant_builder_end(&exec));
    text("Type", "exec");
    text("ExitType", "cgroup"); // a launcher that starts the program and ends is no end
    text("CollectMode", "inactive-or-failed");
    text("StandardOutput", "null");
    text("StandardError", "null");
    if (!launch->workFolder.empty())
        text("WorkingDirectory", launch->workFolder);
    std::string unit = UnitName(launch->name);
    g_dbus_connection_call(
        bus, kManager, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
        "StartTransientUnit",
        g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &props, nullptr),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kManagerCallMs, nullptr,
        OnUnitStarted, launch.release());
}

// A desktop entry's command as GIO makes it for no files: field codes for
// files and URLs drop out, %i %c %k become the icon, the name and the
// entry's path, %% a percent sign; then the line is split as a shell
// would, and its program found on the search path.
bool EntryCommand(GDesktopAppInfo* app, const std::string& entry, std::vector<std::string>& argv) {
    const char* exec = g_app_info_get_commandline(G_APP_INFO(app));
    if (exec == nullptr)
        return false;
    std::string line;
    auto quoted = [&](const char* text) {
        gchar* q = g_shell_quote(text);
        line += q;
        g_free(q);
    };
    for (const char* c = exec; *c != '\0'; ++c) {
        if (*c != '%') {
            line += *c;
            continue;
        }
        if (*++c == '\0')
            break;
        if (*c == '%') {
            line += '%';
        } else if (*c == 'c') {
            quoted(g_app_info_get_name(G_APP_INFO(app)));
        } else if (*c == 'k') {
            quoted(entry.c_str());
        } else if (*c == 'i') {
            gchar* icon = g_desktop_app_info_get_string(app, "Icon");
            if (icon != nullptr && icon[0] != '\0') {
                line += "--icon ";
                quoted(icon);
            }
            g_free(icon);
        }
    }
    gchar** words = nullptr;
    if (!g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr))
        return false;
    for (gchar** w = words; *w != nullptr; ++w)
        argv.emplace_back(*w);
    g_strfreev(words);
    gchar* program = g_find_program_in_path(argv[0].c_str());
    if (program == nullptr)
        return false;
    argv[0] = program;
    g_free(program);
    return true;
}

// The program of `file`, or false when it is none: an executable file with
// its parameters, or a desktop entry that GIO would start.
bool Prepare(const std::string& file, std::u16string_view params, Launch& launch, bool& hereOnly) {
    if (EndsWithNoCase(file, ".desktop")) {
        GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(file.c_str());
        if (app == nullptr)
            return false; // not an entry, hidden, or its TryExec is missing
        launch.entry = file;
        std::string name = BaseName(file);
        launch.name = name.substr(0, name.size() - 8);
        launch.description =
            std::string(g_app_info_get_name(G_APP_INFO(app))) + ", started from an Orvane key";
        gchar* folder = g_desktop_app_info_get_string(app, "Path");
        if (folder != nullptr)
            launch.workFolder = folder;
        g_free(folder);
        // What GIO alone can start (a terminal's program in the terminal it
        // picks, a command it finds where the service does not) the manager
        // has GIO start in the unit, so that it too lives apart from the
        // service; only without GIO's tool does the service start it itself.
        if (!EntryCommand(app, file, launch.argv) ||
            g_desktop_app_info_get_boolean(app, "Terminal")) {
            launch.argv.clear();
            gchar* gio = g_find_program_in_path("gio");
            if (gio != nullptr)
                launch.argv = {gio, "launch", file};
            else
                hereOnly = true;
            g_free(gio);
        }
        g_object_unref(app);
        return true;
    }
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(file.c_str(), X_OK) != 0)
        return false;
    gchar** args = nullptr;
    std::string text = ToUtf8(params);
    if (!text.empty() && !g_shell_parse_argv(text.c_str(), nullptr, &args, nullptr))
        return false;
    launch.argv.push_back(file);
    for (gchar** a = args; a != nullptr && *a != nullptr; ++a)
        launch.argv.emplace_back(*a);
    g_strfreev(args);
    launch.name = BaseName(file);
    launch.description = launch.name + ", started from an Orvane key";
    return true;
}

class LinuxShellServices final : public IShell {
public:
    std::u16string AppDataFolder() override {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        std::string folder;
        if (config != nullptr && config[0] == '/') {
            folder = config;
        } else {
            const char* home = std::getenv("HOME");
            if (home == nullptr || home[0] != '/')
                return {};
            folder = std::string(home) + "/.config";
        }
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::u16string wide = FromUtf8(folder);
        if (!MakeFolders(folder))
            return {};
        // The XDG name of the data folder, unless one of any case is there.
        if (PosixPath(wide + u"\\Orvane") == folder + "/Orvane")
            ::mkdir((folder + "/orvane").c_str(), 0700);
        return wide;
    }
    bool Execute(const char16_t*, std::u16string_view file, std::u16string_view params,
                 int) override {
        std::string program = PosixPath(file);
        if (program.empty() || program.back() == '/')
            return false;
        program = MapSuiteProgram(program);
        const SuiteProgram* suite = FindSuiteProgram(program);
        auto launch = std::make_unique<Launch>();
        bool hereOnly = suite != nullptr;
        if (!Prepare(program, params, *launch, hereOnly))
            return false;
        launch->keepErrors = suite != nullptr;
        GDBusConnection* bus =
            hereOnly ? nullptr : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus != nullptr) {
            bool managed = !NameOwner(bus, kManager).empty();
            if (managed)
                StartInUnit(bus, std::move(launch));
            g_object_unref(bus);
            if (managed)
                return true;
        }
        bool started = StartHere(*launch);
        if (started && suite != nullptr)
            MakeSuiteWindow(*suite);
        return started;
    }
    bool ResolveShellLink(std::u16string_view, std::u16string&) override { return false; }
};

} // namespace

void SetSuiteWindowMaker(SuiteWindowMaker maker) {
    WindowMaker() = std::move(maker);
}

IShell& LinuxShell() {
    static LinuxShellServices shell;
    return shell;
}

} // namespace orv::linux_
