// The service on the session bus, end to end on the simulated keyboard:
// start and single instance, the methods and what they make the service
// do, the properties and their change signals, the clients' windows, and
// the two ways to end it.
#include "bus_support.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::linux_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kClose = 0x10;
constexpr std::uint32_t kDestroy = 0x02;
constexpr std::uint32_t kPlug = 0x5401;
constexpr std::uint32_t kSetSlot = 0x658;
constexpr std::uint32_t kUpload = 0x650;
constexpr std::uint32_t kReload = 0x651;
constexpr std::uint32_t kUploadSlot = 0x668;

// The service's first sync broadcast tells the registered number, which
// every program gets from the same name.
std::uint32_t SyncMessage(const std::vector<Signal>& signals) {
    for (const Signal& s : signals) {
        if (s.member == "Message" && s.window == "*" && s.msg >= 0xC000)
            return s.msg;
    }
    return 0;
}

// Whoever sees the name appear calls at once, as a desktop's extension
// does; so does a call that starts the service through the bus. It reads
// every property, as a client's first look does: nothing the bus thread
// reads may still be being set up by then.
struct FirstCall {
    GDBusConnection* bus;
    std::string answer; // the property's value, or the error
};

void OnFirstCallAnswer(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    auto* call = static_cast<FirstCall*>(data);
    call->answer = reply != nullptr ? "answered" : error->message;
    if (reply != nullptr)
        g_variant_unref(reply);
    else
        g_error_free(error);
}

void OnNameAppeared(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* params, gpointer data) {
    const gchar *name, *oldOwner, *newOwner;
    g_variant_get(params, "(&s&s&s)", &name, &oldOwner, &newOwner);
    auto* call = static_cast<FirstCall*>(data);
    if (newOwner[0] == '\0' || !call->answer.empty())
        return;
    call->answer = "sent";
    g_dbus_connection_call(call->bus, name, "/org/orvane/Hid", "org.freedesktop.DBus.Properties",
                           "GetAll", g_variant_new("(s)", "org.orvane.Hid1"), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &OnFirstCallAnswer, call);
}

using ServiceStart = BusTest;

TEST_F(ServiceStart, FirstStartServesAtOnceMakesTheDataFolderAndASecondStartEndsAtOnce) {
    FirstCall call{bus, {}};
    guint watch = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", "org.orvane.Hid", G_DBUS_SIGNAL_FLAGS_NONE, &OnNameAppeared, &call,
        nullptr);
    Start();
    EXPECT_TRUE(WaitFor([&] { return call.answer != "" && call.answer != "sent"; }, 5000));
    EXPECT_EQ(call.answer, "answered"); // no call meets a name without its objects
    g_dbus_connection_signal_unsubscribe(bus, watch);
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    EXPECT_TRUE(fs::is_regular_file(dataFolder + "/config.ini"));
    EXPECT_TRUE(fs::is_directory(dataFolder + "/Profiles"));
    EXPECT_TRUE(fs::is_regular_file(dataFolder + "/registry.reg"));
    EXPECT_NE(Property("FirmwareVersion"), "''");
    EXPECT_EQ(Property("KeyboardAccess"), "''"); // the simulated keyboard is never refused

    std::string errors;
    EXPECT_EQ(RunOnce({"--simulated-keyboard"}, nullptr, 5000, &errors), 0);
    EXPECT_NE(errors.find("another orvane-hid of this user runs"), std::string::npos) << errors;
    EXPECT_TRUE(NameOwned());
    EXPECT_EQ(Property("Plugged"), "true"); // the first one still serves
}

// The same first look at a service on the keyboard's real path, where the
// bus also tells why a keyboard cannot be opened (none is here).
TEST_F(ServiceStart, TheFirstLookAtTheRealKeyboardPathReadsEveryProperty) {
    FirstCall call{bus, {}};
    guint watch = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", "org.orvane.Hid", G_DBUS_SIGNAL_FLAGS_NONE, &OnNameAppeared, &call,
        nullptr);
    Start({});
    EXPECT_TRUE(WaitFor([&] { return call.answer != "" && call.answer != "sent"; }, 5000));
    EXPECT_EQ(call.answer, "answered");
    g_dbus_connection_signal_unsubscribe(bus, watch);
    Pump(500);
    EXPECT_TRUE(NameOwned());
    EXPECT_EQ(Property("KeyboardAccess"), "''");
}

void OnOwnerChange(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant*, gpointer changes) {
    ++*static_cast<int*>(changes);
}

