// Starting a key's program on Linux. With the user's service manager on the
// bus (a stand-in here), the manager is asked to start it in a transient
// unit of its own, a terminal's program too (through GIO); without one, or
// when the manager refuses, it starts detached from the service (a session
// of its own, adopted by init, none of the service's descriptors, standard
// input from /dev/null); an empty path, a missing file and a file that is
// neither start nothing and say so.
#include "backends/linux/linux_backends.h"

#include "desktop_support.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::linux_test {
namespace {

namespace fs = std::filesystem;

// A descriptor of the service's that a started program must not have.
constexpr int kLeakedFd = 42;

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-launch-XXXXXX";
        ASSERT_NE(g_mkdtemp(pattern), nullptr);
        root = pattern;
        report = root + "/started";
        // The started program tells what it is: its /proc stat line, its
        // descriptors and its standard input.
        WriteFile(root + "/probe",
                  "#!/bin/sh\n"
                  "{ cat /proc/$$/stat; ls /proc/$$/fd | tr '\\n' ' '; echo;"
                  "  readlink /proc/$$/fd/0; } > \"" +
                      report +
                      ".tmp\"\n"
                      "mv \"" +
                      report + ".tmp\" \"" + report + "\"\n",
                  0755);
        int fd = ::open("/dev/null", O_RDONLY); // without O_CLOEXEC, as a careless library might
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::dup2(fd, kLeakedFd), kLeakedFd);
        ::close(fd);
    }
    void TearDown() override {
        ::close(kLeakedFd);
        std::error_code error;
        fs::remove_all(root, error);
    }
    static void WriteFile(const std::string& path, const std::string& text, int mode) {
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
    }
    bool Execute(const std::string& path, const std::string& params = {}) {
        return linux_::LinuxShell().Execute(u"open", std::u16string(path.begin(), path.end()),
                                            std::u16string(params.begin(), params.end()), 1);
    }
    // Runs the test's main context, where stand-ins answer and replies
    // arrive, until `done` holds; false after `ms`.
    static bool PumpUntil(const std::function<bool()>& done, int ms) {
        gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
        while (!done()) {
            if (g_get_monotonic_time() >= end)
                return false;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(5000);
        }
        return true;
    }
    // The probe's report, empty when it has not come within two seconds.
    std::string Report() {
        PumpUntil([&] { return fs::exists(report); }, 2000);
        std::ifstream in(report);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
    std::string report;
};

struct Started {
    long pid = 0, ppid = 0, session = 0;
    std::string fds, input;
};

Started Parse(const std::string& text) {
    Started out;
    std::istringstream lines(text);
    std::string stat;
    std::getline(lines, stat);
    std::getline(lines, out.fds);
    std::getline(lines, out.input);
    // pid (comm) state ppid pgrp session ...
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long group = 0;
    fields >> state >> out.ppid >> group >> out.session;
    out.pid = std::stol(stat);
    return out;
}

class LauncherStarts : public Launcher, public ::testing::WithParamInterface<bool> {};

TEST_P(LauncherStarts, DetachedFromTheService) {
    std::string path = root + "/probe";
    if (GetParam()) {
        path = root + "/probe.desktop";
        WriteFile(path, "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + root + "/probe\n",
                  0644);
    }
    ASSERT_TRUE(Execute(path));
    const std::string text = Report();
    ASSERT_FALSE(text.empty()) << "the program never ran";
    Started started = Parse(text);
    EXPECT_EQ(started.session, started.pid) << "a session of its own";
    EXPECT_NE(started.ppid, static_cast<long>(::getpid())) << "not the service's child";
    EXPECT_EQ((" " + started.fds).find(" " + std::to_string(kLeakedFd) + " "), std::string::npos)
        << started.fds;
    EXPECT_EQ(started.input, "/dev/null");
}

INSTANTIATE_TEST_SUITE_P(ExecutableOrDesktopEntry, LauncherStarts, ::testing::Bool(),
                         [](const auto& info) {
                             return info.param ? "DesktopEntry" : "Executable";
                         });

