// Per-app switching on a Wayland desktop, end to end: the service on the
// simulated keyboard follows a headless sway through its foreign toplevel
// management, with two native Wayland programs linked by their app ids (the
// compositor names no process). A focus change switches the slot; a flick
// switches only for the program left in front; an unlinked program
// switches nothing. Given sway's IPC, the service learns the process too,
// and a link names the executable whatever the app id.
#include "bus_support.h"
#include "slot_support.h"
#include "sway_desk.h"
#include "x_desk.h"

#include <cstdlib>

namespace orv::linux_test {
namespace {

struct Program {
    const char* appId;
    const char* executable; // "" for the terminal itself
};

class WaylandSwitch : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        ASSERT_TRUE(desk.Start(error)) << error;
        unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", desk.Display().c_str(), 1);
    }
    // The programs come up (each takes the focus as it opens) before any is
    // linked, and the last one, linked nowhere, is in front when the links
    // are read.
    void StartLinked(const std::vector<Program>& programs,
                     const std::vector<std::pair<int, const char*>>& links) {
        for (const Program& program : programs)
            ASSERT_NE(desk.StartProgram(program.appId, program.executable), 0) << program.appId;
        Start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Property("ForegroundSource"), "'wlroots'");
        ASSERT_EQ(Property("PerAppSwitching"), "true");
        ASSERT_TRUE(WaitFor([&] { return desk.Focus(programs.back().appId); }, 5000));
        for (auto [slot, link] : links)
            ASSERT_TRUE(
                SetLinkExe(dataFolder + "/Profiles/Profile " + std::to_string(slot) + ".ini", link))
                << "slot " << slot;
        CallOk("Reload", nullptr);
        Pump(500);
    }
    void TearDown() override {
        BusTest::TearDown();
        desk.Stop();
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SWAYSOCK");
    }

    bool WaitForSlot(std::size_t from, int slot, int ms) {
        return WaitFor(
            [&] {
                for (const SlotCommand& command : SlotCommands(simLog, from)) {
                    if (command.slot == slot)
                        return true;
                }
                return false;
            },
            ms);
    }

    SwayDesk desk;
};

TEST_F(WaylandSwitch, TheSlotFollowsTheFocusAndAFlickSwitchesOnlyForTheLastProgram) {
    StartLinked({{"race", ""}, {"kart", ""}, {"desk", ""}}, {{2, "/usr/games/Race"}, {4, "kart"}});
    ASSERT_FALSE(HasFatalFailure());
    for (auto [appId, slot] : {std::pair{"race", 2}, {"kart", 4}, {"race", 2}}) {
        std::size_t from = LineCount(simLog);
        const std::uint32_t changed = NowMs();
        ASSERT_TRUE(desk.Focus(appId));
        ASSERT_TRUE(WaitForSlot(from, slot, 3 * kTick)) << appId;
        // Well before the watcher's tick would have come to it.
        EXPECT_LT(NowMs() - changed, 800u) << appId;
        EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{slot}) << appId;
    }

    // race is in front; kart then race again within the settle: no command.
    std::size_t from = LineCount(simLog);
    ASSERT_TRUE(desk.Focus("kart"));
    ASSERT_TRUE(desk.Focus("race"));
    Pump(static_cast<int>(kTick) + 300);
    EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{});

    // An unlinked program in front changes nothing either.
    from = LineCount(simLog);
    ASSERT_TRUE(desk.Focus("desk"));
    Pump(static_cast<int>(kTick) + 300);
    EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{});
}

TEST_F(WaylandSwitch, OnSwayTheProcessNamesTheProgramWhateverItsAppId) {
    setenv("SWAYSOCK", desk.IpcSocket().c_str(), 1);
    // "racer" names a linked executable but runs the terminal: the process
    // is what counts, so it switches nothing.
    StartLinked({{"org.example.Speed", "Speedway"},
                 {"org.example.Karts", "KartRun"},
                 {"racer", ""},
                 {"org.example.Desk", ""}},
                {{2, "/opt/games/speedway"}, {4, "/opt/games/KARTRUN"}, {3, "racer"}});
    ASSERT_FALSE(HasFatalFailure());
    for (auto [appId, slot] : {std::pair{"org.example.Speed", 2}, {"org.example.Karts", 4}}) {
        std::size_t from = LineCount(simLog);
        ASSERT_TRUE(desk.Focus(appId));
        ASSERT_TRUE(WaitForSlot(from, slot, 3 * kTick)) << appId;
        EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{slot}) << appId;
    }
    std::size_t from = LineCount(simLog);
    ASSERT_TRUE(desk.Focus("racer"));
    Pump(static_cast<int>(kTick) + 300);
    EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{});
}

} // namespace
} // namespace orv::linux_test
