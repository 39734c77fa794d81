// The service on the bus while the keyboard is busy: it answers at once
// during an upload and a plug-in, carries out what was asked meanwhile in
// order afterwards, and ends within 2 s on SIGTERM with nothing more sent to
// the keyboard. And the shared sequence of client requests, driven through
// the bus, leaves the state and traffic it leaves through window messages.
#include "bus_support.h"
#include "common/service_api_cases.h"
#include "orvctl_support.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace orv::linux_test {
namespace {

using Ms = std::chrono::duration<double, std::milli>;

class BusyService : public BusTest {
protected:
    // One call's round trip in ms; `reply`, when given, takes the reply.
    double Timed(const char* method, GVariant* params, GVariant** reply = nullptr,
                 const char* iface = "org.orvane.Hid1") {
        const auto start = std::chrono::steady_clock::now();
        GError* error = nullptr;
        GVariant* got = g_dbus_connection_call_sync(bus, "org.orvane.Hid", "/org/orvane/Hid", iface,
                                                    method, params, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                    5000, nullptr, &error);
        const double ms = Ms(std::chrono::steady_clock::now() - start).count();
        if (got == nullptr) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
            return ms;
        }
        if (reply != nullptr)
            *reply = got;
        else
            g_variant_unref(got);
        return ms;
    }
    double TimedRead(const char* property) {
        return Timed("Get", g_variant_new("(ss)", "org.orvane.Hid1", property), nullptr,
                     "org.freedesktop.DBus.Properties");
    }
    // A method answering (b queued): its answer.
    bool Queued(const char* method, GVariant* params) {
        GVariant* reply = nullptr;
        EXPECT_LT(Timed(method, params, &reply), 50.0) << method;
        gboolean queued = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &queued);
            g_variant_unref(reply);
        }
        return queued != FALSE;
    }

    // 100 property reads and 20 method calls, each answered within 50 ms;
    // the worst round trip.
    double Hammer() {
        const char* properties[] = {
            "Slot",           "Plugged",      "FirmwareVersion", "UploadProgress",  "Activity",
            "CurrentProfile", "ProfileNames", "KeyboardAccess",  "PerAppSwitching", "Slot"};
        double worst = 0;
        for (int i = 0; i < 100; ++i) {
            const double ms = TimedRead(properties[i % 10]);
            EXPECT_LT(ms, 50.0) << properties[i % 10];
            worst = std::max(worst, ms);
        }
        for (int i = 0; i < 5; ++i) {
            const std::string title = "Busy " + std::to_string(i);
            const std::pair<const char*, GVariant*> calls[] = {
                {"RegisterWindow", g_variant_new("(s)", title.c_str())},
                {"Sync", g_variant_new("(ux)", 99u, gint64{0})}, // a code nobody acts on
                {"Post", g_variant_new("(utx)", 0x669u, guint64{0}, gint64{0})},
                {"UnregisterWindow", g_variant_new("(s)", title.c_str())}};
            for (const auto& [method, params] : calls) {
                const double ms = Timed(method, params);
                EXPECT_LT(ms, 50.0) << method;
                worst = std::max(worst, ms);
            }
        }
        return worst;
    }

    // The line numbers in the keyboard's log that hold `text`.
    std::vector<int> LogLineNumbers(const std::string& text) const {
        std::ifstream log(simLog);
        std::vector<int> out;
        int number = 0;
        for (std::string line; std::getline(log, line); ++number) {
            if (line.find(text) != std::string::npos)
                out.push_back(number);
        }
        return out;
    }
    // The reports written since line `from` of the log, as hex bytes.
    // The service on slot 1, whose macros make an upload last long enough
    // to queue requests behind it.
    void StartOnSlotOneWithMacros() {
        Start();
        GiveMacros(Environment(), 1, 2);
        CallOk("SelectSlot", g_variant_new("(y)", 1));
        ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "1"; }));
    }
    // An upload asked for and seen writing its macros.
    void BeginLongUpload() {
        Queued("Upload", g_variant_new("(b)", FALSE));
        ASSERT_TRUE(WaitFor([&] { return LogLines("macro-chunk") > 0; }, 10000));
    }
    std::vector<std::string> WritesFrom(int from) const {
        std::ifstream log(simLog);
        std::vector<std::string> out;
        int number = 0;
        for (std::string line; std::getline(log, line); ++number) {
            std::size_t bytes = line.find(" : ");
            if (number >= from && line.find(" write ") != std::string::npos &&
                bytes != std::string::npos) {
                std::string hex = line.substr(bytes + 3);
                while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' '))
                    hex.pop_back();
                out.push_back(hex);
            }
        }
        return out;
    }
    int LogLength() const { return LogLines(""); }
    // Waits until everything posted to the service before now is done: a
    // reload queued behind it says so when it is carried out. An upload
    // reads the profiles again too, but as it begins, while its activity
    // is still to be seen.
    void Settle() {
        signals.clear();
        CallOk("Reload", nullptr);
        ASSERT_TRUE(WaitFor(
            [&] {
                return std::any_of(signals.begin(), signals.end(),
                                   [](const Signal& s) { return s.member == "ProfileChanged"; }) &&
                       Property("Activity") == "'idle'";
            },
            60000));
        Pump(100);
    }
};