TEST_F(Launcher, StartsNothingForWhatIsNoProgram) {
    WriteFile(root + "/notes.txt", "not a program\n", 0644);
    WriteFile(root + "/broken.desktop", "[Desktop Entry]\nType=Application\nName=X\n", 0644);
    WriteFile(root + "/gone.desktop",
              "[Desktop Entry]\nType=Application\nName=X\nTryExec=" + root +
                  "/nothing\nExec=" + root + "/probe\n",
              0644);
    fs::create_directories(root + "/folder");
    for (const std::string& path :
         {std::string(), root + "/missing", root + "/missing.desktop", root + "/notes.txt",
          root + "/folder", root + "/broken.desktop", root + "/gone.desktop", std::string("probe")})
        EXPECT_FALSE(Execute(path)) << "'" << path << "'";
    g_usleep(300000);
    EXPECT_FALSE(fs::exists(report));
}

// The user's service manager: keeps every StartTransientUnit and answers
// with a job, or refuses as a manager does that cannot make the unit, or
// (silent) never answers.
class ServiceManager {
public:
    enum class Answer { Job, Refusal, None };
    ~ServiceManager() {
        for (GDBusMethodInvocation* invocation : m_unanswered)
            g_object_unref(invocation);
    }

    struct Call {
        std::string unit, mode;
        std::map<std::string, std::string> properties; // each value as GVariant text
        std::vector<std::string> command;              // ExecStartEx's path, then its argv
        std::vector<std::string> flags;                // and its flags
    };

    bool Own(GDBusConnection* bus) {
        static const GDBusInterfaceVTable vtable = {&OnMethod, nullptr, nullptr, {}};
        return m_object.Own(bus, kXml, "/org/freedesktop/systemd1", &vtable, this,
                            "org.freedesktop.systemd1");
    }

    std::vector<Call> calls;
    Answer answer = Answer::Job;

private:
    static constexpr char kXml[] = R"xml(<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="StartTransientUnit">
      <arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="a(sv)"/><arg direction="in" type="a(sa(sv))"/>
      <arg direction="out" type="o"/>
    </method>
  </interface>
</node>)xml";

    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<ServiceManager*>(self);
        Call call;
        const gchar *unit, *mode;
        GVariantIter* properties;
        g_variant_get(params, "(&s&sa(sv)@a(sa(sv)))", &unit, &mode, &properties, nullptr);
        call.unit = unit;
        call.mode = mode;
        const gchar* key;
        GVariant* value;
        while (g_variant_iter_next(properties, "(&sv)", &key, &value)) {
            gchar* text = g_variant_print(value, FALSE);
            call.properties[key] = text;
            g_free(text);
            if (std::string(key) == "ExecStartEx" && g_variant_n_children(value) == 1) {
                const gchar* path;
                const gchar** argv;
                const gchar** flags;
                g_variant_get_child(value, 0, "(&s^a&s^a&s)", &path, &argv, &flags);
                call.command.emplace_back(path);
                for (const gchar** a = argv; *a != nullptr; ++a)
                    call.command.emplace_back(*a);
                for (const gchar** f = flags; *f != nullptr; ++f)
                    call.flags.emplace_back(*f);
                g_free(argv);
                g_free(flags);
            }
            g_variant_unref(value);
        }
        g_variant_iter_free(properties);
        manager->calls.push_back(call);
        if (manager->answer == Answer::Refusal) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.systemd1.UnitExists", "Unit already exists.");
        } else if (manager->answer == Answer::Job) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(o)", "/org/freedesktop/systemd1/job/1"));
        } else {
            manager->m_unanswered.push_back(invocation);
        }
    }

    BusObject m_object;
    std::vector<GDBusMethodInvocation*> m_unanswered;
};

