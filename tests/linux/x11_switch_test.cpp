// Per-app switching on an X display, end to end: the service on the
// simulated keyboard, programs with X windows on a virtual display under a
// real window manager, brought to the front as a task bar does it. A linked
// program in front switches the slot soon after the change, not at the
// watcher's next 2000 ms tick; a flick through programs switches only for
// the one left in front; a program that no profile links switches nothing.
// Without a display, per-app switching is off and the service runs on.
#include "bus_support.h"
#include "orvctl_support.h"
#include "slot_support.h"
#include "x_desk.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace orv::linux_test {
namespace {

class X11Switch : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        ASSERT_TRUE(desk.Start(error)) << error;
        setenv("DISPLAY", desk.Name().c_str(), 1);
        Start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Property("PerAppSwitching"), "true");
        ASSERT_EQ(Property("ForegroundSource"), "'x11'");
        // The programs come up (each takes the front as it opens) before any
        // is linked, and the desk is in front when the links are read: slot 0
        // is current at the start of each test. None has an extension, as
        // most programs here do not.
        const std::string bin = root + "/bin";
        deskWindow = desk.StartProgram(ORV_X_PROGRAM, bin, "desk");
        race = desk.StartProgram(ORV_X_PROGRAM, bin, "race");
        kart = desk.StartProgram(ORV_X_PROGRAM, bin, "kart");
        ASSERT_TRUE(deskWindow != 0 && race != 0 && kart != 0) << "the programs did not start";
        ASSERT_NE(desk.Activate(deskWindow), 0u);
        // race is linked by a path it does not run from, in other case, and
        // also in a higher slot, which loses; kart by its bare name.
        for (auto [slot, link] : {std::pair{2, "/usr/games/Race"}, {4, "kart"}, {5, "RACE"}})
            ASSERT_TRUE(
                SetLinkExe(dataFolder + "/Profiles/Profile " + std::to_string(slot) + ".ini", link))
                << "slot " << slot;
        CallOk("Reload", nullptr);
        // The call returns once the reload is posted; a change before it is
        // handled would count as the foreground the links were read with.
        Pump(500);
    }
    void TearDown() override {
        BusTest::TearDown();
        unsetenv("DISPLAY");
    }

    // The first slot command for `slot` from line `from` of the log, waiting
    // at most `ms`: its time, or 0.
    std::uint32_t WaitForSlotCommand(std::size_t from, int slot, int ms) {
        std::uint32_t at = 0;
        WaitFor(
            [&] {
                for (const SlotCommand& command : SlotCommands(simLog, from)) {
                    if (command.slot == slot) {
                        at = command.time;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return at;
    }

    // Puts kart in front (its slot, 4, current) and finds where the
    // watcher's tick falls: a slot chosen elsewhere is undone by the next
    // tick, and only by it. That tick's time, or 0 with the step that failed.
    std::uint32_t KartInFrontAndItsTick() {
        std::size_t from = LineCount(simLog);
        if (desk.Activate(kart) == 0 || WaitForSlotCommand(from, 4, 3 * kTick) == 0) {
            ADD_FAILURE() << "kart in front did not select its slot";
            return 0;
        }
        from = LineCount(simLog);
        CallOk("SelectSlot", g_variant_new("(y)", 0));
        if (WaitForSlotCommand(from, 0, kTick) == 0) {
            ADD_FAILURE() << "slot 0 was not selected";
            return 0;
        }
        const std::uint32_t tick = WaitForSlotCommand(from, 4, kTick + 500);
        if (tick == 0)
            ADD_FAILURE() << "the tick did not undo the slot change";
        return tick;
    }

    XDesk desk;
    std::uint32_t deskWindow = 0, race = 0, kart = 0;
};

TEST_F(X11Switch, LinkedProgramInFrontSwitchesWellBeforeTheNextTick) {
    // The tick alone takes 0 to 2000 ms, the look at the foreground between
    // ticks 100 to 350 ms; the change notice about the settle's 50 ms.
    std::vector<std::uint32_t> latencies;
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t program = i % 2 == 0 ? race : kart;
        const int slot = i % 2 == 0 ? 2 : 4;
        std::size_t from = LineCount(simLog);
        std::uint32_t changed = desk.Activate(program);
        ASSERT_NE(changed, 0u) << "change " << i << ": not active";
        std::uint32_t commanded = WaitForSlotCommand(from, slot, 3 * kTick);
        ASSERT_NE(commanded, 0u) << "change " << i << ": no command for slot " << slot;
        EXPECT_LT(commanded - changed, 800u) << "change " << i;
        EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{slot}) << "change " << i;
        latencies.push_back(commanded - changed);
        Pump(150 + 70 * i); // the next change at another point of the look's period
    }
    std::sort(latencies.begin(), latencies.end());
    // Half of them under 250 ms happens by the look alone once in 30 runs.
    EXPECT_LT(latencies[latencies.size() / 2], 250u) << "the change notice is not followed";
}

TEST_F(X11Switch, AFlickSwitchesOnlyForTheProgramLeftInFront) {
    std::uint32_t tick = KartInFrontAndItsTick();
    ASSERT_NE(tick, 0u);

    // The desk (linked nowhere) in front, slot 0 current again.
    ASSERT_NE(desk.Activate(deskWindow), 0u);
    std::size_t from = LineCount(simLog);
    CallOk("SelectSlot", g_variant_new("(y)", 0));
    ASSERT_NE(WaitForSlotCommand(from, 0, kTick), 0u);

    // Half-way between two ticks, race and then kart come to the front
    // within the settle.
    std::uint32_t flick = tick + kTick / 2;
    while (static_cast<std::int32_t>(flick - NowMs()) < 100)
        flick += kTick;
    Pump(static_cast<int>(flick - NowMs()));
    from = LineCount(simLog);
    ASSERT_NE(desk.Activate(race), 0u);
    ASSERT_NE(desk.Activate(kart), 0u);
    // Past the next tick, which finds kart's slot current.
    Pump(static_cast<int>(kTick));
    EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{4});
}