TEST_F(BusyService, AnswersAtOnceDuringAPlugIn) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    SimOk("Unplug", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "false"; }));
    signals.clear();
    SimOk("Plug", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'plugging'"; }, 5000));
    Hammer();
    EXPECT_TRUE(WaitFor([&] { return HasChange("Activity", "'plugging'"); }));
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
}

// A 111-macro upload keeps the keyboard busy for some five minutes: the bus
// answers throughout, a slot change asked meanwhile is queued, and SIGTERM
// ends the service within 2 s with no further report to the keyboard.
TEST_F(BusyService, AnswersAtOnceDuringALongUploadAndEndsWithin2sOnSigterm) {
    Start();
    GiveMacros(Environment(), 1, 111);
    CallOk("SelectSlot", g_variant_new("(y)", 1));
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "1"; }));
    EXPECT_FALSE(Queued("Upload", g_variant_new("(b)", TRUE)));
    ASSERT_TRUE(WaitFor([&] { return LogLines("macro-chunk") > 41; }, 10000));
    EXPECT_EQ(Property("Activity"), "'uploading'");

    Hammer();
    EXPECT_TRUE(Queued("SelectSlot", g_variant_new("(y)", 2)));
    EXPECT_EQ(Property("Slot"), "1");
    EXPECT_EQ(Property("Activity"), "'uploading'");
    EXPECT_TRUE(WaitFor([&] { return HasChange("UploadProgress", "20"); }));

    const int writesBefore = LogLines(" write ");
    const auto start = std::chrono::steady_clock::now();
    kill(service, SIGTERM);
    const int code = WaitForExit(5000);
    const double ms = Ms(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(code, 0);
    EXPECT_LT(ms, 2000.0);
    // A report under way when the signal came may still land; none after it.
    EXPECT_LE(LogLines(" write "), writesBefore + 1);
    EXPECT_EQ(LogLines("0A 03 02"), 0) << "the queued slot change reached the keyboard";
}

TEST_F(BusyService, ASlotChangeAskedDuringAnUploadLandsAfterIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnSlotOneWithMacros());
    ASSERT_NO_FATAL_FAILURE(BeginLongUpload());
    EXPECT_TRUE(Queued("SelectSlot", g_variant_new("(y)", 4)));
    EXPECT_TRUE(Queued("SwitchTemporarily", g_variant_new("(y)", 5)));
    EXPECT_EQ(Property("Slot"), "1");
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "5"; }, 60000));
    EXPECT_EQ(Property("Activity"), "'idle'");

    const std::vector<int> matrix = LogLineNumbers("key-matrix-chunk");
    const std::vector<int> four = LogLineNumbers(": 0A 03 04");
    const std::vector<int> five = LogLineNumbers(": 0A 03 05");
    ASSERT_FALSE(matrix.empty());
    ASSERT_EQ(four.size(), 1u);
    ASSERT_EQ(five.size(), 1u);
    EXPECT_LT(matrix.back(), four[0]);
    EXPECT_LT(four[0], five[0]);
    // The temporary switch goes back to the slot selected before it.
    EXPECT_FALSE(Queued("SwitchBack", nullptr));
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "4"; }));
}

