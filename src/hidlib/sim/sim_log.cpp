/*
 * Turns one SimEvent into its single log line: time and kind name first, then the fields that kind
 * carries, appended to one string. Small helpers write fixed-width uppercase hex, the device id
 * and usage pair, a known report's name and the raw bytes. FormatSimEvent is the one function
 * outside the anonymous namespace, and the helpers keep no state between calls.
 */
#include "hidlib/sim/sim_log.h"

#include "device/reports.h"

#include <cstdio>
#include <cstring>

namespace orv::sim {

namespace {

// Uppercase hex, zero-padded to at least `width` digits; a wider value is not cut, so 0x12345 with
// width 4 prints as 12345. Sixteen bytes hold the eight digits of any 32-bit value.
void AppendHex(std::string& out, std::uint32_t value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", width, static_cast<unsigned>(value));
    out += buf;
}

// Each byte as two hex digits after a space, behind a " :" marker, so {0x07, 0x80} gives " : 07
// 80"; an empty vector leaves only " :".
void AppendBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
    out += " :";
    for (std::uint8_t b : bytes) {
        out += ' ';
        AppendHex(out, b, 2);
    }
}

// Device id as four hex digits and usage in decimal, the prefix shared by the arrive, remove,
// write, read and input lines.
void AppendCollection(std::string& out, const SimEvent& e) {
    out += " id=";
    AppendHex(out, e.deviceId, 4);
    out += " usage=" + std::to_string(e.usage);
}

// The name of the output report written, or answered by a read, when the
// bytes are one the keyboard knows.
void AppendReportName(std::string& out, const SimEvent& e) {
    if (e.kind == SimEventKind::Input)
        return;
    // The lookup gets the whole byte vector; when it finds nothing the line simply has no report
    // field.
    if (const KeyboardReport* report = FindKeyboardReport(e.bytes.data(), e.bytes.size()))
        out += std::string(" report=") + report->name;
}

const char* KindName(SimEventKind kind) {
    switch (kind) {
    case SimEventKind::Filter:
        return "filter";
    case SimEventKind::Callback:
        return "callback";
    case SimEventKind::Open:
        return "open";
    case SimEventKind::Close:
        return "close";
    case SimEventKind::Arrive:
        return "arrive";
    case SimEventKind::Remove:
        return "remove";
    case SimEventKind::Write:
        return "write";
    case SimEventKind::Read:
        return "read";
    case SimEventKind::Input:
        return "input";
    case SimEventKind::Plug:
        return "plug";
    case SimEventKind::Unplug:
        return "unplug";
    case SimEventKind::Slot:
        return "slot";
    }
    // Only a value outside the named enumerators gets here, and it prints as "?".
    return "?";
}

} // namespace

std::string FormatSimEvent(const SimEvent& e) {
    std::string out = std::to_string(e.time) + ' ' + KindName(e.kind);
    switch (e.kind) {
    case SimEventKind::Filter: {
        // Any size but exactly the filter record's, including the empty vector logged for a null
        // filter, prints as "none" instead of being reinterpreted.
        if (e.bytes.size() != sizeof(HID_DEVICE_FILTER)) {
            out += " none";
            break;
        }
        HID_DEVICE_FILTER f;
        // Copied into a local record, since the vector's bytes need not be aligned for the struct.
        std::memcpy(&f, e.bytes.data(), sizeof f);
        out += " vid=";
        AppendHex(out, f.dwVendorID, 4);
        out += " pid=";
        AppendHex(out, f.dwProductID, 4);
        out += " count=" + std::to_string(f.dwCount);
        // The count is printed as recorded, but entries are listed only up to kHidFilterCapacity,
        // so a count of 1000 still shows no more entries than the record holds; each is
        // usage:page.
        for (std::uint32_t i = 0; i < f.dwCount && i < kHidFilterCapacity; ++i) {
            out += ' ' + std::to_string(f.Entries[i].dwUsage) + ':';
            AppendHex(out, f.Entries[i].dwUsagePage, 4);
        }
        break;
    }
    case SimEventKind::Callback:
        // Any nonzero result counts as a callback set.
        out += e.result != 0 ? " set" : " none";
        break;
    case SimEventKind::Open:
        out += " wnd=";
        AppendHex(out, static_cast<std::uint32_t>(e.wnd), 8);
        out += " msg=";
        AppendHex(out, e.msg, 4);
        out += " result=" + std::to_string(e.result);
        break;
    case SimEventKind::Arrive:
    case SimEventKind::Remove:
        AppendCollection(out, e);
        out += " page=";
        AppendHex(out, e.page, 4);
        break;
    case SimEventKind::Write:
    case SimEventKind::Read:
    case SimEventKind::Input:
        AppendCollection(out, e);
        out += " len=" + std::to_string(e.length);
        out += " result=" + std::to_string(e.result);
        // The report name comes before the bytes, so a line reads as counts, name, then data.
        AppendReportName(out, e);
        AppendBytes(out, e.bytes);
        break;
    case SimEventKind::Slot:
        out += ' ' + std::to_string(e.result);
        break;
    case SimEventKind::Close:
    case SimEventKind::Plug:
    case SimEventKind::Unplug:
        // These kinds carry only time and kind.
        break;
    }
    return out;
}

} // namespace orv::sim