TEST_F(X11Switch, AProgramLinkedNowhereSwitchesNothing) {
    std::size_t from = LineCount(simLog);
    ASSERT_NE(desk.Activate(race), 0u);
    ASSERT_NE(WaitForSlotCommand(from, 2, 3 * kTick), 0u);
    from = LineCount(simLog);
    ASSERT_NE(desk.Activate(deskWindow), 0u);
    Pump(static_cast<int>(kTick + 500)); // a tick included
    EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{});
    EXPECT_EQ(Property("Slot"), "2");
}

// The X server goes away and comes back on the same display, as when the
// X session is started again: per-app switching comes back with it, and a
// linked program in front switches the slot again.
TEST_F(X11Switch, ADisplayThatComesBackIsFollowedAgain) {
    const std::string name = desk.Name();
    desk.Stop();
    EXPECT_TRUE(WaitFor([&] { return Property("PerAppSwitching") == "false"; }, 5000));
    std::string error;
    ASSERT_TRUE(desk.Start(error, name)) << error;
    EXPECT_TRUE(WaitFor([&] { return Property("PerAppSwitching") == "true"; }, 20000));
    std::size_t from = LineCount(simLog);
    const std::uint32_t again = desk.StartProgram(ORV_X_PROGRAM, root + "/bin", "kart");
    ASSERT_NE(again, 0u);
    ASSERT_NE(desk.Activate(again), 0u);
    EXPECT_NE(WaitForSlotCommand(from, 4, 3 * kTick), 0u);
    // The keyboard is told first; the slot is published once the step is done.
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "4"; }, 5000));
}

