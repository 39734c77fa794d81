// Requests with parameters at the edges of their types: any program may post
// any value, and none of them may upset the service.
#include "service_test_support.h"

#include <climits>

namespace orv {
namespace {

using testing_service::ConfigStandIn;
using testing_service::ServiceTest;

class EdgeValueTest : public ServiceTest {
protected:
    void SetUp() override {
        Start();
        Sync(0, 2);
        Forget();
    }
    ConfigStandIn config{host.windows};
    host::StandInWindow loading{host.windows, u"DLGLoading"};
};

constexpr std::uint64_t kEdges[] = {0,           0xFF,       0x80000000,        0xFFFFFFFF,
                                    0x100000000, 1ull << 63, 0xFFFFFFFFFFFFFFFF};

// Every message of the interface with every pair of edge values: each is
// answered, the current slot stays a slot the keyboard has, and the lighting
// of the current profile stays in range.
TEST_F(EdgeValueTest, EveryMessageTakesAnyParameters) {
    const MsgId messages[] = {WM_HID_UPLOAD,      WM_HID_RELOAD,      WM_HID_KEY_EVENT,
                              WM_HID_SET_SLOT,    WM_HID_SET_OPTION,  WM_HID_LAUNCH,
                              WM_HID_UPLOAD_SLOT, WM_HID_IGNORED_669, WM_HID_SHOW_PROGRESS,
                              WM_HID_REOPEN,      WM_HID_PLUG,        WM_HID_STATUS_NOTIFY,
                              WM_TIMER,           wnd->SyncMessage()};
    for (MsgId msg : messages) {
        for (std::uint64_t w : kEdges) {
            for (std::uint64_t l : kEdges) {
                SCOPED_TRACE(::testing::Message() << std::hex << msg << " " << w << " " << l);
                Post(msg, static_cast<WParam>(w), static_cast<LParam>(l));
                ASSERT_TRUE(host.windows.IsWnd(Main()));
                ASSERT_LE(Settings().Profile, 5);
                const LIGHT_INFO& light = Settings().Current.Light;
                ASSERT_LE(light.Effect, 20);
                ASSERT_GE(light.EffectLevel, 1);
                ASSERT_LE(light.EffectLevel, 5);
                ASSERT_LE(light.Color, 0xFFFFFFu);
            }
        }
        Forget();
        host.graphics.barPaints.clear();
        host.debug.lines.clear();
    }
}

// Every request that names a slot, with values that name none: each is
// dropped whole with a debug line. Nothing reaches the keyboard (its slot
// byte would be the value's low byte), the current and the saved slot stay,
// and no progress window or word of a finished upload appears.
TEST_F(EdgeValueTest, ASlotOutsideZeroToFiveNeverReachesTheKeyboard) {
    struct Request {
        const char* name;
        MsgId msg; // 0: the registered message
        WParam wParam;
        std::vector<LParam> values; // lParam, or wParam for WM_HID_*
    };
    const std::vector<LParam> slots = {6, 7, 200, 255, -2, INT32_MIN, 0x80000000};
    const Request requests[] = {
        {"sync select", 0, kSyncSelectSlot, slots},
        {"sync select too", 0, kSyncSelectSlotToo, slots},
        // Counts from 1; -1 is the return, not a slot.
        {"temporary switch", 0, kSyncTemporarySwitch, {0, 7, 201, -2, INT32_MIN, 0x80000000}},
        {"set slot", WM_HID_SET_SLOT, 0, {6, 200, 255, 0x1FF}},
        {"upload slot", WM_HID_UPLOAD_SLOT, 0, {6, 200, 255, 0x1FF}},
    };
    Sync(1, 4); // a temporary switch: slot 3, slot 2 saved
    Forget();
    config.child.received.clear();
    for (const Request& r : requests) {
        for (LParam value : r.values) {
            SCOPED_TRACE(::testing::Message() << r.name << " " << value);
            host.debug.lines.clear();
            if (r.msg == 0)
                Sync(r.wParam, value);
            else
                Post(r.msg, static_cast<WParam>(value), 0);
            EXPECT_TRUE(Writes().empty());
            EXPECT_EQ(Settings().Profile, 3);
            EXPECT_EQ(wnd->SavedSlot(), 2);
            EXPECT_EQ(wnd->ProgressWindow(), nullptr);
            EXPECT_TRUE(loading.Received(WM_HID_UPLOAD).empty());
            EXPECT_TRUE(config.child.Received(WM_HID_SET_SLOT).empty());
            ASSERT_EQ(host.debug.lines.size(), 1u);
            EXPECT_NE(host.debug.lines[0].find(u"names no slot"), std::u16string::npos);
        }
    }
    // The way back is untouched.
    Sync(1, -1);
    EXPECT_EQ(Settings().Profile, 2);
    EXPECT_EQ(Writes(), std::vector<std::string>{"0A 03 02 00 00 00 00 00"});
}

} // namespace
} // namespace orv