// A second service of the same user started in another session, on a
// session bus of its own, finds the first one's lock: it says why on
// standard error and ends without ever owning the name on its bus, where
// clients would find a service about to go; the first one serves on.
TEST_F(ServiceStart, ASecondServiceOnAnotherBusSaysWhyAndNeverTakesTheName) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    // The other session's bus.
    GPid daemon = 0;
    gint out = -1;
    std::vector<std::string> argv{"dbus-daemon", "--config-file=" ORV_TEST_BUS_CONFIG, "--nofork",
                                  "--print-address=1"};
    auto argp = Pointers(argv);
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, argp.data(), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
        &daemon, nullptr, &out, nullptr, nullptr));
    std::string address;
    for (char c; read(out, &c, 1) == 1 && c != '\n';)
        address += c;
    close(out);
    ASSERT_FALSE(address.empty());
    GError* error = nullptr;
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(other, nullptr) << error->message;
    int changes = 0;
    guint watch = g_dbus_connection_signal_subscribe(
        other, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", "org.orvane.Hid", G_DBUS_SIGNAL_FLAGS_NONE, OnOwnerChange,
        &changes, nullptr);

    const std::string mine = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    std::string errors;
    const int code = RunOnce({"--simulated-keyboard"}, nullptr, 5000, &errors);
    g_setenv("DBUS_SESSION_BUS_ADDRESS", mine.c_str(), TRUE);
    EXPECT_EQ(code, 0);
    EXPECT_NE(errors.find("another orvane-hid of this user runs"), std::string::npos) << errors;
    Pump(300);
    EXPECT_EQ(changes, 0) << "the name was taken on the second bus";

    g_dbus_connection_signal_unsubscribe(other, watch);
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    g_spawn_close_pid(daemon);
    EXPECT_TRUE(NameOwned());
    EXPECT_EQ(Property("Plugged"), "true");
}

TEST_F(ServiceStart, CommandLine) {
    std::string out;
    EXPECT_EQ(RunOnce({"--version"}, &out), 0);
    EXPECT_EQ(out.rfind("orvane-hid ", 0), 0u) << out;
    out.clear();
    EXPECT_EQ(RunOnce({"--help"}, &out), 0);
    EXPECT_NE(out.find("--simulated-keyboard"), std::string::npos);
    EXPECT_EQ(RunOnce({"--no-such-option"}), 2);
    EXPECT_EQ(RunOnce({"--sim-log", root + "/x.log"}), 2);
    EXPECT_EQ(RunOnce({"--simulated-keyboard", "--record", root + "/x.rec"}), 2);
    EXPECT_FALSE(NameOwned());
}

// SIGTERM (and SIGINT) end the service through the main window's destroy
// handling, as WM_CLOSE does on Windows: the display is told, and the name
// is given up.
class Ending : public BusTest, public ::testing::WithParamInterface<int> {};

TEST_P(Ending, RunsTheMainWindowsDestroyHandling) {
    Start();
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane OSD"));
    ASSERT_EQ(kill(service, GetParam()), 0);
    EXPECT_EQ(WaitForExit(), 0);
    Pump(100);
    EXPECT_TRUE(HasMessage("Orvane OSD", kDestroy, 0, 0));
    EXPECT_FALSE(NameOwned());
}

INSTANTIATE_TEST_SUITE_P(Signals, Ending, ::testing::Values(SIGTERM, SIGINT), [](const auto& info) {
    return info.param == SIGTERM ? "Sigterm" : "Sigint";
});

using Keyboard = BusTest;

// Plugging in and out is told to the registered windows and shown in the
// properties, the firmware version read anew at each plug-in.
TEST_F(Keyboard, PlugChangesReachTheWindowsAndTheProperties) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane"));
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane_TrayIcon"));
    const std::string before = Property("FirmwareVersion");

    SimOk("Unplug", nullptr);
    EXPECT_TRUE(WaitForMessage("Orvane", kPlug, 0, 0));
    EXPECT_TRUE(WaitForMessage("Orvane_TrayIcon", kPlug, 0, 0));
    EXPECT_TRUE(WaitFor([&] { return HasChange("Plugged", "false"); }));
    EXPECT_EQ(Property("Plugged"), "false");

    SimOk("SetVersion", g_variant_new("(yy)", 2, 7));
    SimOk("Plug", nullptr);
    EXPECT_TRUE(WaitForMessage("Orvane", kPlug, 1, 0));
    EXPECT_TRUE(WaitFor([&] { return HasChange("Plugged", "true"); }));
    ASSERT_TRUE(WaitFor([&] { return Property("FirmwareVersion") != before; }));
    const std::string now = Property("FirmwareVersion");
    EXPECT_TRUE(WaitFor([&] { return HasChange("FirmwareVersion", now); }));
}

