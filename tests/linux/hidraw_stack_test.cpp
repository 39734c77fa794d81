// The HID stack over hidraw nodes, on a fake udev whose nodes are socket
// pairs: what is listed and what the keyboard's filter finds there, reports
// routed to their collection by id, byte 0 on nodes without ids, reads that
// end on Cancel, a limit or removal, and the library's logic on top of it all
// seeing the keyboard arrive, answer, send and leave.
#include "device/reports.h"
#include "fake_hidraw_source.h"
#include "hid_descriptor_fixtures.h"
#include "hidlib/engine/hid_engine.h"
#include "hidlib/hid_contract.h"
#include "hidlib/stacks/hidraw/hidraw_stack.h"
#include "hidlib/stacks/hidraw/udev_hidraw_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace orv::linux_ {
namespace {

using Bytes = std::vector<std::uint8_t>;
using hid::CollectionInfo;
using hid::IHidHandle;
using hid::IoStatus;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Node paths are plain strings that key the fake source's nodes. The stack is given them joined to
// a collection as devnode + "#" + page:usage (see PathOf), so each node here needs its own
// devnode.
const std::string kBootNode = "/dev/hidraw0";
const std::string kMouseNode = "/dev/hidraw1";
const std::string kVendorNode = "/dev/hidraw2";
const std::string kOtherNode = "/dev/hidraw3";
const std::string kBrokenNode = "/dev/hidraw4";

// Builds a HidrawNode by aggregate initialisation, whose order is devnode, vendor id, product id,
// descriptor bytes.
HidrawNode Node(const std::string& devnode, std::uint16_t vendor, std::uint16_t product,
                const Bytes& descriptor) {
    return {devnode, vendor, product, descriptor};
}

// Used both by PlugEverything and to plug the vendor node back in after a removal, so the node
// that returns has the same ids and descriptor.
HidrawNode KeyboardVendorNode() {
    return Node(kVendorNode, kKeyboardVendorId, kKeyboardProductId, fixtures::kVendorWithIds);
}

// The keyboard's three interfaces, another maker's vendor device and a node
// whose descriptor is cut short.
void PlugEverything(FakeHidrawSource& source) {
    source.Add(Node(kBootNode, kKeyboardVendorId, kKeyboardProductId, fixtures::kBootKeyboard));
    source.Add(
        Node(kMouseNode, kKeyboardVendorId, kKeyboardProductId, fixtures::kMouseAndConsumer));
    source.Add(KeyboardVendorNode());
    // Another maker's ids: the keyboard's filter must leave this node out on ids alone. Its
    // descriptor has no report ids, which the byte-zero test relies on.
    source.Add(Node(kOtherNode, 0x1234, 0x5678, fixtures::kVendorWithoutIds));
    // The node whose descriptor is cut short. Enumeration is expected to list nothing for it, and
    // Open on it fails.
    source.Add(Node(kBrokenNode, kKeyboardVendorId, kKeyboardProductId, {0x09, 0x01, 0xA1, 0x01}));
}

// One filter entry per keyboard collection: consecutive usages from kKeyboardFirstUsage, all on
// kKeyboardUsagePage. A collection matches only if both its ids and its page:usage pair are in the
// filter.
HID_DEVICE_FILTER KeyboardFilter() {
    HID_DEVICE_FILTER filter{kKeyboardVendorId, kKeyboardProductId, kKeyboardCollections, {}};
    for (std::uint32_t i = 0; i < kKeyboardCollections; ++i)
        filter.Entries[i] = {kKeyboardFirstUsage + i, kKeyboardUsagePage};
    return filter;
}

// Widens byte by byte, which only holds for ASCII paths such as these. For example, kVendorNode
// with "ff00:0002" gives u"/dev/hidraw2#ff00:0002".
std::u16string PathOf(const std::string& devnode, const char* collection) {
    const std::string path = devnode + "#" + collection;
    return {path.begin(), path.end()};
}

// Polls every millisecond. The predicate is checked before the clock, so a condition met just at
// the limit still counts. Returns false only once the limit has passed with the predicate still
// false.
template <typename Predicate>
bool WaitFor(Predicate done, milliseconds limit = milliseconds(5000)) {
    const auto end = SteadyClock::now() + limit;
    while (!done()) {
        if (SteadyClock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// The source is declared before the stack, so it is built first and outlives the stack, which
// holds it. The post callback accepts every message and drops it, since these tests read no
// notices.
class HidrawStackTest : public ::testing::Test {
protected:
    FakeHidrawSource source;
    HidrawStack stack{source, [](WndHandle, MsgId, WParam, LParam) { return true; }};

    std::unique_ptr<IHidHandle> Open(const std::string& devnode, const char* collection) {
        return stack.Open(PathOf(devnode, collection));
    }

    // A read that gives up after a short while.
    static IoStatus ReadSoon(IHidHandle& handle, Bytes& report, std::size_t length = 64) {
        // Prefills with 0xEE so bytes that Read did not write can be told apart. Shrinking to
        // `got` afterwards leaves exactly the bytes returned.
        report.assign(length, 0xEE);
        std::size_t got = 0;
        // A 50 ms limit; the timeout check further down measures against it.
        const IoStatus status = handle.Read(report.data(), report.size(), got, 50);
        report.resize(got);
        return status;
    }
};

TEST_F(HidrawStackTest, ListsEveryCollectionAndTheKeyboardsFilterFindsItsFive) {
    PlugEverything(source);
    // The tests in this group enumerate before opening, and the paths they open are among those
    // listed here.
    const std::vector<CollectionInfo> listed = stack.Enumerate();
    // 1 boot keyboard, 2 on the mouse node, 5 vendor ones, 1 of the other
    // maker; the broken node shows nothing.
    ASSERT_EQ(listed.size(), 9u);

    const HID_DEVICE_FILTER filter = KeyboardFilter();
    std::set<std::u16string> matched;
    for (const CollectionInfo& info : listed) {
        // The filter is checked on the four fields alone: vendor, product, usage page and usage.
        if (HidFilterMatches(filter, {info.vendorId, info.productId, info.usagePage, info.usage}))
            matched.insert(info.path);
    }
    const std::set<std::u16string> keyboards = {
        PathOf(kVendorNode, "ff00:0001"), PathOf(kVendorNode, "ff00:0002"),
        PathOf(kVendorNode, "ff00:0003"), PathOf(kVendorNode, "ff00:0004"),
        PathOf(kVendorNode, "ff00:0005")};
    // The boot and mouse nodes drop out on usage page, the other maker's node on ids, and the
    // broken node lists nothing at all.
    EXPECT_EQ(matched, keyboards);

    const auto commands = std::find_if(listed.begin(), listed.end(), [](const CollectionInfo& c) {
        return c.path == PathOf(kVendorNode, "ff00:0002");
    });
    ASSERT_NE(commands, listed.end());
    EXPECT_EQ(commands->inputLength, 8);
    EXPECT_EQ(commands->outputLength, 8);
    // 264 is also the buffer size the feature test passes.
    EXPECT_EQ(commands->featureLength, 264);
}

// Two collections with the same usages on one node are still two paths.
TEST_F(HidrawStackTest, CollectionsAlikeOnOneNodeHaveTheirOwnPaths) {
    const Bytes one = {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0};
    Bytes twice = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    twice.insert(twice.end(), one.begin(), one.end());
    twice.insert(twice.end(), {0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x81, 0x02, 0xC0});
    source.Add(Node(kVendorNode, kKeyboardVendorId, kKeyboardProductId, twice));
    const std::vector<CollectionInfo> listed = stack.Enumerate();
    // The two collections share page and usage: the first keeps the plain path, and the second
    // gets a ".2" suffix, which Open accepts.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, PathOf(kVendorNode, "ff00:0001"));
    EXPECT_EQ(listed[1].path, PathOf(kVendorNode, "ff00:0001.2"));
    EXPECT_NE(Open(kVendorNode, "ff00:0001.2"), nullptr);
}

TEST_F(HidrawStackTest, InputReportsReachOnlyTheCollectionOfTheirId) {
    PlugEverything(source);
    stack.Enumerate();
    auto commands = Open(kVendorNode, "ff00:0002"); // ids 7 and 0x0A
    auto matrix = Open(kVendorNode, "ff00:0003");   // id 0x0B
    ASSERT_TRUE(commands && matrix);

    source.Send(kVendorNode, {0x0B, 1, 2, 3, 4, 5, 6, 7});
    // The matrix and commands reads below each end in a timeout after their one report, which
    // shows this report reached neither collection.
    source.Send(kVendorNode, {0x33, 9, 9}); // an id of no collection: nobody's
    source.Send(kVendorNode, {0x07, 0x80, 1, 2, 0, 0, 0, 0});

    Bytes report;
    ASSERT_EQ(ReadSoon(*matrix, report), IoStatus::Done);
    EXPECT_EQ(report, (Bytes{0x0B, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ReadSoon(*matrix, report), IoStatus::TimedOut);

    ASSERT_EQ(ReadSoon(*commands, report), IoStatus::Done);
    EXPECT_EQ(report, (Bytes{0x07, 0x80, 1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(ReadSoon(*commands, report), IoStatus::TimedOut);

    // Cut to the reader's length.
    source.Send(kVendorNode, {0x0B, 1, 2, 3, 4, 5, 6, 7});
    // A reader's buffer shorter than the report gets the first three bytes and Done, not an error.
    ASSERT_EQ(ReadSoon(*matrix, report, 3), IoStatus::Done);
    EXPECT_EQ(report, (Bytes{0x0B, 1, 2}));
}

TEST_F(HidrawStackTest, ANodeWithoutIdsHasByteZeroAddedOnInputAndKeptOnOutput) {
    PlugEverything(source);
    stack.Enumerate();
    auto other = Open(kOtherNode, "ffa0:0001");
    ASSERT_TRUE(other);

    source.Send(kOtherNode, {0x11, 0x22, 0x33});
    Bytes report;
    ASSERT_EQ(ReadSoon(*other, report), IoStatus::Done);
    // On a node without ids, a 0 is put in front of each input report, so a three-byte report
    // arrives as four bytes.
    EXPECT_EQ(report, (Bytes{0x00, 0x11, 0x22, 0x33}));

    // The kernel drops the leading 0 of such a node itself.
    const Bytes out = {0x00, 0xA1, 0xA2};
    ASSERT_EQ(other->Write(out.data(), out.size(), 300), IoStatus::Done);
    // The fake records writes unchanged, so this shows the stack passed the leading 0 through
    // rather than removing it.
    EXPECT_EQ(source.Written(kOtherNode), std::vector<Bytes>{out});
}

TEST_F(HidrawStackTest, ReadsEndOnCancelOnTheirLimitAndWhenTheNodeGoes) {
    PlugEverything(source);
    stack.Enumerate();
    auto commands = Open(kVendorNode, "ff00:0002");
    auto matrix = Open(kVendorNode, "ff00:0003");
    ASSERT_TRUE(commands && matrix);

    // A reader waiting without limit is woken by Cancel, and stays cancelled.
    auto blocked = std::async(std::launch::async, [&] {
        Bytes buffer(8);
        std::size_t got = 0;
        return commands->Read(buffer.data(), buffer.size(), got, hid::kNoTimeLimit);
    });
    // The read is still pending after 50 ms, which shows it blocks before Cancel is called.
    EXPECT_EQ(blocked.wait_for(milliseconds(50)), std::future_status::timeout);
    commands->Cancel();
    ASSERT_EQ(blocked.wait_for(milliseconds(2000)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), IoStatus::Cancelled);
    Bytes report;
    // Cancel stays in force: later reads and writes on the same handle return Cancelled at once.
    EXPECT_EQ(ReadSoon(*commands, report), IoStatus::Cancelled);
    const Bytes query = {0x07, 0x80, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(commands->Write(query.data(), query.size(), 300), IoStatus::Cancelled);

    // The limit.
    const auto start = SteadyClock::now();
    EXPECT_EQ(ReadSoon(*matrix, report), IoStatus::TimedOut);
    // Leaves 5 ms of slack below the 50 ms limit set in ReadSoon.
    EXPECT_GE(SteadyClock::now() - start, milliseconds(45));

    // Removal ends a waiting read, and every transfer after it fails.
    auto waiting = std::async(std::launch::async, [&] {
        Bytes buffer(8);
        std::size_t got = 0;
        return matrix->Read(buffer.data(), buffer.size(), got, hid::kNoTimeLimit);
    });
    EXPECT_EQ(waiting.wait_for(milliseconds(50)), std::future_status::timeout);
    // Removing the node ends the blocked read with NotConnected. After that, writes fail, and Open
    // refuses the path even though it was listed.
    source.Remove(kVendorNode);
    ASSERT_EQ(waiting.wait_for(milliseconds(2000)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), IoStatus::NotConnected);
    EXPECT_NE(matrix->Write(query.data(), query.size(), 300), IoStatus::Done);
    EXPECT_EQ(stack.Open(PathOf(kVendorNode, "ff00:0003")), nullptr);
}

// A device that takes no more reports holds a write up for no longer than its
// limit, and one still waiting ends when the handle closes.
TEST_F(HidrawStackTest, AWriteTheNodeDoesNotTakeEndsWithItsLimit) {
    PlugEverything(source);
    stack.Enumerate();
    auto commands = Open(kVendorNode, "ff00:0002");
    ASSERT_TRUE(commands);
    const Bytes report = {0x0A, 0x03, 1, 0, 0, 0, 0, 0};
    int written = 0;
    IoStatus status = IoStatus::Done;
    // Writes until the fake stops taking reports. The cap of 100000 ends the loop if it never
    // does, and the assert below then fails and prints the count.
    while (status == IoStatus::Done && written < 100000) {
        status = commands->Write(report.data(), report.size(), 20);
        written += status == IoStatus::Done ? 1 : 0;
    }
    ASSERT_EQ(status, IoStatus::TimedOut) << written << " reports went";
    const auto start = SteadyClock::now();
    EXPECT_EQ(commands->Write(report.data(), report.size(), 20), IoStatus::TimedOut);
    EXPECT_LT(SteadyClock::now() - start, milliseconds(500));
    // Closing the handle must end any write still pending. Only the writes that returned Done are
    // in the fake's record, so timed-out ones were not delivered.
    commands.reset();
    EXPECT_EQ(source.Written(kVendorNode).size(), static_cast<std::size_t>(written));
}

// A file that is no hidraw node has no feature reports: the calls say so
// rather than handing back the buffer untouched as a report.
TEST_F(HidrawStackTest, FeatureCallsThatTheFileRefusesFail) {
    PlugEverything(source);
    stack.Enumerate();
    auto commands = Open(kVendorNode, "ff00:0002");
    ASSERT_TRUE(commands);
    Bytes feature(264, 0);
    feature[0] = 0x07;
    // The buffer is sized to the feature length listed for this collection, with report id 7
    // first. A zero length must also give Failed.
    EXPECT_EQ(commands->GetFeature(feature.data(), feature.size()), IoStatus::Failed);
    EXPECT_EQ(commands->SetFeature(feature.data(), feature.size()), IoStatus::Failed);
    EXPECT_EQ(commands->GetFeature(feature.data(), 0), IoStatus::Failed);
}

TEST_F(HidrawStackTest, OpenFailsForUnknownPathsAndRefusedNodes) {
    PlugEverything(source);
    stack.Enumerate();
    // A bare devnode without "#collection" is no listed path.
    EXPECT_EQ(stack.Open(u"/dev/hidraw2"), nullptr);
    EXPECT_EQ(Open(kVendorNode, "ff00:0009"), nullptr);
    EXPECT_EQ(Open(kBrokenNode, "ff00:0001"), nullptr);
    // The refusal is not remembered: once RefuseOpens(false) is set, the same path opens.
    source.RefuseOpens(true);
    EXPECT_EQ(Open(kVendorNode, "ff00:0001"), nullptr);
    source.RefuseOpens(false);
    EXPECT_NE(Open(kVendorNode, "ff00:0001"), nullptr);
}

// A node the user may not open is told of once, with the reason: a mixed
// node names its other collections (the rule leaves it closed on purpose),
// a vendor-only one points at the rule; the reason goes when the node opens
// or leaves.
TEST_F(HidrawStackTest, ARefusedNodeIsToldOnceWithWhy) {
    source.Add(
        Node(kMouseNode, kKeyboardVendorId, kKeyboardProductId, fixtures::kKeyboardAndVendor));
    source.Add(KeyboardVendorNode());
    stack.Enumerate();
    source.RefuseOpens(true);
    testing::internal::CaptureStderr();
    // Three rounds over two nodes, with two collections on the vendor node. The journal still gets
    // two lines, one per node, not one per attempt or per collection.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(Open(kMouseNode, "ff00:0002"), nullptr);
        EXPECT_EQ(Open(kVendorNode, "ff00:0001"), nullptr);
        EXPECT_EQ(Open(kVendorNode, "ff00:0002"), nullptr);
    }
    const std::string journal = testing::internal::GetCapturedStderr();
    const std::string mixed = kMouseNode + ": permission denied: it carries the keyboard's input "
                                           "too (collections 0001:0006 0001:0080)";
    const std::string vendor = "no access to " + kVendorNode +
                               ": the udev rule is not installed or not applied; replug the "
                               "keyboard or run `sudo udevadm trigger`";
    const std::string problem = stack.AccessProblem();
    EXPECT_NE(problem.find(mixed), std::string::npos) << problem;
    EXPECT_NE(problem.find(vendor), std::string::npos) << problem;
    EXPECT_NE(problem.find("README"), std::string::npos) << problem;
    // Exactly two lines reach standard error: one per refused node.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
    EXPECT_NE(journal.find("orvane-hid: keyboard found but not accessible: " + mixed),
              std::string::npos)
        << journal;

    source.RefuseOpens(false);
    EXPECT_NE(Open(kVendorNode, "ff00:0001"), nullptr);
    // A successful open removes that node's reason. Removing the mixed node and enumerating again
    // then leaves no reason at all.
    EXPECT_EQ(stack.AccessProblem().find(kVendorNode), std::string::npos);
    source.Remove(kMouseNode);
    stack.Enumerate();
    EXPECT_EQ(stack.AccessProblem(), "");
    // Gone and back, it is told again.
    source.Add(
        Node(kMouseNode, kKeyboardVendorId, kKeyboardProductId, fixtures::kKeyboardAndVendor));
    source.RefuseOpens(true);
    // A node that left and came back is told of again, so the set of nodes already told forgets
    // nodes that go away.
    stack.Enumerate();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open(kMouseNode, "ff00:0002"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(mixed), std::string::npos);
}

// The system's own source: what it lists is whole, and watching starts and
// stops at once (a stop that hung would hang every close of the library).
TEST(UdevHidrawSource, ListsWholeNodesAndStopsWatchingAtOnce) {
    // Uses the system's udev. On a machine with no hidraw nodes the loop checks nothing, and only
    // the watch and open checks below apply.
    auto source = MakeUdevHidrawSource();
    for (const HidrawNode& node : source->Nodes()) {
        EXPECT_FALSE(node.devnode.empty());
        EXPECT_FALSE(node.descriptor.empty()) << node.devnode;
    }
    std::atomic<int> changes{0};
    const auto start = SteadyClock::now();
    source->Watch([&] { ++changes; });
    source->Watch([&] { ++changes; });
    // An empty function stops watching. Two starts and a stop must together take under a second.
    source->Watch({});
    EXPECT_LT(SteadyClock::now() - start, milliseconds(1000));
    EXPECT_EQ(source->OpenNode("/nonexistent/hidraw0"), -1);
}

// ------------------------------------------------------------ with the engine

constexpr WndHandle kNotifyWnd = 0x4321;
constexpr MsgId kNotifyMsg = 0x502;

struct Inputs {
    std::mutex lock;
    std::vector<std::pair<std::uint32_t, Bytes>> reports;
};
// Record is a plain function pointer with no context, so it reaches the fixture's Inputs through
// this global. The fixture sets it in its constructor and clears it only after engine.Close.
Inputs* g_inputs = nullptr;

// Reports are added under the lock, and the test reads them under the same lock while polling
// InputCount.
void ORV_HID_CALL Record(std::uint32_t deviceId, const std::uint8_t* report, std::uint32_t length) {
    std::lock_guard<std::mutex> guard(g_inputs->lock);
    g_inputs->reports.emplace_back(deviceId, Bytes(report, report + length));
}

class HidrawEngineTest : public ::testing::Test {
protected:
    HidrawEngineTest() { g_inputs = &inputs; }
    ~HidrawEngineTest() override {
        engine.Close(0);
        g_inputs = nullptr;
    }

    // Filter and callback are set before Open. The tests expect Open to return 0 with nothing
    // plugged and 1 once the keyboard is present.
    std::int32_t Open() {
        const HID_DEVICE_FILTER filter = KeyboardFilter();
        engine.SetFilter(&filter, 0);
        engine.SetCallback(Record, 0);
        return engine.Open(kNotifyWnd, kNotifyMsg, 0);
    }

    // Returns a copy, taken under the lock, so callers can iterate while the stack posts more
    // notices.
    std::vector<HID_NOTIFY_RECORD> Notices() {
        std::lock_guard<std::mutex> guard(m_postLock);
        return m_notices;
    }

    int Count(std::uint32_t status) {
        int n = 0;
        for (const HID_NOTIFY_RECORD& r : Notices())
            n += r.dwStatus == status ? 1 : 0;
        return n;
    }

    // The usage sits in the high 16 bits of dwUsage. The last matching arrival wins, so after a
    // replug this gives the newest id. Returns 0 if no such arrival exists.
    std::uint32_t IdOf(std::uint16_t usage) {
        std::uint32_t id = 0;
        for (const HID_NOTIFY_RECORD& r : Notices()) {
            if (r.dwStatus == kHidStatusArrived && (r.dwUsage >> 16) == usage)
                id = r.dwDeviceID;
        }
        return id;
    }

    std::size_t InputCount() {
        std::lock_guard<std::mutex> guard(inputs.lock);
        return inputs.reports.size();
    }

    FakeHidrawSource source;
    // The notify callback checks that the window, message and a wParam of 1 match, then copies the
    // record at lParam into the list while holding the lock.
    HidrawStack stack{source, [this](WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
                          std::lock_guard<std::mutex> guard(m_postLock);
                          EXPECT_EQ(wnd, kNotifyWnd);
                          EXPECT_EQ(msg, kNotifyMsg);
                          EXPECT_EQ(wParam, 1u);
                          m_notices.push_back(*reinterpret_cast<const HID_NOTIFY_RECORD*>(lParam));
                          return true;
                      }};
    hid::HidEngine engine{stack, IsKeyboardQuery};
    Inputs inputs;

private:
    std::mutex m_postLock;
    std::vector<HID_NOTIFY_RECORD> m_notices;
};

TEST_F(HidrawEngineTest, PluggingAndPullingTheKeyboardReachTheNotices) {
    EXPECT_EQ(Open(), 0); // nothing plugged in yet
    PlugEverything(source);
    // One arrival per matched collection, and five collections pass the filter.
    ASSERT_TRUE(WaitFor([&] { return Count(kHidStatusArrived) == 5; }));
    std::set<std::uint32_t> usages;
    for (const HID_NOTIFY_RECORD& r : Notices()) {
        EXPECT_EQ(r.dwUsagePage, kKeyboardUsagePage);
        usages.insert(r.dwUsage >> 16);
    }
    EXPECT_EQ(usages, (std::set<std::uint32_t>{1, 2, 3, 4, 5}));
    // Each opened collection holds a file of its own on the node.
    EXPECT_EQ(source.OpenFiles(kVendorNode), 5u); // one file per collection

    source.Remove(kVendorNode);
    ASSERT_TRUE(WaitFor([&] { return Count(kHidStatusRemoved) == 5; }));

    source.Add(KeyboardVendorNode());
    // The count is cumulative: five earlier arrivals plus five after the node is plugged in again.
    ASSERT_TRUE(WaitFor([&] { return Count(kHidStatusArrived) == 10; }));
    // Another node coming or going leaves the keyboard alone.
    source.Remove(kMouseNode);
    std::this_thread::sleep_for(milliseconds(50));
    // After 50 ms the removal count is still the five from the vendor node, so pulling the mouse
    // node reported nothing.
    EXPECT_EQ(Count(kHidStatusRemoved), 5);
}

TEST_F(HidrawEngineTest, TheKeyboardAnswersItsQueryAndItsOwnReportsReachTheCallback) {
    PlugEverything(source);
    ASSERT_EQ(Open(), 1);
    // With the keyboard already plugged, the arrivals are posted by the time Open returns, so no
    // WaitFor is needed here.
    ASSERT_EQ(Count(kHidStatusArrived), 5);
    const std::uint32_t commands = IdOf(kUsageCommands);

    std::uint8_t query[kCommandReportSize] = {kGroupSettings, kCmdFirmwareQuery};
    ASSERT_EQ(engine.Write(commands, query, sizeof query, 0), 1);
    // The query reaches the node byte for byte: its full kCommandReportSize, with the unused tail
    // zeroed.
    EXPECT_EQ(source.Written(kVendorNode), std::vector<Bytes>{Bytes(query, query + sizeof query)});
    source.Send(kVendorNode, {kGroupSettings, kCmdFirmwareQuery, 1, 2, 0, 0, 0, 0});
    std::uint8_t reply[kCommandReportSize] = {};
    ASSERT_EQ(engine.Read(commands, reply, sizeof reply, 0), 1);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{kGroupSettings, kCmdFirmwareQuery, 1, 2}));

    source.Send(kVendorNode, {0x05, 0x10, 0x20, 0, 0, 0, 0, 0});
    ASSERT_TRUE(WaitFor([&] { return InputCount() == 1; }));
    std::lock_guard<std::mutex> guard(inputs.lock);
    // A report starting 0x05 goes to the callback under the id of the collection with usage 5.
    EXPECT_EQ(inputs.reports[0].first, IdOf(5));
    EXPECT_EQ(inputs.reports[0].second, (Bytes{0x05, 0x10, 0x20, 0, 0, 0, 0, 0}));
}

} // namespace
} // namespace orv::linux_
