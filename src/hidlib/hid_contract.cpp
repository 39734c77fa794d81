/*
 * Decides whether a filter selects a collection, and keeps each distinct notice record at one
 * fixed address. The records live in a mutex-guarded, process-wide store that is created on first
 * use and never freed.
 */
#include "hidlib/hid_contract.h"

#include <algorithm>
#include <tuple>

namespace orv {

bool HidFilterMatches(const HID_DEVICE_FILTER& filter, const HidCollectionIdentity& collection) {
    if (filter.dwVendorID != collection.vendorId || filter.dwProductID != collection.productId)
        return false;
    // A dwCount above the capacity is clamped, so entries past the array are never read; a count
    // of 0 matches nothing.
    const std::uint32_t count = std::min(filter.dwCount, kHidFilterCapacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (filter.Entries[i].dwUsage == collection.usage &&
            filter.Entries[i].dwUsagePage == collection.usagePage)
            return true;
    }
    return false;
}

bool CHidNoticeStore::Before::operator()(const HID_NOTIFY_RECORD& a,
                                         const HID_NOTIFY_RECORD& b) const {
    // Comparing all four fields makes records that are equal in every field equivalent, so a
    // repeated insert finds the existing element instead of adding one.
    return std::tie(a.dwStatus, a.dwDeviceID, a.dwUsage, a.dwUsagePage) <
           std::tie(b.dwStatus, b.dwDeviceID, b.dwUsage, b.dwUsagePage);
}

const HID_NOTIFY_RECORD* CHidNoticeStore::Notice(std::uint32_t status, std::uint32_t deviceId,
                                                 std::uint16_t usage, std::uint16_t usagePage) {
    // The usage goes into the upper 16 bits of dwUsage, so usage 3 is stored as 0x30000.
    const HID_NOTIFY_RECORD record{status, deviceId, static_cast<std::uint32_t>(usage) << 16,
                                   usagePage};
    std::lock_guard<std::mutex> guard(m_lock);
    return &*m_records.insert(record).first;
}

std::size_t CHidNoticeStore::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.size();
}

CHidNoticeStore& HidNotices() {
    static CHidNoticeStore& store = *new CHidNoticeStore;
    return store;
}

} // namespace orv
