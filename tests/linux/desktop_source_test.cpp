// A desktop that tells the service the foreground by calling it (GNOME
// Shell's extension, KWin's script): only the desktop the session runs is
// heard, from the connection that owns the desktop's own bus name and is
// its compositor's process; its reports switch the slot of a linked
// program, and its source ends when it leaves the bus.
#include "bus_support.h"
#include "slot_support.h"

#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::linux_test {
namespace {

// A compositor's process as the service's check sees it: gjs, copied under
// the compositor's executable name into a folder of the test's (root's
// own, as a system folder is), running desktop_stand_in.js.
class StandIn {
public:
    ~StandIn() { Stop(); }

    // Owns `busName` as the program `exe` (mode `mode`); false when it did not come up.
    bool Start(const std::string& folder, const std::string& exe, const char* busName,
               const std::vector<std::string>& environment,
               std::filesystem::perms mode = std::filesystem::perms(0755)) {
        std::filesystem::create_directories(folder);
        const std::string program = folder + "/" + exe;
        std::error_code failed;
        std::filesystem::copy_file("/usr/bin/gjs", program,
                                   std::filesystem::copy_options::overwrite_existing, failed);
        std::filesystem::permissions(program, mode, failed);
        if (failed)
            return false;
        std::vector<std::string> argv = {program, ORV_DESKTOP_STAND_IN, busName};
        std::vector<std::string> env = environment;
        auto argp = Pointers(argv);
        auto envp = Pointers(env);
        if (!g_spawn_async_with_pipes(nullptr, argp.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                                      nullptr, nullptr, &m_pid, &m_in, &m_out, nullptr, nullptr))
            return false;
        return Line() == "owner";
    }
    // One line to it, its answer back ("ok" or the error's name).
    std::string Say(const std::string& line) {
        const std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "not written";
        return Line();
    }
    void Stop() {
        if (m_pid == 0)
            return;
        close(m_in);
        close(m_out);
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        g_spawn_close_pid(m_pid);
        m_pid = 0;
    }

private:
    std::string Line() {
        std::string line;
        char c = 0;
        pollfd wait{m_out, POLLIN, 0};
        while (poll(&wait, 1, 10000) == 1 && read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    GPid m_pid = 0;
    int m_in = -1;
    int m_out = -1;
};

constexpr char kDenied[] = "org.freedesktop.DBus.Error.AccessDenied";

class DesktopSource : public BusTest {
protected:
    explicit DesktopSource(const char* desktops = "GNOME") : m_desktops(desktops) {}

    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("XDG_CURRENT_DESKTOP", m_desktops, 1);
        Start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(SetLinkExe(dataFolder + "/Profiles/Profile 4.ini", "/usr/games/Kart"));
        CallOk("Reload", nullptr);
    }
    void TearDown() override {
        shell.Stop();
        if (desktop != nullptr)
            g_object_unref(desktop);
        BusTest::TearDown();
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    // A connection of its own that owns `name`, as the desktop's process does.
    void BecomeDesktop(const char* name) {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(address, nullptr) << error->message;
        desktop = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        ASSERT_NE(desktop, nullptr) << error->message;
        GVariant* reply = g_dbus_connection_call_sync(
            desktop, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        ASSERT_NE(reply, nullptr) << error->message;
        g_variant_unref(reply);
    }

    // ReportForeground from `from`; the error's name, or empty on success.
    std::string Report(GDBusConnection* from, const char* source, const char* appId,
                       GVariant* pid = nullptr) {
        GVariantBuilder window;
        g_variant_builder_init(&window, G_VARIANT_TYPE("a{sv}"));
        if (appId != nullptr)
            g_variant_builder_add(&window, "{sv}", "app-id", g_variant_new_string(appId));
        if (pid != nullptr)
            g_variant_builder_add(&window, "{sv}", "pid", pid);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            from, "org.orvane.Hid", "/org/orvane/Hid", "org.orvane.Hid1", "ReportForeground",
            g_variant_new("(sa{sv})", source, &window), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return {};
        }
        gchar* name = g_dbus_error_get_remote_error(error);
        std::string result = name != nullptr ? name : error->message;
        g_free(name);
        g_error_free(error);
        return result;
    }

    GDBusConnection* desktop = nullptr;
    StandIn shell;

private:
    const char* m_desktops;
};

TEST_F(DesktopSource, OnlyTheCompositorIsHeardAndItsSourceEndsWithIt) {
    // Nobody owns the desktop's name yet: a stranger is not heard.
    EXPECT_EQ(Report(bus, "gnome", "kart"), kDenied);
    EXPECT_EQ(Report(bus, "compiz", "kart"), "org.orvane.Hid1.Error.InvalidArgs");

    // A stranger that owns the name (free, or taken from a shell that lets
    // it be replaced) is still a stranger.
    BecomeDesktop("org.gnome.Shell");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Report(desktop, "gnome", "kart"), kDenied);
    g_dbus_connection_close_sync(desktop, nullptr, nullptr);
    // So is a program of the shell's name in a file that others may change.
    ASSERT_TRUE(shell.Start(root + "/open", "gnome-shell", "org.gnome.Shell", Environment(),
                            std::filesystem::perms(0777)));
    EXPECT_EQ(shell.Say("report gnome kart"), kDenied);
    shell.Stop();
    Pump(300);
    EXPECT_EQ(Property("ForegroundSource"), "'off'");

    ASSERT_TRUE(shell.Start(root + "/bin", "gnome-shell", "org.gnome.Shell", Environment()));
    // Beside the shell a stranger is not heard, and the shell speaks only for itself.
    EXPECT_EQ(Report(bus, "gnome", "kart"), kDenied);
    EXPECT_EQ(shell.Say("report kwin kart"), kDenied);

    // The shell's report switches to the program's slot, matched by its
    // application id (no process known), and a pid sent as a script's number
    // (a double) is taken as well.
    std::size_t from = LineCount(simLog);
    ASSERT_EQ(shell.Say("report gnome Kart.desktop"), "ok");
    ASSERT_TRUE(WaitFor([&] { return HasSlotCommand(simLog, from, 4); }, 6000));
    EXPECT_EQ(Property("ForegroundSource"), "'gnome'");
    EXPECT_EQ(Property("PerAppSwitching"), "true");
    EXPECT_EQ(shell.Say("report gnome desk 4242"), "ok");

    // The shell ends (its process is gone): its source goes with it.
    shell.Stop();
    EXPECT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'off'"; }, 5000));
}

// What a desktop's source watches before it tells anything: a slot links a
// program and the keyboard is there, announced as it changes.
TEST_F(DesktopSource, ReportsAreWantedOnlyWhileASlotLinksAProgramAndTheKeyboardIsThere) {
    auto wanted = [&](const char* value) {
        return WaitFor([&] { return Property("ForegroundWanted") == value; }, 5000);
    };
    EXPECT_TRUE(wanted("true"));
    const std::string profile = dataFolder + "/Profiles/Profile 4.ini";
    ASSERT_TRUE(SetLinkExe(profile, ""));
    CallOk("Reload", nullptr);
    EXPECT_TRUE(wanted("false"));
    ASSERT_TRUE(SetLinkExe(profile, "kart"));
    CallOk("Reload", nullptr);
    EXPECT_TRUE(wanted("true"));
    SimOk("Unplug", nullptr);
    EXPECT_TRUE(wanted("false"));
    // Each change is announced, as the GNOME extension follows it.
    EXPECT_TRUE(HasChange("ForegroundWanted", "true"));
    EXPECT_TRUE(HasChange("ForegroundWanted", "false"));
}

// On a desktop without GNOME Shell its name is free for anyone to take,
// even for a program of the shell's own file.
class DesktopSourceOnSway : public DesktopSource {
protected:
    DesktopSourceOnSway() : DesktopSource("sway") {}
};

TEST_F(DesktopSourceOnSway, NobodySpeaksForAnAbsentDesktop) {
    ASSERT_TRUE(shell.Start(root + "/bin", "gnome-shell", "org.gnome.Shell", Environment()));
    EXPECT_EQ(shell.Say("report gnome Kart.desktop"), kDenied);
    Pump(300);
    EXPECT_EQ(Property("ForegroundSource"), "'off'");
}

} // namespace
} // namespace orv::linux_test
