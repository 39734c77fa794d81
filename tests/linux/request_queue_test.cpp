// The clients' requests in the loop's queue, under the bus's rule: a
// request that carries a call runs in its turn among the messages, is known
// by its message (so it merges with that message, and a newer slot
// selection takes its place or gives it up), and goes with its window.
#include "backends/linux/linux_platform.h"
#include "messaging/messages.h"
#include "platform/platform.h"
#include "programs/service-linux/bus/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::linux_ {
namespace {

using Request = LinuxWindowSystem::Request;
using Posted = LinuxWindowSystem::RequestPosted;

class RequestQueueTest : public ::testing::Test, public IWindowTarget {
protected:
    void SetUp() override {
        InstallLinuxPlatform();
        sync = Windows().RegisterMsg(kSyncMessageName);
        WindowCreateArgs args;
        args.title = u"Orv Request Queue Test";
        args.style = WS_POPUP;
        wnd = Windows().CreateWnd(args, this);
        ASSERT_NE(wnd, kNoWindow);
    }
    void TearDown() override {
        if (Windows().IsWnd(wnd))
            Windows().DestroyWnd(wnd);
    }

    LResult OnMessage(WndHandle, MsgId msg, WParam wParam, LParam lParam) override {
        if (msg == WM_USER)
            seen.push_back("message " + std::to_string(wParam));
        else if (msg == sync)
            seen.push_back("sync " + std::to_string(wParam) + " " + std::to_string(lParam));
        return 0;
    }

    Posted Post(const Request& request) { return LinuxWindows().PostRequest(request, PlanRequest); }
    // `request` carrying a call that notes `name` when it runs.
    Request WithCall(Request request, const std::string& name) {
        request.call = [this, name] { seen.push_back("call " + name); };
        return request;
    }
    Request SlotSelection(LParam slot) const { return {kBroadcast, sync, kSyncSelectSlot, slot}; }

    MsgId sync = 0;
    WndHandle wnd = kNoWindow;
    std::vector<std::string> seen;
};

TEST_F(RequestQueueTest, ACallRunsInItsTurnAndMergesWithTheMessageItIsKnownBy) {
    EXPECT_EQ(Post({wnd, WM_USER, 1, 0}), Posted::Queued);
    EXPECT_EQ(Post(WithCall({wnd, WM_USER, 2, 0}, "upload")), Posted::Queued);
    // The same request as the call that waits, asked by message: carried out by the call.
    EXPECT_EQ(Post({wnd, WM_USER, 2, 0}), Posted::Merged);
    EXPECT_EQ(Post({wnd, WM_USER, 3, 0}), Posted::Queued);
    // And a call like the message that waits is carried out by the message.
    EXPECT_EQ(Post(WithCall({wnd, WM_USER, 3, 0}, "again")), Posted::Merged);
    LinuxWindows().Pump(50);
    EXPECT_EQ(seen, (std::vector<std::string>{"message 1", "call upload", "message 3"}));
}

TEST_F(RequestQueueTest, ANewerSlotSelectionTakesThePlaceOfTheOneThatWaitsWhateverItsForm) {
    EXPECT_EQ(Post({wnd, WM_USER, 1, 0}), Posted::Queued);
    EXPECT_EQ(Post(SlotSelection(2)), Posted::Queued);
    EXPECT_EQ(Post(WithCall(SlotSelection(4), "select 4")), Posted::Replaced);
    EXPECT_EQ(Post({wnd, WM_USER, 5, 0}), Posted::Queued);
    // A broadcast again in the place of the call.
    EXPECT_EQ(Post(SlotSelection(6)), Posted::Queued); // behind message 5, not inert
    LinuxWindows().Pump(50);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"message 1", "call select 4", "message 5", "sync 0 6"}));

    seen.clear();
    EXPECT_EQ(Post({wnd, WM_USER, 7, 0}), Posted::Queued);
    EXPECT_EQ(Post(WithCall(SlotSelection(1), "select 1")), Posted::Queued);
    EXPECT_EQ(Post(SlotSelection(3)), Posted::Replaced);
    LinuxWindows().Pump(50);
    EXPECT_EQ(seen, (std::vector<std::string>{"message 7", "sync 0 3"}));
}

TEST_F(RequestQueueTest, ACallToAWindowGoesWithTheWindowAndWaitsNoLonger) {
    EXPECT_EQ(Post(WithCall({wnd, WM_USER, 1, 0}, "reload")), Posted::Queued);
    Windows().DestroyWnd(wnd);
    LinuxWindows().Pump(50);
    EXPECT_TRUE(seen.empty());

    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // Nothing left waits to merge with.
    EXPECT_EQ(Post(WithCall({wnd, WM_USER, 1, 0}, "reload")), Posted::Queued);
    LinuxWindows().Pump(50);
    EXPECT_EQ(seen, std::vector<std::string>{"call reload"});
}

} // namespace
} // namespace orv::linux_