class ManagedLauncher : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
        ASSERT_TRUE(manager.Own(bus));
    }
    void TearDown() override {
        if (bus != nullptr)
            g_object_unref(bus);
        Launcher::TearDown();
    }
    bool Called() {
        return PumpUntil([&] { return !manager.calls.empty(); }, 3000);
    }

    GDBusConnection* bus = nullptr;
    ServiceManager manager;
};

// What the manager is asked to run, and under which unit name.
struct ManagedCase {
    const char* label;
    std::string file;   // in the test's folder; the probe unless a case makes it
    std::string entry;  // a desktop entry's text, "<root>" standing for the test's folder
    std::string params; // for an executable
    std::vector<std::string> command; // "<root>" standing for the test's folder
    std::string unitPart;             // the program's part of the unit's name
    std::string description;
    std::string workFolder;   // empty: none given
    bool plainScript = false; // a script without "#!" in place of the probe
};

// "<root>" becomes the test's folder, "<gio>" GIO's tool on the search path.
std::string Rooted(const std::string& text, const std::string& root) {
    std::string out = text;
    for (std::size_t at; (at = out.find("<root>")) != std::string::npos;)
        out.replace(at, 6, root);
    if (out.find("<gio>") != std::string::npos) {
        gchar* gio = g_find_program_in_path("gio");
        out.replace(out.find("<gio>"), 5, gio != nullptr ? gio : "(no gio)");
        g_free(gio);
    }
    return out;
}

const std::string kLongName(60, '-');

const ManagedCase kManagedCases[] = {
    {"Executable",
     "probe",
     "",
     "--level 'two words' '$HOME' '${HOME}$$'",
     {"<root>/probe", "<root>/probe", "--level", "two words", "$HOME", "${HOME}$$"},
     "probe",
     "probe, started from an Orvane key",
     ""},
    {"DesktopEntry",
     "my-game.desktop",
     "[Desktop Entry]\nType=Application\nName=My Game\nPath=<root>\nExec=<root>/probe --x %U %% %k "
     "%f\n",
     "",
     {"<root>/probe", "<root>/probe", "--x", "%", "<root>/my-game.desktop"},
     "my\\x2dgame",
     "My Game, started from an Orvane key",
     "<root>"},
    // The kernel would refuse it; the shell's exec runs it, as the service's own start does.
    {"ScriptWithoutInterpreter",
     ".hidden game",
     "",
     "",
     {"/bin/sh", "/bin/sh", "-c", "exec \"$0\" \"$@\"", "<root>/.hidden game"},
     "\\x2ehidden\\x20game",
     ".hidden game, started from an Orvane key",
     "",
     true},
    // A terminal's program: GIO picks the terminal, inside the unit.
    {"TerminalEntry",
     "shell-game.desktop",
     "[Desktop Entry]\nType=Application\nName=Shell Game\nExec=<root>/probe\nTerminal=true\n",
     "",
     {"<gio>", "<gio>", "launch", "<root>/shell-game.desktop"},
     "shell\\x2dgame",
     "Shell Game, started from an Orvane key",
     ""},
    // Escaped in whole \xNN steps, and cut short of the 255 a unit's name may hold.
    {"LongName", kLongName, "", "", {"<root>/" + kLongName, "<root>/" + kLongName}, "", "", ""},
};

void PrintTo(const ManagedCase& c, std::ostream* out) {
    *out << c.label;
}

class LauncherInUnit : public ManagedLauncher, public ::testing::WithParamInterface<ManagedCase> {};

