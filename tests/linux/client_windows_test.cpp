// The windows the bus's clients stand for: which titles are taken, a child
// with its parent, the bound per client, and what a client's leaving takes.
#include "backends/linux/linux_platform.h"
#include "platform/platform.h"
#include "programs/service-linux/bus/client_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::linux_ {
namespace {

class ClientWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallLinuxPlatform(); }
    // Every client's windows are gone after each test, whatever it left.
    void TearDown() override {
        for (const char* client : {":1.1", ":1.2"})
            windows.Left(client);
    }
    static WndHandle TopLevel(const char16_t* title) {
        return Windows().FindTopLevel(nullptr, title);
    }

    ClientWindows windows;
};

TEST_F(ClientWindowsTest, RefusesTitlesThatCannotStandForAWindow) {
    const std::string longest(ClientWindows::kMaxTitleUnits, 'x');
    auto euros = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += "\xe2\x82\xac";
        return text;
    };
    const struct {
        std::string title;
        bool taken;
    } cases[] = {
        {"", false},
        {"/child", false},
        {"parent/", false},
        {"a/b/c", false},
        {"*", false},
        {longest, true},
        {longest + "x", false},
        {"parent/" + longest + "x", false},
        // Counted in UTF-16 units, not bytes: three bytes of UTF-8 are one unit.
        {euros(ClientWindows::kMaxTitleUnits), true},
        {euros(ClientWindows::kMaxTitleUnits + 1), false},
    };
    for (const auto& each : cases) {
        const char* problem = windows.Register(":1.1", each.title);
        EXPECT_EQ(problem == nullptr, each.taken) << "'" << each.title << "'";
    }
}

TEST_F(ClientWindowsTest, AChildBringsItsParentAndGoesWithIt) {
    ASSERT_EQ(windows.Register(":1.1", "Orvane OSD/Label"), nullptr);
    const WndHandle parent = TopLevel(u"Orvane OSD");
    ASSERT_NE(parent, kNoWindow);
    const WndHandle child = Windows().FindChild(parent, u"Label");
    ASSERT_NE(child, kNoWindow);
    EXPECT_EQ(Windows().ParentOf(child), parent);

    // Registering again makes nothing new.
    ASSERT_EQ(windows.Register(":1.1", "Orvane OSD/Label"), nullptr);
    EXPECT_EQ(Windows().FindChild(parent, u"Label"), child);

    // Another client's window of that title is its own.
    ASSERT_EQ(windows.Register(":1.2", "Orvane OSD"), nullptr);

    EXPECT_FALSE(windows.Unregister(":1.2", "Orvane OSD/Label"));
    EXPECT_TRUE(windows.Unregister(":1.1", "Orvane OSD"));
    EXPECT_FALSE(Windows().IsWnd(parent));
    EXPECT_FALSE(Windows().IsWnd(child));
    // The parent's child went with it: nothing of that client is left to take back.
    EXPECT_FALSE(windows.Unregister(":1.1", "Orvane OSD/Label"));
    EXPECT_NE(TopLevel(u"Orvane OSD"), kNoWindow); // the other client's
}

TEST_F(ClientWindowsTest, BoundsEachClientAndForgetsOneThatLeaves) {
    for (std::size_t i = 0; i < ClientWindows::kMaxWindowsPerClient; ++i)
        ASSERT_EQ(windows.Register(":1.1", "W" + std::to_string(i)), nullptr) << i;
    EXPECT_NE(windows.Register(":1.1", "one more"), nullptr);
    // A child whose parent is missing needs two: refused at 63 as well.
    windows.Unregister(":1.1", "W0");
    EXPECT_NE(windows.Register(":1.1", "New/Child"), nullptr);
    EXPECT_EQ(windows.Register(":1.1", "W1/Child"), nullptr);
    // Another client has a bound of its own.
    EXPECT_EQ(windows.Register(":1.2", "Other"), nullptr);

    windows.Left(":1.1");
    EXPECT_EQ(TopLevel(u"W1"), kNoWindow);
    EXPECT_EQ(TopLevel(u"W63"), kNoWindow);
    EXPECT_NE(TopLevel(u"Other"), kNoWindow);
    // Once gone, the client may stand for as many again.
    EXPECT_EQ(windows.Register(":1.1", "W0"), nullptr);
}

} // namespace
} // namespace orv::linux_
