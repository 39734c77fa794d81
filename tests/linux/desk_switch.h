// What every desktop's source of the foreground must do, end to end, as one
// fixture over a headless desk (SwayDesk, GnomeDesk, KwinDesk): the service
// on the simulated keyboard, programs linked to slots, and the checks that
// the slot follows the focus, that a flick within the settle switches only
// for the program left in front, and that an unlinked program switches
// nothing.
#pragma once

#include "bus_support.h"
#include "slot_support.h"
#include "x_desk.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace orv::linux_test {

template <class Desk> class DeskSwitch : public BusTest {
protected:
    template <class... Args>
    explicit DeskSwitch(Args&&... args) : desk(std::forward<Args>(args)...) {}

    // Starts the desk; the service started after this sees only its display.
    void StartDesk() {
        std::string error;
        ASSERT_TRUE(desk.Start(error)) << error;
        unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", desk.Display().c_str(), 1);
    }
    void TearDown() override {
        BusTest::TearDown();
        desk.Stop();
        unsetenv("WAYLAND_DISPLAY");
    }

    // Links each slot to its program (a path or a bare name) and has the
    // service read them.
    void Link(const std::vector<std::pair<int, const char*>>& links) {
        for (auto [slot, link] : links)
            ASSERT_TRUE(
                SetLinkExe(dataFolder + "/Profiles/Profile " + std::to_string(slot) + ".ini", link))
                << "slot " << slot;
        CallOk("Reload", nullptr);
        Pump(500);
    }

    bool WaitForSlot(std::size_t from, int slot, int ms) {
        return WaitFor([&] { return HasSlotCommand(simLog, from, slot); }, ms);
    }

    // With "race" linked to slot 2, "kart" to slot 4 and "desk" to none, the
    // desk in front: each focus change switches at once, a flick nothing,
    // the unlinked program nothing.
    void CheckTheSlotFollowsTheFocus() {
        for (auto [appId, slot] : {std::pair{"race", 2}, {"kart", 4}, {"race", 2}}) {
            std::size_t from = LineCount(simLog);
            ASSERT_TRUE(desk.Focus(appId));
            // Timed from the desk's answer that the focus has changed: on a
            // busy machine that answer can come late, and is not the service's time.
            const std::uint32_t changed = NowMs();
            ASSERT_TRUE(WaitForSlot(from, slot, 3 * kTick)) << appId;
            // Sooner than the watcher's tick could bring it. How soon is the
            // benchmark's to measure (make bench-linux-wayland): on a loaded
            // machine a compositor's report alone has taken 1.5 s.
            EXPECT_LT(NowMs() - changed, kTick) << appId;
            EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{slot}) << appId;
        }

        // race is in front; kart then race again within the settle: no command.
        std::size_t from = LineCount(simLog);
        ASSERT_TRUE(desk.Focus("kart"));
        ASSERT_TRUE(desk.Focus("race"));
        Pump(static_cast<int>(kTick) + 300);
        EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{});

        from = LineCount(simLog);
        ASSERT_TRUE(desk.Focus("desk"));
        Pump(static_cast<int>(kTick) + 300);
        EXPECT_EQ(SlotsSince(simLog, from), std::vector<int>{});
    }

    Desk desk;
};

} // namespace orv::linux_test
