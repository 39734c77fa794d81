/*
 * Walks a HID report descriptor item by item with one Parser that lives for a single call. Run
 * splits the bytes into short items, stepping over long ones, and Take sends each to the main,
 * global or local handler. Global state (usage page, report size, count and id) lasts across items
 * and is saved and restored by Push and Pop; a usage read from local items lasts only until the
 * next main item. Each outermost Collection starts an OpenTop that sums report bits per id and
 * kind, and its End Collection turns those sums into byte lengths. The first fault string ends the
 * walk with nullopt.
 */
#include "hidlib/stacks/hidraw/hid_descriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace orv::linux_ {

namespace {

// Bits 2 and 3 of an item's prefix byte; value 3 is reserved.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : std::uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC,
};

enum GlobalTag : std::uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

constexpr std::uint8_t kUsageTag = 0x0; // local
constexpr std::uint8_t kLongItem = 0xFE;
// Deep enough for any real descriptor, small enough that a hostile one
// cannot make the parser hold much.
constexpr std::size_t kMaxPushDepth = 32;
// A report's bytes, with byte 0, must fit the 16-bit lengths.
constexpr std::uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;

// Indexes the per-id bit sums; kKinds is the count and sizes the array.
enum Kind { kInputKind, kOutputKind, kFeatureKind, kKinds };

// The global state a Push saves; report id 0 means the reports carry no id.
struct Globals {
    std::uint16_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct Item {
    std::uint8_t type;
    std::uint8_t tag;
    std::uint32_t value;
    // 0, 1, 2 or 4.
    std::size_t size; // bytes of data
};

// The top-level collection being read: bits of each report, by report id.
struct OpenTop {
    HidTopCollection collection;
    // Being a std::map, it is walked in ascending id order, which is how Finish lists the ids.
    std::map<std::uint8_t, std::array<std::uint64_t, kKinds>> bits;
};

// Least significant byte first: bytes 01 FF give 0xFF01; size is at most 4.
std::uint32_t LittleEndian(const std::uint8_t* data, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return value;
}

// Rounds up to whole bytes and adds the id byte: 20 bits give 3 + 1 = 4. At the kMaxReportBits cap
// this is 0xFFFE + 1 = 0xFFFF, so the cast does not wrap; zero bits stay 0, meaning no report.
std::uint16_t ByteLength(std::uint64_t bits) {
    return bits == 0 ? 0 : static_cast<std::uint16_t>((bits + 7) / 8 + 1);
}

// Each kind's length is its longest report over the ids: input of 64 bits under id 1 and 8 bits
// under id 2 gives max(9, 2) = 9. Id 0 adds lengths but is not listed.
HidTopCollection Finish(OpenTop& top) {
    HidTopCollection out = top.collection;
    for (const auto& [id, bits] : top.bits) {
        if (id != 0)
            out.reportIds.push_back(id);
        out.inputLength = std::max(out.inputLength, ByteLength(bits[kInputKind]));
        out.outputLength = std::max(out.outputLength, ByteLength(bits[kOutputKind]));
        out.featureLength = std::max(out.featureLength, ByteLength(bits[kFeatureKind]));
    }
    return out;
}

std::optional<HidDescriptorInfo> Fail(const char* reason, std::string* error) {
    if (error != nullptr)
        *error = reason;
    return std::nullopt;
}

class Parser {
public:
    std::optional<HidDescriptorInfo> Run(const std::uint8_t* data, std::size_t size,
                                         std::string* error) {
        std::size_t at = 0;
        while (at < size) {
            if (data[at] == kLongItem) {
                // A long item carries no meaning here; only its length counts.
                if (size - at < 3)
                    return Fail("truncated long item", error);
                // A long item is its prefix, a data-size byte and a tag byte, then that many data
                // bytes.
                const std::size_t length = 3 + static_cast<std::size_t>(data[at + 1]);
                if (size - at < length)
                    return Fail("truncated long item", error);
                at += length;
                continue;
            }
            const std::uint8_t prefix = data[at];
            // Size code 3 means four bytes, so codes 0, 1, 2, 3 give 0, 1, 2, 4.
            const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
            // `at` is below `size` here, so the subtraction cannot wrap.
            if (size - at - 1 < dataSize)
                return Fail("truncated item", error);
            const Item item{static_cast<std::uint8_t>((prefix >> 2) & 3),
                            static_cast<std::uint8_t>(prefix >> 4),
                            LittleEndian(data + at + 1, dataSize), dataSize};
            at += 1 + dataSize;
            const char* fault = Take(item);
            if (fault != nullptr)
                return Fail(fault, error);
        }
        // Well-formed items are not enough: a collection still open at the end fails the whole
        // descriptor.
        if (m_depth != 0)
            return Fail("collection not closed", error);
        return m_info;
    }

private:
    const char* Take(const Item& item) {
        switch (item.type) {
        case kMain:
            return TakeMain(item);
        case kGlobal:
            return TakeGlobal(item);
        case kLocal:
            TakeLocal(item);
            return nullptr;
        default:
            return nullptr; // reserved type: skipped
        }
    }