// Each convenience method posts what the configuration program would, and
// the service answers as it does on Windows.
TEST_F(Keyboard, MethodsPostWhatTheConfigurationProgramWould) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane/Orvane"));
    CallOk("RegisterWindow", g_variant_new("(s)", "DLGLoading"));

    CallOk("SelectSlot", g_variant_new("(y)", 3));
    EXPECT_TRUE(WaitForMessage("Orvane/Orvane", kSetSlot, 0, 3));
    EXPECT_TRUE(WaitFor([&] { return HasChange("Slot", "3"); }));
    EXPECT_EQ(Property("Slot"), "3");
    const std::uint32_t sync = SyncMessage(signals);
    EXPECT_NE(sync, 0u) << "the selection is broadcast";

    CallOk("Sync", g_variant_new("(ux)", 0u, gint64{1}));
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "1"; }));
    EXPECT_TRUE(WaitForMessage("*", sync, 0, 1));

    CallOk("Post", g_variant_new("(utx)", kSetSlot, guint64{4}, gint64{0}));
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "4"; }));

    signals.clear();
    CallOk("UploadSlot", g_variant_new("(y)", 2));
    EXPECT_TRUE(WaitForMessage("DLGLoading", kUpload, 0, 0));
    EXPECT_TRUE(WaitFor([&] { return HasChange("UploadProgress", "100"); }));
    signals.clear();
    CallOk("Upload", g_variant_new("(b)", TRUE));
    EXPECT_TRUE(WaitForMessage("DLGLoading", kUpload, 0, 0));
    CallOk("Reload", nullptr);

    for (const char* method : {"SelectSlot", "UploadSlot"}) {
        std::string error;
        EXPECT_EQ(Call(method, g_variant_new("(y)", 6), &error), nullptr) << method;
        EXPECT_EQ(error, "org.orvane.Hid1.Error.InvalidArgs") << method;
    }
}

// Post takes the messages the suite posts to the service and nothing else:
// creation, destruction, closing, the device connection's notices and a
// key's program are the service's own. The service goes on serving.
TEST_F(Keyboard, PostRefusesWhatTheSuiteNeverPosts) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane OSD"));
    CallOk("SelectSlot", g_variant_new("(y)", 2)); // its broadcast tells the registered number
    ASSERT_TRUE(WaitFor([&] { return SyncMessage(signals) != 0 && Property("Slot") == "2"; }));
    const std::uint32_t sync = SyncMessage(signals);
    Pump(200);
    const int writes = LogLines("write");

    for (std::uint32_t msg : {0x00u, 0x01u, kDestroy, kClose, 0x12u, 0x82u, 0x111u, 0x218u, 0x502u,
                              0x656u, 0x660u, kPlug, 0x5567u, 0x8016u, 0xFFFFFFFFu}) {
        std::string error;
        EXPECT_EQ(Call("Post", g_variant_new("(utx)", msg, guint64{0}, gint64{1}), &error), nullptr)
            << std::hex << msg;
        EXPECT_EQ(error, "org.orvane.Hid1.Error.InvalidArgs") << std::hex << msg;
    }
    for (std::uint32_t msg : {kReload, 0x669u})
        CallOk("Post", g_variant_new("(utx)", msg, guint64{0}, gint64{0}));
    CallOk("Post", g_variant_new("(utx)", sync, guint64{0}, gint64{4}));
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "4"; }));
    Pump(300);
    EXPECT_TRUE(NameOwned());
    EXPECT_FALSE(HasMessage("Orvane OSD", kDestroy, 0, 0));
    EXPECT_EQ(LogLines("write"), writes + 1); // the one slot command
}

// A slot the keyboard does not have, by any road over the bus: nothing
// reaches the keyboard, and the slot stays.
TEST_F(Keyboard, NoSlotOutsideZeroToFiveReachesTheKeyboard) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    CallOk("SelectSlot", g_variant_new("(y)", 1));
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "1"; }));
    Pump(200);
    const int writes = LogLines("write");

    CallOk("Post", g_variant_new("(utx)", kUploadSlot, guint64{200}, gint64{0}));
    CallOk("Post", g_variant_new("(utx)", kSetSlot, guint64{200}, gint64{0}));
    CallOk("Sync", g_variant_new("(ux)", 0u, gint64{200}));
    CallOk("Sync", g_variant_new("(ux)", 20u, gint64{-3}));
    CallOk("Sync", g_variant_new("(ux)", 1u, gint64{0}));
    CallOk("Sync", g_variant_new("(ux)", 1u, gint64{7}));
    // Behind them in the queue, one that is carried out.
    CallOk("Post", g_variant_new("(utx)", kSetSlot, guint64{5}, gint64{0}));
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "5"; }));
    Pump(200);
    EXPECT_EQ(LogLines("write"), writes + 1);
    EXPECT_EQ(LogLines("0A 03 05"), 1);
    EXPECT_EQ(LogLines("0A 03 C8"), 0);
    EXPECT_FALSE(HasChange("UploadProgress", "20"));
}

