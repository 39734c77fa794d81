// A desktop's report of the program in front: the names a program without a
// known process is matched by, and the report as the window system's
// foreground (a change is a new window, a repeat is none, and the X display
// speaks again once the desktop's source ends).
#include "backends/linux/foreground/desktop_foreground.h"
#include "backends/linux/foreground/sway_ipc.h"
#include "backends/linux/linux_platform.h"
#include "backends/linux/linux_windows.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orv::linux_ {
namespace {

class DesktopEntries : public ::testing::Test {
protected:
    void SetUp() override {
        gchar* made = g_dir_make_tmp("orv-entries-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        root = made;
        g_free(made);
        user = root + "/user";
        system = root + "/system";
        Entry(system, "org.example.Race", "Exec=env GDK_BACKEND=wayland /opt/race/bin/race-bin %U");
        Entry(user, "org.example.Race", "Exec=\"/opt/my race/race-custom\" --fast");
        Entry(system, "kart", "Exec=kart-launcher");
        Entry(system, "broken", "Name=no exec here");
        Entry(root, "outside", "Exec=escaped");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void Entry(const std::string& folder, const std::string& id, const std::string& exec) {
        g_mkdir_with_parents((folder + "/applications").c_str(), 0700);
        std::ofstream(folder + "/applications/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << id << "\n"
            << exec << "\n";
    }

    std::string root, user, system;
};

TEST_F(DesktopEntries, ProgramNamesComeFromTheEntryThenTheIdsThemselves) {
    struct Case {
        DesktopFocus focus;
        std::vector<std::string> folders;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        // env and its settings are passed over, the path and arguments dropped.
        {{0, "org.example.Race", "Race"}, {system}, {"race-bin", "org.example.Race", "Race"}},
        // The user's entry hides the system's; a quoted path with a space.
        {{0, "org.example.Race.desktop", "Race"},
         {user, system},
         {"race-custom", "org.example.Race", "Race"}},
        // No entry for the app id: the class's entry.
        {{0, "kart-1", "kart"}, {system}, {"kart-launcher", "kart-1", "kart"}},
        // An entry without Exec, no entry at all, and an id that would climb out.
        {{0, "broken", ""}, {system}, {"broken"}},
        {{0, "foot", "foot"}, {system}, {"foot"}},
        {{0, "../../applications/outside", ""}, {system}, {"../../applications/outside"}},
        {{0, "", ""}, {system}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramNamesOf(c.focus, c.folders), c.names) << c.focus.appId;
}

TEST(SwayTree, TheFocusedWindowsProcessAndAppId) {
    struct Case {
        const char* name;
        std::string tree;
        std::optional<std::uint32_t> processId;
        std::string appId;
    };
    const std::string shell = R"({"type":"root","focused":false,"nodes":[{"type":"output",
        "focused":false,"nodes":[{"type":"workspace","focused":%s,"nodes":[
        {"type":"con","focused":false,"pid":11,"app_id":"race","nodes":[]}],
        "floating_nodes":[%s]}]}]})";
    auto tree = [&shell](const char* workspaceFocused, const std::string& floating) {
        std::string text = shell;
        text.replace(text.find("%s"), 2, workspaceFocused);
        text.replace(text.find("%s"), 2, floating);
        return text;
    };
    const std::vector<Case> cases = {
        {"floating window", tree("false", R"({"focused":true,"pid":22,"app_id":"kart"})"), 22,
         "kart"},
        {"XWayland window",
         tree("false",
              R"({"focused":true,"pid":33,"app_id":null,"window_properties":{"class":"Steam"}})"),
         33, "Steam"},
        {"no app id or class", tree("false", R"({"focused":true,"pid":44,"app_id":null})"), 44, ""},
        {"empty workspace", tree("true", ""), std::nullopt, ""},
        {"no process", tree("false", R"({"focused":true,"pid":0,"app_id":"x"})"), std::nullopt, ""},
        {"nothing focused", tree("false", ""), std::nullopt, ""},
        {"not JSON", "i3-ipc", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        std::optional<SwayWindow> window = FocusedWindowOfTree(c.tree);
        ASSERT_EQ(window.has_value(), c.processId.has_value()) << c.name;
        if (window) {
            EXPECT_EQ(window->processId, *c.processId) << c.name;
            EXPECT_EQ(window->appId, c.appId) << c.name;
        }
    }
}

class Watcher final : public IWindowTarget {
public:
    LResult OnMessage(WndHandle, MsgId msg, WParam, LParam) override {
        if (msg == WM_USER + 7)
            ++notices;
        return 0;
    }
    int notices = 0;
};

TEST(DesktopForeground, ReportsAreTheForegroundWhileTheSourceRuns) {
    unsetenv("DISPLAY");
    InstallLinuxPlatform();
    LinuxWindowSystem& windows = LinuxWindows();
    Watcher watcher;
    WindowCreateArgs args;
    args.title = u"Orv Desktop Foreground Test";
    args.style = WS_POPUP;
    const WndHandle own = Windows().CreateWnd(args, &watcher);
    ASSERT_NE(own, kNoWindow);
    windows.WatchForeground(own, WM_USER + 7);
    windows.DesktopSourceStarted("wlroots");
    EXPECT_TRUE(windows.FollowsForeground());
    EXPECT_EQ(windows.ForegroundSource(), "wlroots");
    EXPECT_EQ(windows.ForegroundWindow(), kNoWindow);

    windows.DesktopFocusChanged("wlroots", DesktopFocus{0, "foot", "foot"});
    const WndHandle first = windows.ForegroundWindow();
    ASSERT_NE(first, kNoWindow);
    EXPECT_TRUE(windows.IsWnd(first));
    EXPECT_EQ(windows.WindowProcessId(first), 0u);
    EXPECT_EQ(windows.WindowProgramNames(first), std::vector<std::u16string>{u"foot"});
    windows.Pump(0);
    const int afterFirst = watcher.notices;
    EXPECT_GE(afterFirst, 1);

    // The same program reported again is no change.
    windows.DesktopFocusChanged("wlroots", DesktopFocus{0, "foot", "foot"});
    windows.Pump(0);
    EXPECT_EQ(windows.ForegroundWindow(), first);
    EXPECT_EQ(watcher.notices, afterFirst);

    // Another one is a new window; the one before is gone with its names.
    windows.DesktopFocusChanged("wlroots", DesktopFocus{4242, "kart", "kart"});
    windows.Pump(0);
    const WndHandle second = windows.ForegroundWindow();
    EXPECT_NE(second, first);
    EXPECT_FALSE(windows.IsWnd(first));
    EXPECT_TRUE(windows.WindowProgramNames(first).empty());
    EXPECT_EQ(windows.WindowProcessId(first), 0u);
    EXPECT_EQ(windows.WindowProcessId(second), 4242u);
    EXPECT_EQ(watcher.notices, afterFirst + 1);

    // Coming back to the first program is a change too.
    windows.DesktopFocusChanged("wlroots", DesktopFocus{0, "foot", "foot"});
    EXPECT_NE(windows.ForegroundWindow(), first);
    EXPECT_NE(windows.ForegroundWindow(), second);

    windows.DesktopFocusChanged("wlroots", std::nullopt);
    EXPECT_EQ(windows.ForegroundWindow(), kNoWindow);

    windows.DesktopSourceEnded("wlroots");
    // The X display speaks again, if there is one.
    EXPECT_NE(windows.ForegroundSource(), "wlroots");
    windows.StopWatchingForeground(own);
    Windows().DestroyWnd(own);
}

// A desktop's own source over the compositor's (GNOME's reports on a
// session whose compositor also offers its toplevels): while it speaks the
// compositor's changes are kept, not followed; when it ends the compositor
// speaks again with the program it last told, and its changes switch again.
TEST(DesktopForeground, TheSourceBeforeSpeaksAgainWhenALaterOneEnds) {
    unsetenv("DISPLAY");
    InstallLinuxPlatform();
    LinuxWindowSystem& windows = LinuxWindows();
    Watcher watcher;
    WindowCreateArgs args;
    args.title = u"Orv Desktop Fallback Test";
    args.style = WS_POPUP;
    const WndHandle own = Windows().CreateWnd(args, &watcher);
    ASSERT_NE(own, kNoWindow);
    windows.WatchForeground(own, WM_USER + 7);
    auto front = [&] { return windows.WindowProgramNames(windows.ForegroundWindow()); };

    windows.DesktopSourceStarted("wlroots");
    windows.DesktopFocusChanged("wlroots", DesktopFocus{0, "foot", ""});
    windows.DesktopSourceStarted("gnome");
    windows.DesktopFocusChanged("gnome", DesktopFocus{0, "kart", ""});
    windows.DesktopFocusChanged("wlroots", DesktopFocus{0, "race", ""});
    EXPECT_EQ(windows.ForegroundSource(), "gnome");
    EXPECT_EQ(front(), std::vector<std::u16string>{u"kart"});

    const WndHandle gnomes = windows.ForegroundWindow();
    windows.DesktopSourceEnded("gnome");
    EXPECT_EQ(windows.ForegroundSource(), "wlroots");
    EXPECT_TRUE(windows.FollowsForeground());
    EXPECT_NE(windows.ForegroundWindow(), gnomes);
    EXPECT_EQ(front(), std::vector<std::u16string>{u"race"});
    windows.Pump(0);
    const int before = watcher.notices;
    windows.DesktopFocusChanged("wlroots", DesktopFocus{0, "foot", ""});
    windows.Pump(0);
    EXPECT_EQ(front(), std::vector<std::u16string>{u"foot"});
    EXPECT_EQ(watcher.notices, before + 1);

    // An end told twice, or by a source that does not speak, changes nothing.
    windows.DesktopSourceEnded("gnome");
    EXPECT_EQ(windows.ForegroundSource(), "wlroots");
    windows.DesktopSourceEnded("wlroots");
    EXPECT_NE(windows.ForegroundSource(), "wlroots");
    windows.StopWatchingForeground(own);
    Windows().DestroyWnd(own);
}

} // namespace
} // namespace orv::linux_