    const char* TakeMain(const Item& item) {
        const char* fault = nullptr;
        switch (item.tag) {
        case kCollection:
            // Only an outermost collection starts a new OpenTop; nested ones just deepen, and
            // their reports count toward the top. A page from a four-byte usage wins over the
            // global page.
            if (m_depth++ == 0) {
                m_top = OpenTop{};
                m_top.collection.usagePage = m_usagePage.value_or(m_globals.usagePage);
                m_top.collection.usage = m_usage.value_or(0);
            }
            break;
        case kEndCollection:
            if (m_depth == 0) {
                fault = "end of a collection never opened";
                break;
            }
            // Falling back to depth 0 closes the top collection and appends its figures.
            if (--m_depth == 0)
                m_info.collections.push_back(Finish(m_top));
            break;
        case kInput:
            fault = Count(kInputKind);
            break;
        case kOutput:
            fault = Count(kOutputKind);
            break;
        case kFeature:
            fault = Count(kFeatureKind);
            break;
        default:
            break;
        }
        // Local items describe the main item they precede, and only that one.
        m_usage.reset();
        m_usagePage.reset();
        return fault;
    }

    const char* Count(Kind kind) {
        // Nothing is summed; the flag makes IsVendorOnly reject the node.
        if (m_depth == 0) {
            m_info.reportsOutsideCollections = true; // belongs to no collection
            return nullptr;
        }
        // A new id starts at zero through operator[]. Report size 8 with count 7 adds 56 bits; the
        // product of two 32-bit values fits 64 bits, and an earlier excess already failed, so the
        // sum cannot wrap.
        std::uint64_t& bits = m_top.bits[m_globals.reportId][kind];
        bits += static_cast<std::uint64_t>(m_globals.reportSize) * m_globals.reportCount;
        return bits > kMaxReportBits ? "report too long" : nullptr;
    }

    const char* TakeGlobal(const Item& item) {
        switch (item.tag) {
        case kUsagePage:
            m_globals.usagePage = static_cast<std::uint16_t>(item.value);
            break;
        case kReportSize:
            m_globals.reportSize = item.value;
            break;
        case kReportCount:
            m_globals.reportCount = item.value;
            break;
        case kReportId:
            // Id 0 is what reports without ids use, and more than 0xFF does not fit a byte.
            if (item.value == 0 || item.value > 0xFF)
                return "report id out of range";
            m_globals.reportId = static_cast<std::uint8_t>(item.value);
            // Once any id is seen the whole descriptor counts as numbered.
            m_info.usesReportIds = true;
            break;
        case kPush:
            if (m_stack.size() == kMaxPushDepth)
                return "push too deep";
            m_stack.push_back(m_globals);
            break;
        case kPop:
            if (m_stack.empty())
                return "pop without push";
            // Pop restores the report id and page too, not only size and count.
            m_globals = m_stack.back();
            m_stack.pop_back();
            break;
        default:
            break;
        }
        return nullptr;
    }

    void TakeLocal(const Item& item) {
        // The first usage names a collection; a four-byte usage carries its
        // own page in the high half.
        if (item.tag != kUsageTag || m_usage.has_value())
            return;
        // Only the first usage before a main item is kept; later ones are ignored until the main
        // item resets it.
        m_usage = static_cast<std::uint16_t>(item.value & 0xFFFF);
        if (item.size == 4)
            m_usagePage = static_cast<std::uint16_t>(item.value >> 16);
    }

    HidDescriptorInfo m_info;
    Globals m_globals;
    std::vector<Globals> m_stack;
    std::optional<std::uint16_t> m_usage;
    std::optional<std::uint16_t> m_usagePage;
    // Collection nesting; m_top is meaningful only while this is above 0.
    std::size_t m_depth = 0;
    OpenTop m_top;
};

} // namespace

std::optional<HidDescriptorInfo> ParseHidDescriptor(const std::uint8_t* data, std::size_t size,
                                                    std::string* error) {
    // A null pointer with size 0 is accepted and parses as a descriptor with no collections.
    if (data == nullptr && size != 0)
        return Fail("no bytes", error);
    // A fresh Parser per call, so no state carries from one descriptor to the next.
    return Parser().Run(data, size, error);
}

// False for a descriptor with no collections, with a report outside them, or with any collection
// on a standard page.
bool IsVendorOnly(const HidDescriptorInfo& info) {
    return !info.collections.empty() && !info.reportsOutsideCollections &&
           std::all_of(info.collections.begin(), info.collections.end(),
                       [](const HidTopCollection& c) { return IsVendorUsagePage(c.usagePage); });
}

} // namespace orv::linux_
