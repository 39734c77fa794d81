// Profile edits against the lighting changes the keyboard makes by itself,
// on the service on a bus of the test's own and the simulated keyboard: the
// service writes only what the keyboard changed, into the file as it is
// then, so an edit that orvctl reported as saved is never undone. And a
// first start on a file system too small for the default profiles.
#include "bus_support.h"
#include "orvctl_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv::linux_test {
namespace {

// The colour "RRGGBB" of edit i, none of them the default.
std::string EditColor(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", 0x10 + i, 0x20 + i, 0x30 + i);
    return text;
}

class KeyboardEdits : public BusTest {
protected:
    bool Spawn(const std::vector<std::string>& args, OrvctlRun& run) {
        return run.Start(args, Environment());
    }
    // Waits for a started orvctl, which must succeed: what it printed.
    std::string Finish(OrvctlRun& run) {
        const std::vector<std::string> args = run.Args();
        const OrvctlResult result = run.Finish(60000);
        EXPECT_EQ(result.code, 0) << args[2] << ": " << result.err;
        return result.out;
    }
    std::string Orvctl(const std::vector<std::string>& args) {
        OrvctlRun run;
        return Spawn(args, run) ? Finish(run) : std::string();
    }
    // The keyboard's report that it changed its effect to `effect`.
    void Effect(std::uint8_t effect) {
        const std::uint8_t bytes[] = {0x04, 0x00, 0x01, 0x01, effect, 0, 0, 0, 0};
        SimOk("Report", g_variant_new("(y@ay)", 1,
                                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes,
                                                                sizeof bytes, 1)));
    }
    // A slot's profile as orvctl reads it from the file.
    std::string Shown(int slot = 0) { return Orvctl({"profile", "show", std::to_string(slot)}); }
    static bool Holds(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// The service is busy with an upload (seconds of the keyboard's pauses)
// while the keyboard's effect change waits in its queue; orvctl saves a key
// colour meanwhile, after the service read the profile for the upload. When
// the service gets to the change, it writes the effect into the file as
// orvctl left it.
TEST_F(KeyboardEdits, AnEditSavedWhileTheServiceIsBusyStays) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    // Slot 0 uploads only its lighting; another slot's upload takes seconds.
    CallOk("SelectSlot", g_variant_new("(y)", 1));
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "1"; }));
    ASSERT_FALSE(Holds(Shown(1), "lighting: effect 7 ")) << Shown(1);
    ASSERT_FALSE(Holds(Shown(1), " Esc=123456 "));

    const int writes = LogLines(" write ");
    CallOk("Upload", g_variant_new("(b)", TRUE));
    // Not waited for: the service takes the report only when it is free.
    const std::uint8_t bytes[] = {0x04, 0x00, 0x01, 0x01, 7, 0, 0, 0, 0};
    g_dbus_connection_call(
        bus, "org.orvane.Hid", "/org/orvane/Hid/Simulator", "org.orvane.Hid1.Simulator", "Report",
        g_variant_new("(y@ay)", 1,
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, sizeof bytes, 1)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(WaitFor([&] { return LogLines(" write ") > writes + 2; }, 20000));
    OrvctlRun edit;
    ASSERT_TRUE(Spawn({"profile", "set-key-color", "1", "Esc", "123456"}, edit));
    // The edit is on disk before the service has taken the keyboard's change.
    ASSERT_TRUE(WaitFor([&] { return Holds(Shown(1), " Esc=123456 "); }, 20000));
    ASSERT_FALSE(Holds(Shown(1), "lighting: effect 7 ")) << "the upload ended too soon";
    const std::string out = Finish(edit);
    EXPECT_TRUE(Holds(out, "saved")) << out;

    ASSERT_TRUE(WaitFor([&] { return Holds(Shown(1), "lighting: effect 7 "); }, 60000)) << Shown(1);
    EXPECT_TRUE(Holds(Shown(1), " Esc=123456 ")) << Shown(1);
}

