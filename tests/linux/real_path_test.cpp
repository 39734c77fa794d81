// The real service, without --simulated-keyboard, on keyboards under
// umockdev: listed by udev, opened and driven through hidraw, its nodes
// coming and going by uevent, the keyboard answering through the same
// firmware model as the simulated keyboard.
#include "bus_support.h"
#include "emulated_keyboard.h"
#include "orvctl_support.h"
#include "replay.h"
#include "traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::linux_test {
namespace {

class RealPathTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        keyboards = std::make_unique<EmulatedKeyboards>();
        serviceLog = root + "/errors.txt";
    }
    void TearDown() override {
        BusTest::TearDown();
        keyboards.reset();
    }

    // The keyboard taken in since `fromMs`: queried for its firmware and
    // slot, the service idle, and no plug round for longer than the pause
    // between two (3 s).
    bool WaitTakenIn(int keyboard, double fromMs = 0, int timeoutMs = 40000) {
        return WaitTakenIn(keyboards->VendorNode(keyboard), fromMs, timeoutMs);
    }
    bool WaitTakenIn(const std::string& node, double fromMs = 0, int timeoutMs = 40000) {
        return WaitFor(
            [&] {
                const Traffic traffic = NodeTraffic(keyboards->EventsOf(node), fromMs);
                return !traffic.empty() && traffic.back().kind == "read" &&
                       keyboards->Now() - traffic.back().ms > 3500 &&
                       Property("Activity") == "'idle'";
            },
            timeoutMs);
    }
    // The plug rounds since `fromMs`: each asks the firmware's version once.
    std::size_t PlugRounds(int keyboard, double fromMs) {
        const Traffic traffic =
            NodeTraffic(keyboards->EventsOf(keyboards->VendorNode(keyboard)), fromMs);
        return static_cast<std::size_t>(
            std::count_if(traffic.begin(), traffic.end(), [](const TrafficReport& r) {
                return r.kind == "write" && r.hex.rfind("07 80", 0) == 0;
            }));
    }
    // As the configuration program asks for it: slot 2 selected, then uploaded
    // with its lighting; false when it was not seen to begin.
    void BeginUpload() {
        CallOk("Sync", g_variant_new("(ux)", 0u, static_cast<gint64>(2)));
        CallOk("Post",
               g_variant_new("(utx)", 0x650u, static_cast<guint64>(1), static_cast<gint64>(1)));
        ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'uploading'"; }, 10000));
    }
    void Upload() {
        ASSERT_NO_FATAL_FAILURE(BeginUpload());
        ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'idle'"; }, 120000));
    }
    // The service and the keyboard on `slot`, and the service idle.
    void OnSlot(int keyboard, int slot) {
        CallOk("SelectSlot", g_variant_new("(y)", static_cast<guchar>(slot)));
        ASSERT_TRUE(WaitFor(
            [&] {
                return keyboards->Firmware(keyboard).slot == slot &&
                       Property("Slot") == std::to_string(slot) && Property("Activity") == "'idle'";
            },
            10000));
        Pump(300);
    }
    void StopService() {
        kill(service, SIGTERM);
        ASSERT_EQ(WaitForExit(), 0);
    }
    // The orvctl status text.
    std::string Status() { return RunOrvctl({"status"}, Environment()).out; }

    // What the service said on standard error (its journal).
    std::string Errors() const {
        std::ifstream in(serviceLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Running() { return service != 0 && waitpid(service, nullptr, WNOHANG) == 0; }
    // The node's traffic, for a failure's message.
    std::string Dump(const std::string& node) const {
        std::string out;
        for (const NodeEvent& e : keyboards->EventsOf(node))
            out += std::to_string(static_cast<int>(e.ms)) + " " + KindName(e.kind) +
                   (e.failed ? " failed " : " ") + Hex(e.bytes).substr(0, 30) + "\n";
        return out;
    }
    // How many of the node's writes, reads and ioctls the service made.
    int Used(const std::string& node) const {
        int n = 0;
        for (const NodeEvent& event : keyboards->EventsOf(node))
            n += event.kind != NodeEvent::Open && event.kind != NodeEvent::Close ? 1 : 0;
        return n;
    }
    // When the node was first opened (or an open of it tried) after `fromMs`; 0 when not.
    double Opened(const std::string& node, double fromMs) const {
        for (const NodeEvent& event : keyboards->EventsOf(node)) {
            if (event.kind == NodeEvent::Open && event.ms >= fromMs)
                return event.ms;
        }
        return 0;
    }
    // How many times the node was opened (or an open of it tried).
    int Opens(const std::string& node) const {
        int n = 0;
        for (const NodeEvent& event : keyboards->EventsOf(node))
            n += event.kind == NodeEvent::Open ? 1 : 0;
        return n;
    }

    std::unique_ptr<EmulatedKeyboards> keyboards;
};

// The plug-in and an upload give the keyboard the very reports, with the
// very pauses, that the simulated keyboard logs for the same upload; only
// the keyboard's vendor node is ever opened.
TEST_F(RealPathTest, PlugInAndUploadAsOnTheSimulatedKeyboard) {
    // The simulated keyboard's traffic for the upload, from the same data folder.
    ASSERT_NO_FATAL_FAILURE(Start({"--simulated-keyboard"}));
    const Traffic simPlug = SimTraffic(simLog, 0);
    std::ifstream counted(simLog);
    int from = 0;
    for (std::string line; std::getline(counted, line);)
        ++from;
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic simUpload = SimTraffic(simLog, from);
    ASSERT_NO_FATAL_FAILURE(StopService());
    ASSERT_GT(simUpload.size(), 20u);

    const int keyboard = keyboards->PlugKeyboard();
    keyboards->PlugMouse();
    const double start = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitTakenIn(keyboard));
    EXPECT_EQ(Property("FirmwareVersion"), "'10'");
    const std::string vendor = keyboards->VendorNode(keyboard);
    const Traffic realPlug = NodeTraffic(keyboards->EventsOf(vendor), start);
    EXPECT_EQ(Differs(simPlug, realPlug), "");
    const double uploadFrom = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic realUpload = NodeTraffic(keyboards->EventsOf(vendor), uploadFrom);
    EXPECT_EQ(Differs(simUpload, realUpload), "");
    EXPECT_EQ(keyboards->Firmware(keyboard).slot, 2);

    for (const std::string& node : keyboards->AllNodes()) {
        if (node != vendor) {
            EXPECT_TRUE(keyboards->EventsOf(node).empty()) << node << " was used";
        }
    }
}