// The user manager on the test's bus, with the environment a session gives
// it. It answers on a thread of its own: the service asks while the test
// waits for the service's answers.
class ManagerStandIn {
public:
    ManagerStandIn() {
        m_thread = std::thread([this] { Serve(); });
        std::unique_lock<std::mutex> lock(m_lock);
        m_ready.wait(lock, [&] { return m_loop != nullptr; });
    }
    ~ManagerStandIn() {
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_environment.push_back(entry);
    }

private:
    void Serve() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.systemd1.Manager'>"
            "<property name='Environment' type='as' access='read'/></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {
            nullptr,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
               gpointer self) -> GVariant* {
                auto* manager = static_cast<ManagerStandIn*>(self);
                std::lock_guard<std::mutex> guard(manager->m_lock);
                GVariantBuilder entries;
                g_variant_builder_init(&entries, G_VARIANT_TYPE("as"));
                for (const std::string& entry : manager->m_environment)
                    g_variant_builder_add(&entries, "s", entry.c_str());
                return g_variant_builder_end(&entries);
            },
            nullptr,
            {}};
        guint object = g_dbus_connection_register_object(
            bus, "/org/freedesktop/systemd1", info->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.systemd1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_loop = loop;
        }
        m_ready.notify_all();
        g_main_loop_run(loop);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_node_info_unref(info);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<std::string> m_environment{"LANG=C.UTF-8"};
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

using X11LateDisplay = BusTest;

// Started (by the bus, say) before the session told the user manager its
// DISPLAY: the service learns it when the display's server comes up and
// the session tells the manager a moment later, and linked programs switch.
TEST_F(X11LateDisplay, AServiceStartedBeforeTheSessionsDisplayLearnsIt) {
    unsetenv("DISPLAY");
    ManagerStandIn manager;
    ASSERT_TRUE(WaitFor([&] { return NameOwned("org.freedesktop.systemd1"); }, 5000));
    Start();
    EXPECT_EQ(Property("PerAppSwitching"), "false");
    XDesk desk;
    std::string error;
    ASSERT_TRUE(desk.Start(error)) << error;
    Pump(600);
    EXPECT_EQ(Property("PerAppSwitching"), "false");
    manager.Add("DISPLAY=" + desk.Name());
    EXPECT_TRUE(WaitFor([&] { return Property("PerAppSwitching") == "true"; }, 20000));

    ASSERT_TRUE(SetLinkExe(dataFolder + "/Profiles/Profile 3.ini", "kart"));
    CallOk("Reload", nullptr);
    Pump(500);
    std::size_t from = LineCount(simLog);
    const std::uint32_t kart = desk.StartProgram(ORV_X_PROGRAM, root + "/bin", "kart");
    ASSERT_NE(kart, 0u);
    ASSERT_NE(desk.Activate(kart), 0u);
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "3"; }, 3 * kTick));
    EXPECT_FALSE(SlotCommands(simLog, from).empty());
}

using X11NoDisplay = BusTest;

TEST_F(X11NoDisplay, PerAppSwitchingIsOffAndTheServiceRuns) {
    unsetenv("DISPLAY");
    Start();
    EXPECT_EQ(Property("PerAppSwitching"), "false");
    EXPECT_EQ(Property("ForegroundSource"), "'off'");
    CallOk("SelectSlot", g_variant_new("(y)", 3));
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "3"; }));
}

// orvctl upload-slot with a linked program in front, which the watcher's
// tick switches back to: the selection and the upload are never split by
// the tick, so the slot named gets its own profile's lighting, never the
// program's. Each try starts orvctl a little earlier before a tick.
TEST_F(X11Switch, UploadSlotIsNeverSplitByTheTickOfALinkedProgram) {
    std::uint32_t tick = KartInFrontAndItsTick();
    ASSERT_NE(tick, 0u);
    for (std::uint32_t early = 15; early <= 75; early += 10) {
        while (static_cast<std::int32_t>(tick - (NowMs() + early + 300)) < 0)
            tick += kTick;
        Pump(static_cast<int>(tick - early - NowMs()));
        const std::size_t from = LineCount(simLog);
        ASSERT_EQ(RunOrvctl({"upload-slot", "3", "--wait"}, Environment(), 60000).code, 0)
            << early << " ms before";
        // The tick that switches back; the next try is timed from it.
        tick = WaitForSlotCommand(from, 4, kTick + 500);
        ASSERT_NE(tick, 0u) << early << " ms before";
        // The selection and the upload's own slot command, then the tick's.
        std::vector<int> slots = SlotsSince(simLog, from);
        slots.resize(std::min<std::size_t>(slots.size(), 3));
        EXPECT_EQ(slots, (std::vector<int>{3, 3, 4})) << early << " ms before the tick";
        Pump(200);
    }
}

} // namespace
} // namespace orv::linux_test