TEST_P(LauncherInUnit, TheManagerStartsTheProgram) {
    const ManagedCase& c = GetParam();
    std::string path = root + "/" + c.file;
    if (!c.entry.empty())
        WriteFile(path, Rooted(c.entry, root), 0644);
    else if (c.plainScript)
        WriteFile(path, "echo started > \"" + report + "\"\n", 0755);
    else if (c.file != "probe")
        fs::copy_file(root + "/probe", path);
    ASSERT_TRUE(Execute(path, c.params));
    ASSERT_TRUE(Called()) << "the manager was never asked";
    const ServiceManager::Call& call = manager.calls[0];
    EXPECT_EQ(call.mode, "fail");
    std::smatch name;
    ASSERT_TRUE(
        std::regex_match(call.unit, name, std::regex(R"(app-orvane-(.+)@[0-9a-f]{16}\.service)")))
        << call.unit;
    EXPECT_LE(call.unit.size(), 255u);
    EXPECT_TRUE(std::regex_match(name[1].str(), std::regex(R"((\\x[0-9a-f]{2}|[A-Za-z0-9:_.])+)")))
        << call.unit;
    if (!c.unitPart.empty()) {
        EXPECT_EQ(name[1].str(), c.unitPart);
    }
    std::vector<std::string> command;
    for (const std::string& word : c.command)
        command.push_back(Rooted(word, root));
    EXPECT_EQ(call.command, command);
    EXPECT_EQ(call.flags, std::vector<std::string>{"no-env-expand"})
        << "the manager would put in $HOME";
    auto property = [&](const char* key) {
        auto at = call.properties.find(key);
        return at == call.properties.end() ? std::string("(none)") : at->second;
    };
    if (!c.description.empty()) {
        EXPECT_EQ(property("Description"), "'" + c.description + "'");
    }
    EXPECT_EQ(property("Type"), "'exec'");
    EXPECT_EQ(property("ExitType"), "'cgroup'") << "a launcher that ends would end its program";
    EXPECT_EQ(property("CollectMode"), "'inactive-or-failed'");
    EXPECT_EQ(property("StandardOutput"), "'null'");
    EXPECT_EQ(property("StandardError"), "'null'");
    EXPECT_EQ(property("WorkingDirectory"), c.workFolder.empty()
                                                ? std::string("(none)")
                                                : "'" + Rooted(c.workFolder, root) + "'");
    // The manager started nothing here; neither may the service.
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(report)) << "started twice";
    EXPECT_EQ(manager.calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LauncherInUnit, ::testing::ValuesIn(kManagedCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A manager that refuses leaves the program to the service's own start; the
// suite's programs belong to the service and never go to the manager.
TEST_F(ManagedLauncher, StartsHereWhatTheManagerRefusesAndTheSuitesPrograms) {
    manager.answer = ServiceManager::Answer::Refusal;
    const std::string entry = root + "/probe.desktop";
    WriteFile(entry, "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + root + "/probe\n",
              0644);
    for (const std::string& path : {root + "/probe", entry}) {
        SCOPED_TRACE(path);
        fs::remove(report);
        manager.calls.clear();
        ASSERT_TRUE(Execute(path));
        const std::string text = Report();
        ASSERT_FALSE(text.empty()) << "the program never ran";
        EXPECT_EQ(manager.calls.size(), 1u);
        Started started = Parse(text);
        EXPECT_EQ(started.session, started.pid) << "a session of its own";
        EXPECT_NE(started.ppid, static_cast<long>(::getpid())) << "not the service's child";
    }

    manager.answer = ServiceManager::Answer::Job;
    manager.calls.clear();
    fs::remove(report);
    fs::copy_file(root + "/probe", root + "/orvane-osd");
    ASSERT_TRUE(Execute(root + "/orvane-osd"));
    EXPECT_FALSE(Report().empty()) << "the suite's program never ran";
    EXPECT_TRUE(manager.calls.empty());
}

// A manager that never answers holds up neither the caller nor the program:
// the service starts it itself once the call has waited its 3 s.
TEST_F(ManagedLauncher, ASilentManagerHoldsNothingUp) {
    manager.answer = ServiceManager::Answer::None;
    gint64 start = g_get_monotonic_time();
    ASSERT_TRUE(Execute(root + "/probe"));
    EXPECT_LT(g_get_monotonic_time() - start, 500 * 1000) << "the call waited for the manager";
    ASSERT_TRUE(Called());
    EXPECT_FALSE(PumpUntil([&] { return fs::exists(report); }, 2000)) << "started before the time";
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(report); }, 3000)) << "never started";
}

} // namespace
} // namespace orv::linux_test