// The keyboard leaves and comes back by uevent, under new node names: at
// rest, and in the middle of an upload, which stops without a crash; the
// upload after its return is whole.
TEST_F(RealPathTest, RemovalAndReturnAtRestAndMidUpload) {
    int keyboard = keyboards->PlugKeyboard();
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitTakenIn(keyboard));
    // A plug-in runs one plug round for each of the keyboard's five
    // collections, whether it was there at the start or came by uevent.
    EXPECT_EQ(PlugRounds(keyboard, 0), 5u);
    // The first upload is whole: what the one after a cut must match. It
    // starts from the slot that one starts from, so that both select it
    // alike.
    ASSERT_NO_FATAL_FAILURE(OnSlot(keyboard, 0));
    double from = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic whole = NodeTraffic(keyboards->EventsOf(keyboards->VendorNode(keyboard)), from);
    ASSERT_GT(whole.size(), 20u);

    keyboards->Unplug(keyboard);
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "false"; }, 5000)) << Errors();
    keyboard = keyboards->Replug(keyboard);
    ASSERT_TRUE(WaitTakenIn(keyboard));
    EXPECT_EQ(PlugRounds(keyboard, 0), 5u);
    ASSERT_NO_FATAL_FAILURE(OnSlot(keyboard, 0));

    from = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(BeginUpload());
    const std::string cut = keyboards->VendorNode(keyboard);
    ASSERT_TRUE(WaitFor([&] { return NodeTraffic(keyboards->EventsOf(cut), from).size() > 5; }));
    keyboards->Unplug(keyboard);
    ASSERT_TRUE(WaitFor(
        [&] { return Property("Plugged") == "false" && Property("Activity") == "'idle'"; }, 10000));
    EXPECT_LT(NodeTraffic(keyboards->EventsOf(cut), from).size(), whole.size());
    EXPECT_TRUE(Running());

    // Back again, the keyboard gets the whole upload: the cut one left it
    // differing from the profile.
    keyboard = keyboards->Replug(keyboard);
    ASSERT_TRUE(WaitTakenIn(keyboard));
    ASSERT_NO_FATAL_FAILURE(OnSlot(keyboard, 0));
    from = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic again = NodeTraffic(keyboards->EventsOf(keyboards->VendorNode(keyboard)), from);
    EXPECT_EQ(Differs(whole, again), "");
    EXPECT_EQ(keyboards->Firmware(keyboard).slot, 2);
    EXPECT_TRUE(Running());
}