// Requests that pile up behind an upload: identical ones coalesce into the
// one that waits, the newest slot selection takes the place of the older
// ones, and an upload asked for after a selection still writes that slot.
TEST_F(BusyService, IdenticalRequestsCoalesceAndTheNewestSlotSelectionWins) {
    ASSERT_NO_FATAL_FAILURE(StartOnSlotOneWithMacros());
    signals.clear();
    const int from = LogLength();
    ASSERT_NO_FATAL_FAILURE(BeginLongUpload());
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(Queued("Upload", g_variant_new("(b)", TRUE))) << i;
    for (int slot : {3, 4, 2})
        EXPECT_TRUE(Queued("SelectSlot", g_variant_new("(y)", slot)));
    EXPECT_TRUE(Queued("Upload", g_variant_new("(b)", TRUE)));
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(Queued("Upload", g_variant_new("(b)", TRUE))) << i;
    EXPECT_TRUE(Queued("SelectSlot", g_variant_new("(y)", 0)));
    EXPECT_TRUE(Queued("SelectSlot", g_variant_new("(y)", 5)));

    // Three uploads (the one under way, slot 1's with lighting, slot 2's),
    // then slot 5.
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "5" && Property("Activity") == "'idle'"; },
                        90000));
    const auto uploads = std::count_if(signals.begin(), signals.end(), [](const Signal& s) {
        return s.property == "Activity" && s.value == "'uploading'";
    });
    EXPECT_EQ(uploads, 3);
    std::vector<int> selected;
    for (const std::string& write : WritesFrom(from)) {
        if (write.rfind("0A 03 ", 0) == 0)
            selected.push_back(std::stoi(write.substr(6, 2), nullptr, 16));
    }
    // Each upload ends on its slot; the selections between them reach the
    // keyboard once, the newest of each run.
    std::vector<int> runs;
    for (int slot : selected) {
        if (runs.empty() || runs.back() != slot)
            runs.push_back(slot);
    }
    EXPECT_EQ(runs, (std::vector<int>{1, 2, 5}));
}

// Past the bound a request is refused with an error that says why; one
// identical to a request that waits is still taken, as it adds nothing.
TEST_F(BusyService, RequestsPastTheBoundAreRefused) {
    ASSERT_NO_FATAL_FAILURE(StartOnSlotOneWithMacros());
    ASSERT_NO_FATAL_FAILURE(BeginLongUpload());
    int taken = 0;
    std::string error;
    for (guint32 code = 100; code < 140; ++code) {
        // A code nobody acts on: each one is a request of its own.
        GVariant* reply = Call("Sync", g_variant_new("(ux)", code, gint64{0}), &error);
        if (reply == nullptr)
            break;
        g_variant_unref(reply);
        ++taken;
    }
    EXPECT_EQ(taken, 32);
    EXPECT_EQ(error, "org.orvane.Hid1.Error.Busy");
    EXPECT_EQ(Call("Upload", g_variant_new("(b)", TRUE), &error), nullptr);
    EXPECT_EQ(error, "org.orvane.Hid1.Error.Busy");
    GVariant* same = Call("Sync", g_variant_new("(ux)", 131u, gint64{0}), &error);
    EXPECT_NE(same, nullptr) << error;
    if (same != nullptr)
        g_variant_unref(same);
    EXPECT_EQ(Property("Activity"), "'uploading'");
    // Once those that wait are done, requests are taken again.
    ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'idle'"; }, 60000));
    Pump(200);
    EXPECT_FALSE(Queued("SelectSlot", g_variant_new("(y)", 2)));
}

TEST_F(BusyService, EachRequestLeavesItsStateAndTraffic) {
    Start();
    using api_cases::Request;
    for (const api_cases::Case& c : api_cases::kCases) {
        Settle();
        const int from = LogLength();
        switch (c.request) {
        case Request::SelectSlot:
            Queued("SelectSlot", g_variant_new("(y)", c.slot));
            break;
        case Request::SwitchTemporarily:
            Queued("SwitchTemporarily", g_variant_new("(y)", c.slot));
            break;
        case Request::SwitchBack:
            Queued("SwitchBack", nullptr);
            break;
        case Request::Upload:
            Queued("Upload", g_variant_new("(b)", FALSE));
            break;
        case Request::UploadLighting:
            Queued("Upload", g_variant_new("(b)", TRUE));
            break;
        case Request::UploadSlot:
            Queued("UploadSlot", g_variant_new("(y)", c.slot));
            break;
        case Request::Reload:
            Queued("Reload", nullptr);
            break;
        }
        Settle();
        EXPECT_EQ(Property("Slot"), std::to_string(c.slotAfter)) << c.name;
        EXPECT_EQ(Property("Activity"), "'idle'") << c.name;
        EXPECT_EQ(Property("UploadProgress"), "0") << c.name;
        const std::vector<std::string> writes = WritesFrom(from);
        EXPECT_EQ(static_cast<int>(writes.size()), c.writes) << c.name;
        EXPECT_EQ(api_cases::Fingerprint(writes), c.traffic)
            << c.name << ": " << std::hex << api_cases::Fingerprint(writes);
    }
}

} // namespace
} // namespace orv::linux_test
