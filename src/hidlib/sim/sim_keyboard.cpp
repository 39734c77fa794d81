/*
 * Plays the device-access library over a firmware model. Each plug-in builds a fresh list of five
 * collections with new device ids. Writes pass to the firmware and leave its reply pending, per
 * device id, until the next read. Arrivals and removals are posted with records from the shared
 * notice store. All state sits under m_lock, every call is logged through RecordLocked with the
 * environment's time, and wherever both locks are held, m_callbackLock is taken first.
 */
#include "hidlib/sim/sim_keyboard.h"

#include "device/reports.h"
#include "hidlib/hid_contract.h"

#include <algorithm>
#include <cstring>

namespace orv::sim {

SimKeyboard::SimKeyboard(ISimEnvironment& env, bool plugged) : m_env(env), m_plugged(plugged) {
    // Every notice this keyboard can post takes its record now, so that
    // plugging it in and out for days allocates nothing more.
    for (std::uint32_t generation = 1; generation <= kPlugInCycle; ++generation) {
        // With 255 generations, five usages and two statuses, this makes 2550 records, one for
        // every notice NewCollectionsLocked's ids can lead to.
        for (std::uint16_t usage = 1; usage <= kCollections; ++usage) {
            for (std::uint32_t status : {kHidStatusRemoved, kHidStatusArrived})
                HidNotices().Notice(status, DeviceId(generation, usage), usage, kUsagePage);
        }
    }
    // Called without the lock, since no other thread can reach the object during construction; no
    // arrival is posted because the library is not open yet.
    if (plugged)
        NewCollectionsLocked();
}

std::int32_t SimKeyboard::SetFilter(const HID_DEVICE_FILTER* filter, std::uint32_t) {
    std::lock_guard<std::mutex> guard(m_lock);
    SimEvent event(SimEventKind::Filter);
    // A null filter resets to an all-zero one, whose count of 0 matches no collection, and the
    // event carries no bytes.
    if (filter != nullptr) {
        m_filter = *filter;
        event.bytes.resize(sizeof *filter);
        std::memcpy(event.bytes.data(), filter, sizeof *filter);
    } else {
        m_filter = HID_DEVICE_FILTER{};
    }
    RecordLocked(std::move(event));
    // Changing the filter posts no arrivals or removals; it only changes later matching.
    return 1;
}

std::int32_t SimKeyboard::SetCallback(HidInputCallback callback, std::uint32_t) {
    // Taking m_callbackLock first makes this wait until any callback already running in
    // SendInputReport has returned.
    std::lock_guard<std::mutex> callbackGuard(m_callbackLock);
    std::lock_guard<std::mutex> guard(m_lock);
    m_callback = callback;
    SimEvent event(SimEventKind::Callback);
    event.result = callback != nullptr ? 1 : 0;
    RecordLocked(std::move(event));
    return 1;
}

std::int32_t SimKeyboard::Open(WndHandle notifyWnd, MsgId notifyMsg, std::uint32_t) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_opened = true;
    m_notifyWnd = notifyWnd;
    m_notifyMsg = notifyMsg;
    // Replies pending from an earlier session are dropped, so a read right after opening fails
    // until a query is written.
    m_replies.clear();
    // The result is 1 only when plugged and at least one collection passes the filter; the
    // collection list is empty while unplugged.
    bool present = false;
    for (const Collection& c : m_collections)
        present = present || MatchesLocked(c.usage);
    SimEvent event(SimEventKind::Open);
    event.wnd = notifyWnd;
    event.msg = notifyMsg;
    event.result = m_plugged && present ? 1 : 0;
    const std::int32_t result = event.result;
    RecordLocked(std::move(event));
    // Every matching collection is posted as arriving again, even if an earlier Open already
    // announced it.
    if (m_plugged)
        ReportPresentLocked();
    return result;
}

std::int32_t SimKeyboard::Close(std::uint32_t) {
    // A report in progress reaches its callback before the close returns;
    // none follows.
    std::lock_guard<std::mutex> callbackGuard(m_callbackLock);
    std::lock_guard<std::mutex> guard(m_lock);
    m_opened = false;
    m_replies.clear();
    RecordLocked(SimEvent(SimEventKind::Close));
    return 1;
}

std::int32_t SimKeyboard::Write(std::uint32_t deviceId, std::uint8_t* buffer, std::uint32_t length,
                                std::uint32_t) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Counted before anything else, so a transfer that reaches a requested pull-out runs against
    // an unplugged keyboard and fails.
    CountTransferLocked();
    SimEvent event(SimEventKind::Write);
    event.deviceId = deviceId;
    event.length = length;
    // The bytes are logged even for writes that go on to fail.
    if (buffer != nullptr)
        event.bytes.assign(buffer, buffer + length);
    const Collection* target = FindLocked(deviceId);
    if (target != nullptr)
        event.usage = target->usage;
    // Every attempt, good or bad, uses up one of the failures asked for.
    const bool failed = TakeFailureLocked();
    // FindLocked gives null when unplugged or when the device id lies outside the filter, so such
    // writes fail.
    const bool ok = !failed && m_opened && target != nullptr && buffer != nullptr && length > 0;
    event.result = ok ? 1 : 0;
    RecordLocked(std::move(event));
    if (!ok)
        return 0;

    // The firmware answers or acts on what it knows; every other report is
    // taken and changes nothing here.
    hid::KeyboardFirmware::Taken taken = m_firmware.Take(buffer, length);
    if (!taken.reply.empty())
        m_replies[deviceId] = std::move(taken.reply);
    if (taken.slotTaken) {
        SimEvent slot(SimEventKind::Slot);
        // The slot event carries the newly selected slot.
        slot.result = m_firmware.slot;
        RecordLocked(std::move(slot));
    }
    return 1;
}