// A node the user may not open is listed, not opened, and said so in words
// on the bus and by orvctl; once access is granted it is opened within a
// second. As root (where modes do not stop open()) the service runs as
// nobody.
TEST_F(RealPathTest, NodeTheUserMayNotOpen) {
    const int keyboard = keyboards->PlugKeyboard();
    const std::string vendor = keyboards->VendorNode(keyboard);
    keyboards->SetNodeMode(vendor, 0);
    if (geteuid() == 0) {
        keyboards->OpenToAll();
        launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        ASSERT_EQ(std::system(("chown -R 65534:65534 " + root).c_str()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Start({}));
    const std::string why = "no access to " + vendor +
                            ": the udev rule is not installed or not applied; replug the "
                            "keyboard or run `sudo udevadm trigger`";
    ASSERT_TRUE(WaitFor([&] { return Property("KeyboardAccess") == "'" + why + "'"; }, 10000))
        << Property("KeyboardAccess");
    EXPECT_NE(Status().find(why), std::string::npos) << Status();
    EXPECT_NE(Errors().find(why), std::string::npos) << Errors();
    EXPECT_EQ(Used(vendor), 0);
    EXPECT_EQ(Property("Plugged"), "false");

    // Refused, the service tries again every half second; the first try
    // once access is granted opens the node.
    keyboards->SetNodeMode(vendor, 0666);
    const double granted = keyboards->Now();
    ASSERT_TRUE(WaitFor([&] { return Opened(vendor, granted) > 0; }, 5000));
    EXPECT_LT(Opened(vendor, granted) - granted, 1000);
    ASSERT_TRUE(WaitTakenIn(keyboard)) << Errors() << Dump(vendor);
    EXPECT_EQ(Property("KeyboardAccess"), "''");
}

// Two keyboards of the same ids: the one listed first is driven and kept
// while another comes; the other is named by orvctl status and taken in
// once the first leaves.
TEST_F(RealPathTest, TwoKeyboardsOfTheSameIds) {
    const int first = keyboards->PlugKeyboard({}, 5);
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitTakenIn(first));
    // Listed before the first from now on (its USB port sorts first).
    const int second = keyboards->PlugKeyboard({}, 1);
    const std::string other = keyboards->VendorNode(second);
    ASSERT_TRUE(WaitFor([&] { return Status().find(other) != std::string::npos; }, 5000))
        << Status();
    Pump(1500);
    EXPECT_EQ(Opens(other), 0);
    EXPECT_EQ(Used(other), 0);
    EXPECT_EQ(Property("Plugged"), "true");

    keyboards->Unplug(first);
    const double left = keyboards->Now();
    ASSERT_TRUE(WaitTakenIn(second, left)) << Status() << Errors();
    EXPECT_EQ(Status().find(other), std::string::npos) << Status();
    for (const std::string& node : keyboards->Nodes(second)) {
        if (node != other) {
            EXPECT_EQ(Opens(node), 0) << node;
        }
    }
}

// The udev rule's helper on each emulated node's sysfs descriptor: the
// vendor node tagged, the others not.
TEST_F(RealPathTest, RuleHelperTagsOnlyTheVendorNode) {
    const int keyboard = keyboards->PlugKeyboard();
    keyboards->PlugMouse();
    for (const std::string& node : keyboards->AllNodes()) {
        std::vector<std::string> argv{ORV_HIDRAW_ACCESS_PATH, keyboards->DescriptorFile(node)};
        auto argp = Pointers(argv);
        gchar* out = nullptr;
        gint status = 0;
        ASSERT_TRUE(g_spawn_sync(nullptr, argp.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                 &out, nullptr, &status, nullptr));
        const std::string printed = out;
        g_free(out);
        const bool tagged = printed.find("ORVANE_VENDOR_ONLY=1") != std::string::npos;
        EXPECT_EQ(tagged, node == keyboards->VendorNode(keyboard)) << node << ": " << printed;
    }
}

// A keyboard that misbehaves gets a clear line in the journal for each
// fault and leaves the service running: a malformed report descriptor, a
// descriptor only through HIDIOCGRDESC, a short input report, write() failing
// with EIO and ENODEV, a feature answer of another report's id.
TEST_F(RealPathTest, KeyboardFaultsAreToldAndSurvived) {
    Faults malformed;
    malformed.malformedDescriptor = true;
    const int broken = keyboards->PlugKeyboard(malformed, 9);
    Faults noSysfs;
    noSysfs.descriptorOnlyByIoctl = true;
    int keyboard = keyboards->PlugKeyboard(noSysfs, 1);
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitTakenIn(keyboard));
    EXPECT_EQ(Property("FirmwareVersion"), "'10'");
    const std::string vendor = keyboards->VendorNode(keyboard);
    int descriptorReads = 0;
    for (const NodeEvent& event : keyboards->EventsOf(vendor))
        descriptorReads += event.kind == NodeEvent::Descriptor ? 1 : 0;
    EXPECT_GT(descriptorReads, 0);
    const std::string cut = keyboards->VendorNode(broken);
    EXPECT_NE(Errors().find(cut + " (258a:0090): its report descriptor ("), std::string::npos)
        << Errors();
    EXPECT_EQ(Used(cut), 0);

    // The keyboard's slot key report (id 5), cut short. umockdev's node is
    // one stream where the kernel gives each open file a copy, so the report
    // reaches one of the five collections' readers: sent until it reaches
    // its own.
    EXPECT_TRUE(WaitFor(
        [&] {
            keyboards->SendInput(keyboard, {0x05, 0x01, 0x02});
            Pump(100);
            return Errors().find(vendor + ": an input report of 3 bytes") != std::string::npos;
        },
        10000))
        << Errors();

    const struct {
        int error;
        const char* said;
    } writeFaults[] = {{EIO, "writing a report failed: Input/output error"},
                       {ENODEV, "writing a report failed: No such device"}};
    int slot = 3;
    for (const auto& fault : writeFaults) {
        Faults failing;
        failing.descriptorOnlyByIoctl = true;
        failing.writeErrno = fault.error;
        failing.failWrites = 1;
        keyboards->SetFaults(keyboard, failing);
        CallOk("SelectSlot", g_variant_new("(y)", static_cast<guchar>(slot++)));
        EXPECT_TRUE(WaitFor([&] { return Errors().find(fault.said) != std::string::npos; }, 5000))
            << Errors();
        EXPECT_TRUE(Running());
    }
    // Whatever the service made of those, the keyboard answers again.
    keyboards->SetFaults(keyboard, noSysfs);
    Pump(1000);
    CallOk("SelectSlot", g_variant_new("(y)", static_cast<guchar>(1)));
    EXPECT_TRUE(WaitFor([&] { return keyboards->Firmware(keyboard).slot == 1; }, 10000));

    Faults wrongId = noSysfs;
    wrongId.wrongFeatureId = true;
    keyboards->SetFaults(keyboard, wrongId);
    keyboards->Unplug(keyboard);
    keyboard = keyboards->Replug(keyboard);
    EXPECT_TRUE(WaitFor(
        [&] {
            return Errors().find("feature report 07 asked for, 08 answered") != std::string::npos;
        },
        10000))
        << Errors();
    EXPECT_TRUE(Running());
}