// Forty colour edits, four orvctl at a time, against four hundred effect
// changes of the keyboard: every edit and the last effect are in the file.
TEST_F(KeyboardEdits, FortyEditsAgainstFourHundredEffectChanges) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    const char* const keys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                                "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "0",
                                "Q",  "W",  "E",  "R",  "T",  "Y",  "U",  "I",  "O",  "P",
                                "A",  "S",  "D",  "F",  "G",  "H",  "J",  "K",  "L",  "Z"};
    constexpr int kEdits = 40, kEvents = 400, kAtOnce = 4;
    std::vector<OrvctlRun> running;
    int started = 0, failed = 0;
    std::uint8_t last = 0;
    for (int event = 0; event < kEvents || started < kEdits || !running.empty(); ++event) {
        if (event < kEvents) {
            last = static_cast<std::uint8_t>(1 + event % 9);
            Effect(last);
        }
        for (auto it = running.begin(); it != running.end();) {
            if (it->Ended()) {
                const std::string key = it->Args()[3];
                const OrvctlResult result = it->Finish();
                const bool ok = result.code == 0;
                EXPECT_TRUE(ok) << key << ": " << result.err;
                failed += ok ? 0 : 1;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        while (started < kEdits && static_cast<int>(running.size()) < kAtOnce) {
            OrvctlRun run;
            ASSERT_TRUE(
                Spawn({"profile", "set-key-color", "0", keys[started], EditColor(started)}, run));
            running.push_back(std::move(run));
            ++started;
        }
        if (event >= kEvents)
            Pump(20);
    }
    EXPECT_EQ(failed, 0);
    const std::string effect = "lighting: effect " + std::to_string(last) + " ";
    ASSERT_TRUE(WaitFor([&] { return Holds(Shown(), effect); }, 30000)) << Shown();
    const std::string shown = Shown();
    int kept = 0;
    for (int i = 0; i < kEdits; ++i) {
        const bool here = Holds(shown, std::string(" ") + keys[i] + "=" + EditColor(i) + " ");
        EXPECT_TRUE(here) << keys[i];
        kept += here ? 1 : 0;
    }
    EXPECT_EQ(kept, kEdits);
    std::printf("%d colour edits beside %d effect changes: %d kept, %d orvctl failed\n", kEdits,
                kEvents, kept, failed);
}

// The data folder's parent on a file system of its own, in a mount
// namespace of this test's own (root only), first too small for the six
// default profiles (some 600 KB each), then large enough.
class OwnFileSystem : public KeyboardEdits {
protected:
    void SetUp() override {
        KeyboardEdits::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a file system of its own";
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
        m_mount = root + "/config";
        ASSERT_EQ(mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=2200k,mode=0700"), 0)
            << std::strerror(errno);
    }
    void TearDown() override {
        if (!m_mount.empty()) {
            if (service != 0) {
                kill(service, SIGTERM);
                WaitForExit();
            }
            umount2(m_mount.c_str(), MNT_DETACH);
        }
        KeyboardEdits::TearDown();
    }
    bool Grow(const char* size) {
        return mount(nullptr, m_mount.c_str(), nullptr, MS_REMOUNT, size) == 0;
    }
    // Whether the profile of a slot is a whole file: its last key is there.
    bool Whole(int slot) const {
        std::ifstream file(dataFolder + "/Profiles/Profile " + std::to_string(slot) + ".ini",
                           std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        std::string text;
        const std::string raw = bytes.str();
        for (std::size_t i = 0; i < raw.size(); i += 2)
            text += raw[i]; // UTF-16LE, ASCII keys
        return text.find("BUTTON_INFO_PART12=") != std::string::npos;
    }

    std::string m_mount;
};

// The first start finds no room for all six defaults: none becomes the
// profile folder, and the service runs on. The next start, with room,
// writes all six.
TEST_F(OwnFileSystem, FirstStartWithoutRoomIsDoneAgainWholeAtTheNextStart) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    EXPECT_FALSE(std::filesystem::exists(dataFolder + "/Profiles"));
    EXPECT_FALSE(std::filesystem::exists(dataFolder + "/Profiles.new"));
    kill(service, SIGTERM);
    ASSERT_EQ(WaitForExit(), 0);

    ASSERT_TRUE(Grow("size=16m")) << std::strerror(errno);
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE(Whole(slot)) << slot;
    EXPECT_FALSE(std::filesystem::exists(dataFolder + "/Profiles.new"));
}

// The data folder turns read-only under the running service: a slot change
// still happens, config.ini keeps the old slot, and the failed save is told
// once on standard error (the journal under the user's service manager),
// not at every change.
TEST_F(OwnFileSystem, FailedSaveIsToldOnceOnStandardError) {
    ASSERT_TRUE(Grow("size=16m")) << std::strerror(errno);
    const std::string log = root + "/stderr.log";
    const int saved = dup(2);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    Start();
    dup2(saved, 2);
    close(saved);
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    ASSERT_EQ(mount(dataFolder.c_str(), dataFolder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(
        mount(nullptr, dataFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    for (int slot : {3, 4}) {
        CallOk("SelectSlot", g_variant_new("(y)", slot));
        ASSERT_TRUE(WaitFor([&] { return Property("Slot") == std::to_string(slot); }));
    }
    Pump(200);
    umount2(dataFolder.c_str(), MNT_DETACH);

    std::ifstream file(dataFolder + "/config.ini", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string config;
    for (std::size_t i = 0; i < bytes.str().size(); i += 2)
        config += bytes.str()[i];
    EXPECT_NE(config.find("\nProfile=0\r"), std::string::npos) << config;
    std::ifstream journal(log);
    int told = 0;
    for (std::string line; std::getline(journal, line);)
        told += line.find("could not save config.ini") != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace orv::linux_test