std::int32_t SimKeyboard::Read(std::uint32_t deviceId, std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t) {
    std::lock_guard<std::mutex> guard(m_lock);
    CountTransferLocked();
    SimEvent event(SimEventKind::Read);
    event.deviceId = deviceId;
    event.length = length;
    const Collection* target = FindLocked(deviceId);
    if (target != nullptr)
        event.usage = target->usage;
    auto reply = m_replies.find(deviceId);
    // A read answers the query written before it; with none pending there is
    // nothing to read.
    const bool failed = TakeFailureLocked();
    const bool ok = !failed && m_opened && target != nullptr && buffer != nullptr && length > 0 &&
                    reply != m_replies.end();
    if (ok) {
        const std::vector<std::uint8_t>& bytes = reply->second;
        // The reply is cut or zero-padded to the caller's length: reading 8 bytes of a 4-byte
        // reply copies 4 and zeroes 4.
        const std::size_t n = std::min<std::size_t>(length, bytes.size());
        std::memcpy(buffer, bytes.data(), n);
        std::memset(buffer + n, 0, length - n);
        // Each reply is read once; a second read fails until another query is written.
        m_replies.erase(reply);
    }
    // Logged after the copy, so the event shows what the caller got; on failure it shows the
    // buffer as it was.
    if (buffer != nullptr)
        event.bytes.assign(buffer, buffer + length);
    event.result = ok ? 1 : 0;
    RecordLocked(std::move(event));
    return ok ? 1 : 0;
}

void SimKeyboard::Plug() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Plugging an already plugged keyboard does nothing and keeps its device ids.
    if (m_plugged)
        return;
    m_plugged = true;
    // Advances the generation, so the collections come back under device ids different from the
    // last plug-in's.
    NewCollectionsLocked();
    // Logged before the arrivals, so the Plug event precedes their Arrive events.
    RecordLocked(SimEvent(SimEventKind::Plug));
    if (m_opened)
        ReportPresentLocked();
}

void SimKeyboard::Unplug() {
    std::lock_guard<std::mutex> guard(m_lock);
    UnplugLocked();
}

void SimKeyboard::UnplugLocked() {
    if (!m_plugged)
        return;
    m_plugged = false;
    // Pending replies belong to the collections now leaving.
    m_replies.clear();
    RecordLocked(SimEvent(SimEventKind::Unplug));
    if (m_opened) {
        for (const Collection& c : m_collections) {
            if (MatchesLocked(c.usage))
                NotifyLocked(kHidStatusRemoved, c);
        }
    }
    // Cleared only after the removals, which read each collection's id and usage.
    m_collections.clear();
}

bool SimKeyboard::Plugged() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_plugged;
}

bool SimKeyboard::SendInputReport(std::uint16_t usage, const std::vector<std::uint8_t>& report) {
    // Held through the callback, so the callback must not call SetCallback, Close or
    // SendInputReport, which take this same non-recursive mutex.
    std::lock_guard<std::mutex> callbackGuard(m_callbackLock);
    HidInputCallback callback;
    std::uint32_t deviceId = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callback = m_callback;
        for (const Collection& c : m_collections) {
            if (c.usage == usage)
                deviceId = c.deviceId;
        }
        const bool deliver =
            m_opened && m_plugged && deviceId != 0 && MatchesLocked(usage) && callback != nullptr;
        SimEvent event(SimEventKind::Input);
        event.deviceId = deviceId;
        event.usage = usage;
        event.length = static_cast<std::uint32_t>(report.size());
        event.result = deliver ? 1 : 0;
        event.bytes = report;
        RecordLocked(std::move(event));
        if (!deliver)
            return false;
    }
    // Called after m_lock is released, so the callback may use operations that take only m_lock,
    // such as Write and Read.
    callback(deviceId, report.data(), static_cast<std::uint32_t>(report.size()));
    return true;
}

void SimKeyboard::SetVersion(std::uint8_t a, std::uint8_t b) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_firmware.versionA = a;
    m_firmware.versionB = b;
}

void SimKeyboard::SetSlot(std::uint8_t slot) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_firmware.slot = slot;
}

std::uint8_t SimKeyboard::Slot() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_firmware.slot;
}

void SimKeyboard::SetSlotZeroAsSix(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_firmware.slotZeroAsSix = on;
}