// A client's window is looked up by its title until the client unregisters
// it or leaves the bus. ("Launch_Program" is closed at every plug change;
// the tray's title is taken by orvane-tray, which the service starts.)
TEST_F(Keyboard, ClientsWindowsAreFoundUntilUnregisteredOrGone) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(address, nullptr);
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    ASSERT_NE(other, nullptr);
    GVariant* reply =
        g_dbus_connection_call_sync(other, "org.orvane.Hid", "/org/orvane/Hid", "org.orvane.Hid1",
                                    "RegisterWindow", g_variant_new("(s)", "Launch_Program"),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane"));

    SimOk("Unplug", nullptr);
    EXPECT_TRUE(WaitForMessage("Orvane", kPlug, 0, 0));
    EXPECT_TRUE(WaitForMessage("Launch_Program", kClose, 0, 0));

    CallOk("UnregisterWindow", g_variant_new("(s)", "Orvane"));
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);
    Pump(200);
    signals.clear();
    SimOk("Plug", nullptr);
    ASSERT_TRUE(WaitFor([&] { return HasChange("Plugged", "true"); }));
    Pump(300);
    for (const Signal& s : signals)
        EXPECT_NE(s.member + s.window, "MessageLaunch_Program");
    EXPECT_FALSE(HasMessage("Orvane", kPlug, 1, 0));

    std::string name;
    EXPECT_EQ(Call("UnregisterWindow", g_variant_new("(s)", "Orvane"), &name), nullptr);
    EXPECT_EQ(name, "org.orvane.Hid1.Error.InvalidArgs");
    EXPECT_EQ(Call("RegisterWindow", g_variant_new("(s)", ""), &name), nullptr);
    EXPECT_EQ(Call("RegisterWindow", g_variant_new("(s)", "a/b/c"), &name), nullptr);
}

long ResidentKiB(GPid pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// A client stands for 64 windows at most, each title at most 259 UTF-16
// units long, and never for "*", the broadcast's name in the signals: many
// titles, or long ones, leave the service's memory as it was.
TEST_F(Keyboard, RegisterWindowIsBounded) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    auto refused = [&](const std::string& title) {
        std::string name;
        GVariant* reply = Call("RegisterWindow", g_variant_new("(s)", title.c_str()), &name);
        if (reply != nullptr)
            g_variant_unref(reply);
        return reply == nullptr && name == "org.orvane.Hid1.Error.InvalidArgs";
    };
    // 259 units: CJK characters are one unit and three bytes each, a
    // character beyond the first plane two units and four bytes.
    std::string cjk;
    for (int i = 0; i < 259; ++i)
        cjk += "\u6F22";
    std::string astral;
    for (int i = 0; i < 130; ++i)
        astral += "\U0001F600";
    EXPECT_FALSE(refused(cjk));
    EXPECT_FALSE(refused("Orvane/" + cjk));
    EXPECT_TRUE(refused(cjk + "x"));
    EXPECT_TRUE(refused("Orvane/" + cjk + "x"));
    EXPECT_TRUE(refused(astral)); // 260 units
    EXPECT_TRUE(refused(std::string(1 << 20, 'a')));
    EXPECT_TRUE(refused("*"));

    for (int i = 3; i < 64; ++i)
        EXPECT_FALSE(refused("w" + std::to_string(i))) << i;
    EXPECT_FALSE(refused("w3")); // again: nothing new
    EXPECT_TRUE(refused("w64"));
    EXPECT_TRUE(refused("w3/child"));

    // Many more, as fast as the bus takes them: the memory stays.
    const long before = ResidentKiB(service);
    int pending = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string title = "title " + std::to_string(i) + std::string(200, 'x');
        ++pending;
        g_dbus_connection_call(
            bus, "org.orvane.Hid", "/org/orvane/Hid", "org.orvane.Hid1", "RegisterWindow",
            g_variant_new("(s)", title.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer left) {
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (reply != nullptr)
                    g_variant_unref(reply);
                --*static_cast<int*>(left);
            },
            &pending);
        if (pending >= 500) {
            ASSERT_TRUE(WaitFor([&] { return pending == 0; }));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return pending == 0; }));
    EXPECT_LT(ResidentKiB(service) - before, 4096) << "KiB";
    EXPECT_EQ(Property("Plugged"), "true");
}

} // namespace
} // namespace orv::linux_test
