// Sleep and resume: the service follows logind's PrepareForSleep on a system
// bus of the test's own and, a settle after the resume, starts the
// keyboard's connection over and selects its slot again, as the Windows
// build does on WM_POWERBROADCAST. Without a system bus it runs on.
#include "bus_support.h"
#include "logind_mock.h"
#include "orvctl_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

namespace orv::linux_test {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr std::uint32_t kPlug = 0x5401; // WM_HID_PLUG

class SleepResume : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        serviceLog = root + "/service.log";
    }
    void TearDown() override {
        BusTest::TearDown();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // The service's system bus is the test's own, with logind's mock on it.
    void StartWithLogind() {
        std::string why;
        ASSERT_TRUE(logind.Start(root, &why)) << why;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.Address().c_str(), 1);
        Start();
        CallOk("RegisterWindow", g_variant_new("(s)", "Orvane"));
    }
    // The plug handling ran to its end since the signals were last cleared:
    // the slot asked of the keyboard, the service's own made current again
    // and the configuration program told the keyboard is there.
    bool TakenIn(int from) {
        return HasMessage("Orvane", kPlug, 1, 0) && LinesFrom(from, ": 07 81") > 0;
    }
    void Sleep() { ASSERT_TRUE(logind.PrepareForSleep(true)); }
    void Resume() { ASSERT_TRUE(logind.PrepareForSleep(false)); }

    int LogLength() const { return LogLines(""); }
    // The lines of the keyboard's log from line `from` on that hold `text`.
    int LinesFrom(int from, const std::string& text) const {
        std::ifstream log(simLog);
        int number = 0, count = 0;
        for (std::string line; std::getline(log, line); ++number)
            count += number >= from && line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // The reports written from line `from` on.
    std::vector<std::string> WritesFrom(int from) const {
        std::ifstream log(simLog);
        std::vector<std::string> out;
        int number = 0;
        for (std::string line; std::getline(log, line); ++number) {
            const std::size_t bytes = line.find(" : ");
            if (number >= from && line.find(" write ") != std::string::npos &&
                bytes != std::string::npos)
                out.push_back(line.substr(bytes + 3));
        }
        return out;
    }
    int ServiceLogLines(const std::string& text) const {
        std::ifstream log(serviceLog);
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // Selects `slot` and waits until the keyboard has it.
    void SelectSlot(int slot) {
        const int from = LogLength();
        CallOk("SelectSlot", g_variant_new("(y)", slot));
        ASSERT_TRUE(WaitFor([&] { return LinesFrom(from, SlotReport(slot)) > 0; }));
    }
    static std::string SlotReport(int slot) { return ": 0A 03 0" + std::to_string(slot); }
    bool Idle() { return Property("Activity") == "'idle'"; }
    bool Running() { return waitpid(service, nullptr, WNOHANG) == 0; }

    LogindMock logind;
};

// The keyboard stayed plugged in but lost its slot over the sleep. Nothing
// happens on the way to sleep, nor when another client of the system bus
// sends logind's signal; after the resume the connection starts over once
// the settle has passed and the plug handling runs again, the service's slot
// kept, and the suite never hears of a removal.
TEST_F(SleepResume, TheConnectionStartsOverAfterTheSettleAndTheSlotIsSelectedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartWithLogind());
    SelectSlot(3);
    SimOk("SetSlot", g_variant_new("(y)", 0));
    const int before = LogLength();
    signals.clear();

    ASSERT_TRUE(logind.ForgedPrepareForSleep(false));
    Sleep();
    Pump(2500);
    EXPECT_EQ(LinesFrom(before, " close"), 0) << "started over without a resume from logind";
    EXPECT_EQ(ServiceLogLines("resumed"), 0);

    const auto resumed = Clock::now();
    Resume();
    ASSERT_TRUE(WaitFor([&] { return LinesFrom(before, " close") > 0; }, 10000));
    EXPECT_GE(Ms(Clock::now() - resumed).count(), 1900.0) << "started over before the settle";
    ASSERT_TRUE(WaitFor([&] { return TakenIn(before); }, 60000)) << "no plug handling after it";
    EXPECT_EQ(LinesFrom(before, " close"), 1);
    EXPECT_GE(LinesFrom(before, ": 07 80"), 1) << "the firmware version was not asked again";
    EXPECT_FALSE(HasMessage("Orvane", kPlug, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60000));
    EXPECT_EQ(Property("Plugged"), "true");
    EXPECT_EQ(Property("Slot"), "3");
    EXPECT_EQ(ServiceLogLines("goes to sleep"), 1);
    EXPECT_EQ(ServiceLogLines("resumed"), 1);
}