void SimKeyboard::SetAnswersSlotQuery(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_firmware.answersSlotQuery = on;
}

void SimKeyboard::FailNextTransfers(int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A negative count is treated as 0, which clears any failures still pending.
    m_failCount = count > 0 ? count : 0;
}

void SimKeyboard::UnplugAfterTransfers(int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Any negative count becomes -1, the value meaning no pull-out.
    m_unplugAfter = count >= 0 ? count : -1;
}

// Every write or read counts towards a pull-out asked for; the transfer that
// reaches it already finds the keyboard gone.
void SimKeyboard::CountTransferLocked() {
    if (m_unplugAfter < 0)
        return;
    // With UnplugAfterTransfers(2) the counter goes from 2 to 1, then from 1 to 0, and the third
    // transfer finds 0, unplugs and fails.
    if (m_unplugAfter == 0) {
        m_unplugAfter = -1;
        UnplugLocked();
        return;
    }
    --m_unplugAfter;
}

bool SimKeyboard::Opened() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opened;
}

void SimKeyboard::Version(std::uint8_t& a, std::uint8_t& b) {
    std::lock_guard<std::mutex> guard(m_lock);
    a = m_firmware.versionA;
    b = m_firmware.versionB;
}

std::uint32_t SimKeyboard::DeviceIdOf(std::uint16_t usage) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Collection& c : m_collections) {
        if (c.usage == usage)
            return c.deviceId;
    }
    return 0;
}

std::vector<SimEvent> SimKeyboard::Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy, so the caller can read it while recording goes on.
    return m_events;
}

std::vector<SimEvent> SimKeyboard::Events(SimEventKind kind) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<SimEvent> out;
    for (const SimEvent& e : m_events) {
        if (e.kind == kind)
            out.push_back(e);
    }
    return out;
}

void SimKeyboard::ClearEvents() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Swapping with an empty vector frees the capacity, which clear would keep.
    std::vector<SimEvent>().swap(m_events);
}

bool SimKeyboard::MatchesLocked(std::uint16_t usage) const {
    // The keyboard's fixed vendor, product and usage page are paired with the given usage, so only
    // the usage decides among its collections.
    return HidFilterMatches(m_filter, {static_cast<std::uint16_t>(kVendorId),
                                       static_cast<std::uint16_t>(kProductId), kUsagePage, usage});
}

const SimKeyboard::Collection* SimKeyboard::FindLocked(std::uint32_t deviceId) const {
    // Nothing is found while unplugged, and a collection outside the filter is treated as absent.
    if (!m_plugged)
        return nullptr;
    for (const Collection& c : m_collections) {
        if (c.deviceId == deviceId && MatchesLocked(c.usage))
            return &c;
    }
    return nullptr;
}

void SimKeyboard::RecordLocked(SimEvent event) {
    event.time = m_env.Now();
    m_events.push_back(std::move(event));
    // The reference passed to onEvent is valid only during the call, since a later push_back may
    // move the events.
    if (onEvent)
        onEvent(m_events.back());
}

void SimKeyboard::NotifyLocked(std::uint32_t status, const Collection& collection) {
    const HID_NOTIFY_RECORD* record =
        HidNotices().Notice(status, collection.deviceId, collection.usage, kUsagePage);
    SimEvent event(status == kHidStatusArrived ? SimEventKind::Arrive : SimEventKind::Remove);
    event.deviceId = collection.deviceId;
    event.usage = collection.usage;
    event.page = kUsagePage;
    RecordLocked(std::move(event));
    // Without a notify window the event is still logged but nothing is posted. The wParam is 1 and
    // the lParam is the stored record's fixed address; Post's result is ignored.
    if (m_notifyWnd != kNoWindow)
        m_env.Post(m_notifyWnd, m_notifyMsg, 1, reinterpret_cast<LParam>(record));
}

void SimKeyboard::ReportPresentLocked() {
    for (const Collection& c : m_collections) {
        if (MatchesLocked(c.usage))
            NotifyLocked(kHidStatusArrived, c);
    }
}

// Every plug-in gives the collections new device ids: the plug-in count in
// the high byte, the usage in the low byte (0x0101..0x0105 first).
std::uint32_t SimKeyboard::DeviceId(std::uint32_t generation, std::uint16_t usage) {
    // Generation 2 with usage 3 gives 0x0203; generations stay within 1 to 255, so they fit in the
    // byte above the usage.
    return (generation << 8) | usage;
}

void SimKeyboard::NewCollectionsLocked() {
    // 0 becomes 1, 254 becomes 255 and 255 wraps to 1, so ids repeat every 255 plug-ins and stay
    // among those the constructor registered.
    m_generation = m_generation % kPlugInCycle + 1;
    m_collections.clear();
    for (std::uint16_t usage = 1; usage <= kCollections; ++usage)
        m_collections.push_back({usage, DeviceId(m_generation, usage)});
}

bool SimKeyboard::TakeFailureLocked() {
    // Consumes one failure and returns true while any remain.
    if (m_failCount == 0)
        return false;
    --m_failCount;
    return true;
}

} // namespace orv::sim
