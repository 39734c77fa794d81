// Waiting for a server's socket: a folder that does not exist yet is waited
// for through its parent, only entries named as sockets start the tries,
// the tries follow the delay table and end early when one succeeds, and
// nothing is tried once the watch is stopped.
#include "backends/linux/foreground/socket_folder_watch.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orv::linux_ {
namespace {

class SocketFolder : public ::testing::Test {
protected:
    void SetUp() override {
        gchar* made = g_dir_make_tmp("orv-sockets-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        root = made;
        g_free(made);
        context = g_main_context_new();
    }
    void TearDown() override {
        g_main_context_unref(context);
        std::filesystem::remove_all(root);
    }

    // Runs the loop for `ms`, or until `tries` reaches `until`.
    void Pump(int ms, int until = -1) {
        const gint64 end = g_get_monotonic_time() + ms * 1000;
        while (g_get_monotonic_time() < end && tries != until) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_usleep(2000);
        }
    }
    void Make(const std::string& name) { std::ofstream(root + "/sockets/" + name) << ""; }

    std::string root;
    GMainContext* context = nullptr;
    int tries = 0;
};

TEST_F(SocketFolder, ASocketStartsTheTriesUntilOneSucceedsOrTheTableEnds) {
    SocketFolderWatch watch(context, {0, 30, 30});
    bool keepTrying = false;
    watch.isSocket = [](const std::string& name) { return name.rfind("wayland-", 0) == 0; };
    watch.onTry = [&] {
        ++tries;
        return keepTrying;
    };

    // Not there yet, and not waited for.
    watch.Watch(root + "/sockets", false);
    EXPECT_EQ(watch.Folder(), "");

    // Waited for through its parent; its making is a try.
    watch.Watch(root + "/sockets", true);
    EXPECT_EQ(watch.Folder(), root + "/sockets");
    Pump(100);
    EXPECT_EQ(tries, 0);
    std::filesystem::create_directory(root + "/sockets");
    Pump(2000, 1);
    EXPECT_EQ(tries, 1);

    // Other entries start nothing; a socket does, and a try that succeeds
    // ends the tries.
    Make("sway-ipc.0.sock");
    Make("other");
    Pump(150);
    EXPECT_EQ(tries, 1);
    Make("wayland-0");
    Pump(2000, 2);
    Pump(150);
    EXPECT_EQ(tries, 2);

    // Tries that fail go on through the table, and no further.
    keepTrying = true;
    Make("wayland-1");
    Pump(2000, 5);
    Pump(200);
    EXPECT_EQ(tries, 5);

    watch.Stop();
    EXPECT_EQ(watch.Folder(), "");
    Make("wayland-2");
    Pump(200);
    EXPECT_EQ(tries, 5);
}

} // namespace
} // namespace orv::linux_
