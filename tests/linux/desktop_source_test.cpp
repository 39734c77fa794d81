// A desktop that tells the service the foreground by calling it (GNOME
// Shell's extension, KWin's script): only the connection that owns the
// desktop's own bus name is heard, its reports switch the slot of a linked
// program, and its source ends when it leaves the bus.
#include "bus_support.h"
#include "x_desk.h"

#include <cstdlib>

namespace orv::linux_test {
namespace {

class DesktopSource : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        Start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(SetLinkExe(dataFolder + "/Profiles/Profile 4.ini", "/usr/games/Kart"));
        CallOk("Reload", nullptr);
    }
    void TearDown() override {
        if (desktop != nullptr)
            g_object_unref(desktop);
        BusTest::TearDown();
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

    bool WaitForSlotCommand(std::size_t from, int slot) {
        return WaitFor(
            [&] {
                for (const SlotCommand& command : SlotCommands(simLog, from)) {
                    if (command.slot == slot)
                        return true;
                }
                return false;
            },
            6000);
    }

    GDBusConnection* desktop = nullptr;
};

TEST_F(DesktopSource, OnlyTheDesktopItselfIsHeardAndItsSourceEndsWithIt) {
    constexpr char kDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
    // Nobody owns the desktop's name yet: a stranger is not heard.
    EXPECT_EQ(Report(bus, "gnome", "kart"), kDenied);
    EXPECT_EQ(Report(bus, "compiz", "kart"), "org.orvane.Hid1.Error.InvalidArgs");
    EXPECT_EQ(Property("ForegroundSource"), "'off'");

    BecomeDesktop("org.gnome.Shell");
    ASSERT_FALSE(HasFatalFailure());
    // Still a stranger, beside the desktop; and the desktop speaks only for itself.
    EXPECT_EQ(Report(bus, "gnome", "kart"), kDenied);
    EXPECT_EQ(Report(desktop, "kwin", "kart"), kDenied);
    Pump(300);
    EXPECT_EQ(Property("ForegroundSource"), "'off'");

    // The desktop's report switches to the program's slot, matched by its
    // application id (no process known), and a pid sent as a script's number
    // (a double) is taken as well.
    std::size_t from = LineCount(simLog);
    ASSERT_EQ(Report(desktop, "gnome", "Kart.desktop"), "");
    ASSERT_TRUE(WaitForSlotCommand(from, 4));
    EXPECT_EQ(Property("ForegroundSource"), "'gnome'");
    EXPECT_EQ(Property("PerAppSwitching"), "true");
    EXPECT_EQ(Report(desktop, "gnome", "desk", g_variant_new_double(4242)), "");

    // The desktop ends (its process is gone): its source goes with it.
    g_dbus_connection_close_sync(desktop, nullptr, nullptr);
    EXPECT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'off'"; }, 5000));
}

} // namespace
} // namespace orv::linux_test
