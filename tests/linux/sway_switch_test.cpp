// Per-app switching on a Wayland desktop, end to end: the service on the
// simulated keyboard follows a headless sway through its foreign toplevel
// management, with two native Wayland programs linked by their app ids (the
// compositor names no process). A focus change switches the slot; a flick
// switches only for the program left in front; an unlinked program
// switches nothing. Given sway's IPC, the service learns the process too,
// and a link names the executable whatever the app id. A display that
// takes the connection and never answers holds nothing up.
#include "desk_switch.h"
#include "sway_desk.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orv::linux_test {
namespace {

struct Program {
    const char* appId;
    const char* executable; // "" for the terminal itself
};

class SwaySwitch : public DeskSwitch<SwayDesk> {
protected:
    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        StartDesk();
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
        // A compositor slow to answer at start is followed once the plug-in is over.
        ASSERT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'wlroots'"; }, 10000))
            << Property("ForegroundSource");
        ASSERT_EQ(Property("PerAppSwitching"), "true");
        ASSERT_TRUE(WaitFor([&] { return desk.Focus(programs.back().appId); }, 5000));
        Link(links);
    }
    void TearDown() override {
        DeskSwitch::TearDown();
        unsetenv("SWAYSOCK");
    }
};

TEST_F(SwaySwitch, TheSlotFollowsTheFocusAndAFlickSwitchesOnlyForTheLastProgram) {
    StartLinked({{"race", ""}, {"kart", ""}, {"desk", ""}}, {{2, "/usr/games/Race"}, {4, "kart"}});
    ASSERT_FALSE(HasFatalFailure());
    CheckTheSlotFollowsTheFocus();
}

TEST_F(SwaySwitch, OnSwayTheProcessNamesTheProgramWhateverItsAppId) {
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

// A server on a display's socket that takes every connection and never
// says a word, as a compositor that hangs.
class SilentServer {
public:
    explicit SilentServer(const std::string& path) : m_path(path) {
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_listening =
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_listener, 8) == 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd wait{m_listener, POLLIN, 0};
                if (poll(&wait, 1, 50) == 1) {
                    int fd = accept(m_listener, nullptr, nullptr);
                    if (fd >= 0)
                        m_accepted.push_back(fd);
                }
            }
        });
    }
    ~SilentServer() { Stop(); }
    bool Listening() const { return m_listening; }
    int Accepted() const { return static_cast<int>(m_accepted.size()); }
    void Stop() {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        for (int fd : m_accepted)
            close(fd);
        close(m_listener);
        unlink(m_path.c_str());
    }

private:
    std::string m_path;
    int m_listener = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_accepted;
    std::thread m_thread;
};

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class SwaySilentDisplay : public DeskSwitch<SwayDesk> {};

TEST_F(SwaySilentDisplay, IsLeftWithALineAndACompositorThatComesLaterIsFollowed) {
    std::string error;
    ASSERT_TRUE(desk.Prepare(error)) << error;
    SilentServer silent(desk.Display());
    ASSERT_TRUE(silent.Listening());
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", desk.Display().c_str(), 1);
    serviceLog = root + "/service.err";

    Start();
    ASSERT_FALSE(HasFatalFailure());
    // Before the display's time limit could have run out.
    EXPECT_LT(nameTakenAfterMs, 2000u);
    EXPECT_GE(silent.Accepted(), 1);
    EXPECT_EQ(Property("ForegroundSource"), "'off'");
    ASSERT_TRUE(WaitFor(
        [&] { return FileText(serviceLog).find("did not answer") != std::string::npos; }, 5000))
        << FileText(serviceLog);
    // The hung server goes; a compositor makes its socket there anew.
    silent.Stop();
    ASSERT_TRUE(desk.Start(error)) << error;
    EXPECT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'wlroots'"; }, 10000))
        << FileText(serviceLog);
}

} // namespace
} // namespace orv::linux_test