// `orvane-hid --record` writes down the keyboard's devices and every report
// of a plug-in and an upload; the committed recording of the test keyboard,
// replayed through the real path, gets the very reports it recorded, and a
// recording that disagrees names the first report that differs.
TEST_F(RealPathTest, RecordingOfPlugInAndUploadReplays) {
    const int keyboard = keyboards->PlugKeyboard();
    const std::string made = root + "/made.rec";
    ASSERT_NO_FATAL_FAILURE(Start({"--record", made}));
    ASSERT_TRUE(WaitTakenIn(keyboard));
    ASSERT_NO_FATAL_FAILURE(Upload());
    ASSERT_NO_FATAL_FAILURE(StopService());
    const Recording fresh = ReadRecording(made);
    EXPECT_EQ(fresh.node, keyboards->VendorNode(keyboard));
    EXPECT_NE(fresh.description.find("H: report_descriptor="), std::string::npos);
    EXPECT_NE(fresh.description.find("E: HID_ID=0003:0000258A:00000090"), std::string::npos);
    EXPECT_EQ(Differs(SentIn(fresh), Sent(keyboards->EventsOf(fresh.node))), "");
    if (const char* keep = std::getenv("ORV_KEEP_RECORDING"))
        std::filesystem::copy_file(made, keep, std::filesystem::copy_options::overwrite_existing);

    // The committed one, on a testbed of its own (the last one's end unsets
    // UMOCKDEV_DIR: it goes first).
    keyboards.reset();
    keyboards = std::make_unique<EmulatedKeyboards>();
    const Recording recorded = ReadRecording(ORV_RECORDINGS "/test-keyboard.rec");
    ASSERT_FALSE(recorded.node.empty());
    PlayRecording(*keyboards, recorded);
    std::filesystem::remove_all(dataFolder);
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitTakenIn(recorded.node));
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic sent = Sent(keyboards->EventsOf(recorded.node));
    EXPECT_EQ(Differs(SentIn(recorded), sent), "");

    // One byte off, and one pause too long, in what was recorded.
    Traffic changed = SentIn(recorded);
    ASSERT_GT(changed.size(), 30u);
    changed[30].hex[1] = changed[30].hex[1] == '0' ? '1' : '0';
    EXPECT_EQ(Differs(changed, sent).rfind("report 31 (+", 0), 0u) << Differs(changed, sent);
    changed = SentIn(recorded);
    for (std::size_t i = 12; i < changed.size(); ++i)
        changed[i].ms += 500;
    EXPECT_EQ(Differs(changed, sent).rfind("report 13 (+", 0), 0u) << Differs(changed, sent);
}

} // namespace
} // namespace orv::linux_test