// The keyboard's nodes left during the sleep and came back, before logind
// said the system resumed or well after the settle: either way the keyboard
// is taken in again with the service's slot.
TEST_F(SleepResume, AKeyboardThatLeftDuringTheSleepIsTakenInAgain) {
    ASSERT_NO_FATAL_FAILURE(StartWithLogind());
    SelectSlot(2);
    for (bool backBeforeResume : {true, false}) {
        SCOPED_TRACE(backBeforeResume ? "back before the resume" : "back after the settle");
        Sleep();
        SimOk("Unplug", nullptr);
        ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "false"; }));
        SimOk("SetSlot", g_variant_new("(y)", 0));
        const int before = LogLength();
        signals.clear();
        if (backBeforeResume)
            SimOk("Plug", nullptr);
        Resume();
        if (!backBeforeResume) {
            Pump(3000);
            SimOk("Plug", nullptr);
        }
        ASSERT_TRUE(WaitFor([&] { return TakenIn(before); }, 60000));
        ASSERT_TRUE(WaitFor([&] { return Idle() && Property("Plugged") == "true"; }, 60000));
        EXPECT_EQ(Property("Slot"), "2");
        EXPECT_TRUE(Running());
    }
}

// The machine slept in the middle of an upload and the keyboard lost power:
// the upload ends without the keyboard, the state says so, and the first
// upload after the resume sends the whole profile, as one before the sleep did.
TEST_F(SleepResume, AnUploadCutShortBySleepIsWholeTheNextTime) {
    ASSERT_NO_FATAL_FAILURE(StartWithLogind());
    GiveMacros(Environment(), 1, 2);
    SelectSlot(1);
    int from = LogLength();
    CallOk("Upload", g_variant_new("(b)", FALSE));
    ASSERT_TRUE(WaitFor([&] { return LinesFrom(from, "key-matrix-chunk") > 0 && Idle(); }, 60000));
    const std::vector<std::string> whole = WritesFrom(from);

    from = LogLength();
    CallOk("Upload", g_variant_new("(b)", FALSE));
    ASSERT_TRUE(WaitFor([&] { return LinesFrom(from, "macro-chunk") > 0; }, 10000));
    Sleep();
    SimOk("Unplug", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Idle() && Property("Plugged") == "false"; }, 30000));
    EXPECT_EQ(Property("UploadProgress"), "0");
    Resume();
    Pump(500);
    from = LogLength();
    signals.clear();
    SimOk("Plug", nullptr);
    ASSERT_TRUE(WaitFor([&] { return TakenIn(from); }, 60000));
    ASSERT_TRUE(WaitFor([&] { return Idle() && Property("Plugged") == "true"; }, 60000));
    Pump(2500); // the settle's own new start, when it comes after the plug-in
    ASSERT_TRUE(WaitFor([&] { return Idle(); }, 60000));

    from = LogLength();
    CallOk("Upload", g_variant_new("(b)", FALSE));
    ASSERT_TRUE(WaitFor([&] { return LinesFrom(from, "key-matrix-chunk") > 0 && Idle(); }, 60000));
    EXPECT_EQ(WritesFrom(from), whole);
}

// The system bus restarts under the session: the service runs on with the
// keyboard, and says once that sleep is no longer followed.
TEST_F(SleepResume, TheServiceOutlivesTheSystemBus) {
    ASSERT_NO_FATAL_FAILURE(StartWithLogind());
    logind.EndBus();
    ASSERT_TRUE(WaitFor([&] { return ServiceLogLines("system bus went away") > 0; }, 10000));
    Pump(500);
    EXPECT_TRUE(Running());
    SelectSlot(2);
    EXPECT_EQ(Property("Plugged"), "true");
    EXPECT_EQ(ServiceLogLines("system bus went away"), 1);
}

// A container has no system bus: the service takes the keyboard in and
// serves as ever, and its log says once that sleep is not followed.
TEST_F(SleepResume, WithoutASystemBusTheServiceRunsOnAndSaysSoOnce) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
    Start();
    SelectSlot(4);
    EXPECT_EQ(Property("Plugged"), "true");
    EXPECT_TRUE(Running());
    EXPECT_EQ(ServiceLogLines("no system bus"), 1);
}

} // namespace
} // namespace orv::linux_test
