// The report-descriptor reader: the top-level collections of real interface
// kinds with their report ids and lengths, the items that only shape others,
// malformed bytes refused without reading past them, and which nodes carry
// nothing but vendor reports (the only ones the udev rule opens).
#include "hid_descriptor_fixtures.h"
#include "hidlib/stacks/hidraw/hid_descriptor.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::linux_ {
namespace {

using fixtures::Bytes;

// One collection as the reader should list it: its usage page and usage, the report ids it uses in
// order, and its input, output and feature lengths, which the shaping cases show are counted in
// whole bytes.
struct Expected {
    std::uint16_t usagePage, usage;
    std::vector<std::uint8_t> ids;
    std::uint16_t input, output, feature;
};

// A descriptor with the collections expected from it, in order; bytes refers to a fixture instead
// of copying it, so the fixture must outlive the case.
struct Case {
    const char* name;
    const Bytes& bytes;
    bool usesIds;
    std::vector<Expected> collections;
};

// Wraps ParseHidDescriptor for a byte vector; the error text is optional, and the cut test leaves
// it out.
std::optional<HidDescriptorInfo> Parse(const Bytes& bytes, std::string* error = nullptr) {
    return ParseHidDescriptor(bytes.data(), bytes.size(), error);
}

TEST(HidDescriptor, ListsEachTopLevelCollectionWithItsReportIdsAndLengths) {
    const Case cases[] = {
        {"vendor interface with report ids",
         fixtures::kVendorWithIds,
         true,
         {{0xFF00, 1, {1}, 8, 0, 0},
          {0xFF00, 2, {7, 0x0A}, 8, 8, 264},
          {0xFF00, 3, {0x0B}, 8, 8, 0},
          {0xFF00, 4, {0x0C}, 0, 8, 0},
          {0xFF00, 5, {5}, 8, 0, 0}}},
        {"vendor interface without report ids",
         fixtures::kVendorWithoutIds,
         false,
         {{0xFFA0, 1, {}, 33, 33, 0}}},
        {"boot keyboard", fixtures::kBootKeyboard, false, {{0x01, 0x06, {}, 9, 2, 0}}},
        {"mouse and consumer keys",
         fixtures::kMouseAndConsumer,
         true,
         {{0x01, 0x02, {1}, 4, 0, 0}, {0x0C, 0x01, {2}, 3, 0, 0}}},
    };
    // SCOPED_TRACE names the case in each failure message; the size check below is an ASSERT so
    // the index loop never reads past either list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto info = Parse(c.bytes, &error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(info->usesReportIds, c.usesIds);
        ASSERT_EQ(info->collections.size(), c.collections.size());
        // Collections are compared by index, so the reader must list them in the descriptor's
        // order; the second vendor collection, for example, must hold ids 7 and 0x0A in that
        // order.
        for (std::size_t i = 0; i < c.collections.size(); ++i) {
            const HidTopCollection& got = info->collections[i];
            const Expected& want = c.collections[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(got.usagePage, want.usagePage);
            EXPECT_EQ(got.usage, want.usage);
            EXPECT_EQ(got.reportIds, want.ids);
            EXPECT_EQ(got.inputLength, want.input);
            EXPECT_EQ(got.outputLength, want.output);
            EXPECT_EQ(got.featureLength, want.feature);
        }
    }
}

// Each case must yield exactly one collection, and only its usage page, usage and input length are
// checked; the rounding case, for one, expects an input length of 2.
TEST(HidDescriptor, ItemsThatOnlyShapeOthers) {
    struct Shaping {
        const char* name;
        Bytes bytes;
        std::uint16_t usagePage, usage, input;
    };
    const Shaping cases[] = {
        {"a long item is skipped whole",
         {0x06, 0x00, 0xFF, 0xFE, 0x03, 0x10, 0xA1, 0xC0, 0x81, 0x09,
          0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02, 0xC0},
         0xFF00,
         1,
         5},
        {"pop brings back what push kept",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95,
          0x04, 0xA4, 0x75, 0x20, 0x95, 0x10, 0xB4, 0x81, 0x02, 0xC0},
         0xFF00,
         1,
         5},
        {"a four-byte usage carries its page",
         {0x05, 0x01, 0x0B, 0x02, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02,
          0xC0},
         0xFF00,
         2,
         3},
        {"a usage names only the next main item",
         {0x05, 0x01, 0x09, 0x06, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xA1, 0x01, 0x81, 0x02, 0xC0},
         0x01,
         0,
         2},
        {"report bits are rounded up to whole bytes",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0xC0},
         0x01,
         2,
         2},
    };
    // ASSERT on the parse stops this case before collections[0] is read from a refused descriptor.
    for (const Shaping& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto info = Parse(c.bytes, &error);
        ASSERT_TRUE(info) << error;
        ASSERT_EQ(info->collections.size(), 1u);
        EXPECT_EQ(info->collections[0].usagePage, c.usagePage);
        EXPECT_EQ(info->collections[0].usage, c.usage);
        EXPECT_EQ(info->collections[0].inputLength, c.input);
    }
}

