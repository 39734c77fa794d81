// The wlroots source against a real compositor: sway, headless, with two
// terminal windows of their own app ids. The report follows the focus as
// it changes, and the compositor's end ends the source. sway refuses to
// run as root, so it runs as `nobody` in a folder of the test's own.
#include "backends/linux/wlr_foreground.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::linux_ {
namespace {

class Sway : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "runs the compositor as nobody, which needs root";
        gchar* made = g_dir_make_tmp("orv-sway-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        root = made;
        g_free(made);
        run = root + "/run";
        std::filesystem::permissions(root, std::filesystem::perms(0755));
        ASSERT_EQ(std::system(("mkdir -m 700 '" + run + "' '" + root +
                               "/home' && chown nobody:nogroup '" + run + "' '" + root + "/home'")
                                  .c_str()),
                  0);
        std::ofstream(root + "/config") << "output HEADLESS-1 resolution 1280x720\n";
        sway = Spawn({"sway", "-c", root + "/config"});
        ASSERT_GT(sway, 0);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(run + "/wayland-1"); }))
            << "sway did not come up";
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(run)) {
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
                swaySocket = entry.path();
        }
        ASSERT_FALSE(swaySocket.empty());
        g_setenv("WAYLAND_DISPLAY", (run + "/wayland-1").c_str(), TRUE);
        context = g_main_context_new();
    }
    void TearDown() override {
        source.reset();
        for (pid_t pid : programs)
            Stop(pid);
        if (sway > 0)
            Stop(sway);
        if (context != nullptr)
            g_main_context_unref(context);
        g_unsetenv("WAYLAND_DISPLAY");
        if (!root.empty())
            std::filesystem::remove_all(root);
    }

    // A process as nobody, in the compositor's environment.
    pid_t Spawn(const std::vector<std::string>& command) {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        std::vector<std::string> args = {"setpriv",
                                         "--reuid=nobody",
                                         "--regid=nogroup",
                                         "--clear-groups",
                                         "env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "HOME=" + root + "/home",
                                         "XDG_RUNTIME_DIR=" + run,
                                         "WAYLAND_DISPLAY=wayland-1",
                                         "WLR_BACKENDS=headless",
                                         "WLR_LIBINPUT_NO_DEVICES=1",
                                         "WLR_RENDERER=pixman"};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("setpriv", argv.data());
        _exit(127);
    }
    static void Stop(pid_t pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    template <typename Done> bool WaitFor(Done done, int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (context != nullptr)
                while (g_main_context_iteration(context, FALSE)) {
                }
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Focus(const std::string& appId) {
        std::string command =
            "swaymsg -s '" + swaySocket + "' '[app_id=" + appId + "] focus' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void Follow() {
        source = std::make_unique<WlrForeground>(context);
        source->onStarted = [this] { started = true; };
        source->onFocus = [this](std::optional<DesktopFocus> focus) {
            reports.push_back(focus ? focus->appId : std::string("-"));
        };
        source->onEnded = [this] { ended = true; };
        source->Start();
    }
    std::string Last() const { return reports.empty() ? std::string() : reports.back(); }

    std::string root, run, swaySocket;
    pid_t sway = 0;
    std::vector<pid_t> programs;
    GMainContext* context = nullptr;
    std::unique_ptr<WlrForeground> source;
    bool started = false, ended = false;
    std::vector<std::string> reports;
};

TEST_F(Sway, TheReportFollowsTheActivatedToplevel) {
    Follow();
    ASSERT_TRUE(started);
    ASSERT_TRUE(source->Available());
    // No window yet: nothing in front.
    ASSERT_TRUE(WaitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(Last(), "-");

    programs.push_back(Spawn({"foot", "--app-id=race", "sleep", "600"}));
    ASSERT_TRUE(WaitFor([&] { return Last() == "race"; })) << testing::PrintToString(reports);
    programs.push_back(Spawn({"foot", "--app-id=kart", "sleep", "600"}));
    ASSERT_TRUE(WaitFor([&] { return Last() == "kart"; })) << testing::PrintToString(reports);

    for (const char* appId : {"race", "kart", "race"}) {
        std::size_t before = reports.size();
        Focus(appId);
        ASSERT_TRUE(WaitFor([&] { return Last() == appId; })) << testing::PrintToString(reports);
        // One report per change: no passing through the other program or none.
        EXPECT_EQ(reports.size(), before + 1) << testing::PrintToString(reports);
    }

    // The program in front closes: the other one takes the focus.
    Stop(programs.front());
    programs.erase(programs.begin());
    ASSERT_TRUE(WaitFor([&] { return Last() == "kart"; })) << testing::PrintToString(reports);

    Stop(sway);
    sway = 0;
    EXPECT_TRUE(WaitFor([&] { return ended; }));
    EXPECT_FALSE(source->Available());
}

TEST(WlrForegroundAbsent, WithoutACompositorNothingStartsAndNothingFails) {
    g_setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-0", TRUE);
    GMainContext* context = g_main_context_new();
    bool started = false;
    {
        WlrForeground source(context);
        source.onStarted = [&] { started = true; };
        source.Start();
        EXPECT_FALSE(source.Available());
    }
    EXPECT_FALSE(started);
    g_main_context_unref(context);
    g_unsetenv("WAYLAND_DISPLAY");
}

} // namespace
} // namespace orv::linux_
