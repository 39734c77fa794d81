// Per-app switching on GNOME's Wayland session, end to end: a headless GNOME
// Shell 43 with the package's extension, the service on the simulated
// keyboard started after the shell (the extension tells it the program in
// front once its name appears), and native Wayland programs linked by their
// executables (the shell knows each window's process). A focus change
// switches the slot; a flick switches only for the program left in front; an
// unlinked program switches nothing. With the extension off, the service
// falls back and orvctl tells the user how to turn it on.
#include "desk_switch.h"
#include "gnome_desk.h"
#include "orvctl_support.h"

#include <cstdlib>
#include <filesystem>

namespace orv::linux_test {
namespace {

// The shell, and the service beside it that the shell's extension speaks to.
class GnomeDesktop : public DeskSwitch<GnomeDesk> {
protected:
    explicit GnomeDesktop(bool installed = true) : DeskSwitch(installed) {}

    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        StartDesk();
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }
    void TearDown() override {
        DeskSwitch::TearDown();
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    // The service, started after the shell: the extension tells it the
    // program in front once its name appears.
    void StartService(const std::vector<std::string>& args) {
        Start(args);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'gnome'"; }, 10000))
            << Property("ForegroundSource");
        EXPECT_EQ(Property("PerAppSwitching"), "true");
    }

    // `orvctl status` as the user at this desk runs it; its standard output.
    std::string OrvctlStatus() {
        const OrvctlResult status = RunOrvctl({"status"}, Environment());
        EXPECT_EQ(status.code, 0) << status.out;
        return status.out;
    }
};

// Programs linked to slots, the service on the simulated keyboard.
class GnomeSwitch : public GnomeDesktop {
protected:
    void SetUp() override {
        GnomeDesktop::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Each program's window is up before the next starts and takes the
        // front as it opens: the unlinked desk, last, stays in front.
        for (const char* appId : {"race", "kart", "desk"})
            ASSERT_NE(desk.StartProgram(appId), 0) << appId << "\n" << desk.Log();
        StartService({"--simulated-keyboard"});
        ASSERT_FALSE(HasFatalFailure());
        Link({{2, "/usr/games/Race"}, {4, "kart"}});
    }
};

TEST_F(GnomeSwitch, TheSlotFollowsTheFocusAndAFlickSwitchesOnlyForTheLastProgram) {
    CheckTheSlotFollowsTheFocus();
}

TEST_F(GnomeDesktop, WithTheExtensionOffOrvctlTellsHowToEnableIt) {
    StartService({});
    ASSERT_FALSE(HasFatalFailure());
    std::string status = OrvctlStatus();
    EXPECT_NE(status.find("\nper-app switching: gnome\n"), std::string::npos) << status;

    // Disabled, the extension ends its source; there is no X display here.
    ASSERT_TRUE(desk.DisableExtension(kGnomeExtensionUuid));
    ASSERT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'off'"; }, 10000))
        << Property("ForegroundSource");
    status = OrvctlStatus();
    EXPECT_NE(status.find("\nper-app switching: off, enable the GNOME extension with: "
                          "gnome-extensions enable orvane-foreground@orvane.org\n"),
              std::string::npos)
        << status;
}

// GNOME Shell owns its name so that another shell may replace it
// (--replace): any program that asks takes it. Its reports are still refused.
TEST_F(GnomeDesktop, AProgramThatTakesTheShellsNameIsNotHeard) {
    StartService({});
    ASSERT_FALSE(HasFatalFailure());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.gnome.Shell", 2u | 4u /* replace, no queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    EXPECT_EQ(result, 1u) << "the shell kept its name";

    GVariantBuilder window;
    g_variant_builder_init(&window, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&window, "{sv}", "app-id", g_variant_new_string("kart"));
    reply =
        g_dbus_connection_call_sync(bus, "org.orvane.Hid", "/org/orvane/Hid", "org.orvane.Hid1",
                                    "ReportForeground", g_variant_new("(sa{sv})", "gnome", &window),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_EQ(reply, nullptr);
    gchar* name = g_dbus_error_get_remote_error(error);
    EXPECT_STREQ(name, "org.freedesktop.DBus.Error.AccessDenied");
    g_free(name);
    g_error_free(error);
}

// A session that began before the package was installed: the shell knows
// nothing of the extension until the user logs in again.
class GnomeBeforeInstall : public GnomeDesktop {
protected:
    GnomeBeforeInstall() : GnomeDesktop(false) {}
};

TEST_F(GnomeBeforeInstall, OrvctlTellsToEnableTheExtensionAndLogInAgain) {
    // The installed package's extension is one the shell knows from its start.
    if (std::filesystem::exists("/usr/share/gnome-shell/extensions/orvane-foreground@orvane.org"))
        GTEST_SKIP() << "the package's extension is installed on this machine";
    Start({});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Property("ForegroundSource"), "'off'");
    std::string status = OrvctlStatus();
    EXPECT_NE(status.find("\nper-app switching: off, enable the GNOME extension with: "
                          "gnome-extensions enable orvane-foreground@orvane.org, then log out "
                          "and in again\n"),
              std::string::npos)
        << status;
}

} // namespace
} // namespace orv::linux_test