// Each case must both fail and leave a non-empty error, so a refusal always tells why.
TEST(HidDescriptor, MalformedDescriptorsAreRefused) {
    struct Malformed {
        const char* name;
        Bytes bytes;
    };
    // 33 copies of one byte; the refusal means any push-depth limit the reader keeps is below 33.
    Bytes deepPush(33, 0xA4);
    const Malformed cases[] = {
        {"short item cut off", {0x06, 0x00}},
        {"four-byte item cut off", {0x0B, 0x01, 0x00}},
        {"long item cut off", {0xFE, 0x05, 0x10, 0x01, 0x02}},
        {"long item without its header", {0xFE, 0x05}},
        {"end of a collection never opened", {0xC0}},
        {"one end too many", {0xA1, 0x01, 0xC0, 0xC0}},
        {"collection left open", {0x09, 0x01, 0xA1, 0x01, 0xA1, 0x00, 0xC0}},
        {"pop without push", {0xB4}},
        {"push too deep", deepPush},
        {"report id 0", {0x85, 0x00}},
        {"report id above one byte", {0x86, 0x00, 0x01}},
        {"report too long to count",
         {0x09, 0x01, 0xA1, 0x01, 0x75, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
        {"largest size and count",
         {0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81,
          0x02, 0xC0}},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Parse(c.bytes, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Vendor-only is judged on parsed descriptors, so each case must also parse; an empty descriptor
// parses with no collection and is not vendor-only.
TEST(HidDescriptor, OnlyNodesOfVendorCollectionsAloneAreVendorOnly) {
    struct Access {
        const char* name;
        Bytes bytes;
        bool vendorOnly;
    };
    const Access cases[] = {
        {"the keyboard's vendor interface", fixtures::kVendorWithIds, true},
        {"a vendor interface without ids", fixtures::kVendorWithoutIds, true},
        {"the boot keyboard", fixtures::kBootKeyboard, false},
        {"mouse and consumer keys", fixtures::kMouseAndConsumer, false},
        {"keys and system control beside a vendor collection", fixtures::kKeyboardAndVendor, false},
        {"no collection at all", {}, false},
        {"a vendor collection and a report outside every collection",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04,
          0x81, 0x02, 0xC0, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00},
         false},
        {"a four-byte keyboard usage under a vendor page",
         {0x06, 0x00, 0xFF, 0x0B, 0x06, 0x00, 0x01, 0x00, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81,
          0x02, 0xC0},
         false},
        {"a four-byte vendor usage under the desktop page",
         {0x05, 0x01, 0x0B, 0x02, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02,
          0xC0},
         true},
        {"the highest vendor page", {0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0}, true},
        {"the page below the vendor pages",
         {0x06, 0xFF, 0xFE, 0x09, 0x01, 0xA1, 0x01, 0xC0},
         false},
    };
    for (const Access& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto info = Parse(c.bytes, &error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(IsVendorOnly(*info), c.vendorOnly);
    }
}

// A descriptor cut anywhere (as a short read would leave it) is refused or
// lists only the collections it holds whole.
TEST(HidDescriptor, EveryCutOfARealDescriptorIsRefusedOrWhole) {
    // whole is the full fixture's count, 5 as the first test expects; the full descriptor itself
    // is never among the cuts, since cut stops one short of its size.
    const Bytes& full = fixtures::kVendorWithIds;
    const std::size_t whole = Parse(full)->collections.size();
    // Cut 0 is the empty descriptor, which parses with no collection, and 0 < 5 holds; any shorter
    // prefix that parses must list fewer collections than the whole five.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        // The cast gives the iterator offset its signed difference type.
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto info = Parse(part);
        // A refused cut passes as it is; only a parsed one is checked.
        if (info) {
            EXPECT_LT(info->collections.size(), whole) << cut;
        }
    }
}

} // namespace
} // namespace orv::linux_
