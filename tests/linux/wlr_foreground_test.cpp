// The wlroots source against a real compositor (a headless sway): the
// report follows the focus as it changes, once per change, and the
// compositor's end ends the source.
#include "backends/linux/foreground/wlr_foreground.h"
#include "sway_desk.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orv::linux_ {
namespace {

// Fixture with a headless sway per test, its display exported for the source, and a private GLib
// context that the source is built on and that only the test iterates, so every callback runs on
// the test's thread inside WaitFor.
class Sway : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(desk.Start(error)) << error;
        // Set before any test calls Follow, which is where the source is made; the
        // absent-compositor test shows the source going by this variable.
        g_setenv("WAYLAND_DISPLAY", desk.Display().c_str(), TRUE);
        context = g_main_context_new();
    }
    void TearDown() override {
        // The source goes first, while the context it was made with still exists and before
        // stopping the compositor could reach its callbacks.
        source.reset();
        desk.Stop();
        // Null when a failed assertion in SetUp returned before the context was made.
        if (context != nullptr)
            g_main_context_unref(context);
        g_unsetenv("WAYLAND_DISPLAY");
        // Unset even when the test did not set it, so a test that did cannot leak the IPC socket
        // into the next one.
        g_unsetenv("SWAYSOCK");
    }

    // Each round drains all pending events without blocking, then checks; with the 10 ms sleep,
    // the default 5000 ms allows about 500 rounds.
    template <typename Done> bool WaitFor(Done done, int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 10) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The callbacks are set before Start so that no early report is missed; a focus of none is
    // recorded as "-" with process 0.
    void Follow() {
        source = std::make_unique<WlrForeground>(context);
        source->onStarted = [this] { started = true; };
        source->onFocus = [this](std::optional<DesktopFocus> focus) {
            reports.push_back(focus ? focus->appId : std::string("-"));
            processes.push_back(focus ? focus->processId : 0);
        };
        source->onEnded = [this] { ended = true; };
        source->Start();
    }
    std::string Last() const { return reports.empty() ? std::string() : reports.back(); }

    linux_test::SwayDesk desk;
    GMainContext* context = nullptr;
    std::unique_ptr<WlrForeground> source;
    bool started = false, ended = false;
    std::vector<std::string> reports;
    std::vector<std::uint32_t> processes;
};

TEST_F(Sway, TheReportFollowsTheActivatedToplevel) {
    Follow();
    // The compositor's answers are read on the loop.
    ASSERT_TRUE(WaitFor([&] { return started; }));
    ASSERT_TRUE(source->Available());
    // No window yet: nothing in front.
    ASSERT_TRUE(WaitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(Last(), "-");

    // Its process id is kept so this program can be closed later.
    const pid_t race = desk.StartProgram("race");
    ASSERT_TRUE(WaitFor([&] { return Last() == "race"; })) << testing::PrintToString(reports);
    desk.StartProgram("kart");
    ASSERT_TRUE(WaitFor([&] { return Last() == "kart"; })) << testing::PrintToString(reports);

    // Each focus change must add exactly one report, checked against the count taken before it.
    for (const char* appId : {"race", "kart", "race"}) {
        std::size_t before = reports.size();
        ASSERT_TRUE(desk.Focus(appId));
        ASSERT_TRUE(WaitFor([&] { return Last() == appId; })) << testing::PrintToString(reports);
        // One report per change: no passing through the other program or none.
        EXPECT_EQ(reports.size(), before + 1) << testing::PrintToString(reports);
    }

    // Without sway's IPC no process is known.
    EXPECT_EQ(processes.back(), 0u);

    // The program in front closes: the other one takes the focus.
    desk.StopProgram(race);
    ASSERT_TRUE(WaitFor([&] { return Last() == "kart"; })) << testing::PrintToString(reports);

    // With the compositor gone, the source reports its end and is no longer available.
    desk.Stop();
    EXPECT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_FALSE(source->Available());
}

// The service may start before the compositor, and the compositor may start
// again: its socket's coming is enough to follow it.
TEST(WlrForegroundLater, ACompositorThatComesLaterOrAgainIsFollowed) {
    linux_test::SwayDesk desk;
    std::string error;
    // Prepare gives the display's name with no compositor running yet, so the source starts before
    // any socket exists.
    ASSERT_TRUE(desk.Prepare(error)) << error;
    g_setenv("WAYLAND_DISPLAY", desk.Display().c_str(), TRUE);
    GMainContext* context = g_main_context_new();
    int starts = 0, ends = 0;
    std::vector<std::string> reports;
    // Same polling as the fixture's WaitFor, but allowing up to 8000 ms for a compositor to come
    // up.
    auto waitFor = [&](auto done) {
        for (int waited = 0; waited < 8000; waited += 10) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    {
        // Scoped so the source is destroyed before the context is released.
        WlrForeground source(context);
        source.onStarted = [&] { ++starts; };
        source.onEnded = [&] { ++ends; };
        source.onFocus = [&](std::optional<DesktopFocus> focus) {
            reports.push_back(focus ? focus->appId : std::string("-"));
        };
        source.Start();
        EXPECT_FALSE(source.Available());
        // The counters keep growing across rounds, so round n waits for a count of n; Prepare
        // after Stop makes the next Start come up on the same display name.
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(desk.Start(error)) << error;
            ASSERT_TRUE(waitFor([&] { return starts == round; })) << "round " << round;
            desk.StartProgram("race");
            EXPECT_TRUE(waitFor([&] { return !reports.empty() && reports.back() == "race"; }))
                << "round " << round;
            desk.Stop();
            ASSERT_TRUE(waitFor([&] { return ends == round; })) << "round " << round;
            ASSERT_TRUE(desk.Prepare(error)) << error;
        }
    }
    g_main_context_unref(context);
    g_unsetenv("WAYLAND_DISPLAY");
}

TEST_F(Sway, SwaysIpcNamesTheProcessInFront) {
    // Set before Follow, so the source made there can find sway's IPC socket.
    g_setenv("SWAYSOCK", desk.IpcSocket().c_str(), TRUE);
    Follow();
    const pid_t race = desk.StartProgram("race");
    ASSERT_TRUE(WaitFor([&] { return Last() == "race"; })) << testing::PrintToString(reports);
    const pid_t kart = desk.StartProgram("kart");
    ASSERT_TRUE(WaitFor([&] { return Last() == "kart"; })) << testing::PrintToString(reports);
    EXPECT_EQ(processes.back(), static_cast<std::uint32_t>(kart));
    ASSERT_TRUE(desk.Focus("race"));
    ASSERT_TRUE(WaitFor([&] { return Last() == "race"; })) << testing::PrintToString(reports);
    EXPECT_EQ(processes.back(), static_cast<std::uint32_t>(race));
}

TEST(WlrForegroundAbsent, WithoutACompositorNothingStartsAndNothingFails) {
    // A path in a directory that does not exist, so no connection can succeed.
    g_setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-0", TRUE);
    GMainContext* context = g_main_context_new();
    bool started = false;
    {
        WlrForeground source(context);
        source.onStarted = [&] { started = true; };
        source.Start();
        EXPECT_FALSE(source.Available());
    }
    // Checked after the source is destroyed, so no start can have come even late.
    EXPECT_FALSE(started);
    g_main_context_unref(context);
    g_unsetenv("WAYLAND_DISPLAY");
}

} // namespace
} // namespace orv::linux_
