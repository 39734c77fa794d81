/*
 * Simulates a keyboard behind the IHidStack interface: a set of keyboard collections next to fixed
 * foreign ones. Reports written to the commands collection go through KeyboardFirmware, and its
 * replies come back either as input reports or as a stored feature report. The stack and every
 * handle share one State through shared_ptr, guarded by one mutex and condition variable. Open
 * adds a HandleState to that state, and Plug, Unplug, Resume and Cancel set flags that the
 * handles' I/O checks. Other setters make writes hang, make opens fail or add hooks, while
 * counters record listings, opens, written reports and posted messages.
 */
#include "hidlib/stacks/model/model_stack.h"

#include "device/reports.h"
#include "hidlib/firmware/keyboard_firmware.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>

namespace orv::hid::model {

namespace {

// Widens each byte to one char16_t, so the result is only meaningful for ASCII text.
std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

// The flags are sticky for the handle's life: cancelled comes from Cancel, gone from Unplug
// (keyboard handles only), and stale from Resume.
struct HandleState {
    std::uint16_t usage = 0; // 0: a foreign collection
    bool cancelled = false;
    bool gone = false;
    bool stale = false;
    std::deque<std::vector<std::uint8_t>> input;
};

struct ModelStack::State {
    std::mutex lock;
    std::condition_variable changed;
    ReplyVia via;
    // Not default-initialized; the constructor always sets it.
    bool plugged;
    // Incremented on every new set of collections, so each plug-in produces fresh paths.
    std::uint32_t generation = 0;
    KeyboardFirmware firmware; // the keyboard behind the collections
    bool hang = false;
    int failOpens = 0;
    int enumerations = 0;
    int opens = 0;
    std::vector<CollectionInfo> keyboard; // as listed while plugged in
    std::vector<CollectionInfo> foreign;
    std::vector<std::shared_ptr<HandleState>> handles;
    // Indexed directly by usage; slot 0 belongs to foreign handles, which Take never fills.
    std::vector<std::uint8_t> feature[kKeyboardCollections + 1]; // by usage
    std::vector<std::vector<std::uint8_t>> written[kKeyboardCollections + 1];
    std::vector<PostedMessage> posted;

    std::function<void(std::uint16_t)> beforeReply;
    std::function<void(std::uint16_t, const std::vector<std::uint8_t>&)> onTake;

    std::mutex watchLock; // held while the watcher is called
    std::function<void()> watcher;

    // The caller holds `lock`. Because the paths include the new generation, paths from an earlier
    // plug-in no longer match in Open. Stored feature replies are cleared as well.
    void NewCollectionsLocked() {
        ++generation;
        keyboard.clear();
        for (std::uint16_t usage = kKeyboardFirstUsage;
             usage < kKeyboardFirstUsage + kKeyboardCollections; ++usage) {
            CollectionInfo info;
            info.path = Widen("\\\\?\\hid#vid_258a&pid_0090&col0" + std::to_string(usage) + "#" +
                              std::to_string(generation) + "&0&000" + std::to_string(usage - 1) +
                              "#{4d1e55b2-f16f-11cf-88cb-001111000030}");
            info.vendorId = kKeyboardVendorId;
            info.productId = kKeyboardProductId;
            info.usagePage = kKeyboardUsagePage;
            info.usage = usage;
            info.inputLength = kInputLength;
            // Usages 1 and 5 only send; the others take commands.
            const bool commands = usage != 1 && usage != 5;
            info.outputLength = commands ? kOutputLength : 0;
            // Only the commands collection has a feature report, and only when replies travel as
            // feature reports.
            info.featureLength =
                via == ReplyVia::FeatureReports && usage == kUsageCommands ? kFeatureLength : 0;
            keyboard.push_back(info);
        }
        for (auto& f : feature)
            f.clear();
    }

    const CollectionInfo* KeyboardCollection(std::uint16_t usage) const {
        for (const CollectionInfo& info : keyboard) {
            if (info.usage == usage)
                return &info;
        }
        return nullptr;
    }

    // Pads or truncates the report to kInputLength. Each live handle of that usage gets its own
    // copy, and a full queue of kInputBuffer drops its oldest report first.
    void PushInputLocked(std::uint16_t usage, std::vector<std::uint8_t> report) {
        report.resize(kInputLength, 0);
        for (const auto& h : handles) {
            if (h->usage != usage || h->gone || h->stale || h->cancelled)
                continue;
            if (h->input.size() == kInputBuffer)
                h->input.pop_front();
            h->input.push_back(report);
        }
        changed.notify_all();
    }

    void NotifyChange() {
        std::lock_guard<std::mutex> guard(watchLock);
        if (watcher)
            watcher();
    }

    // What the keyboard makes of a report written to it; the reply, when it
    // owes one (empty otherwise).
    std::vector<std::uint8_t> TakeLocked(std::uint16_t usage, const std::uint8_t* report,
                                         std::size_t length) {
        // Every written report is recorded before the firmware sees it. onTake runs with `lock`
        // held, so it must not call back into the stack.
        written[usage].emplace_back(report, report + length);
        if (onTake)
            onTake(usage, written[usage].back());
        if (usage != kUsageCommands)
            return {};
        // Only the commands collection reaches the firmware; reports to other usages are recorded
        // and get no reply.
        return firmware.Take(report, length).reply;
    }
};

namespace {

class ModelHandle final : public IHidHandle {
public:
    ModelHandle(std::shared_ptr<ModelStack::State> state, std::shared_ptr<HandleState> handle,
                CollectionInfo info)
        : m_state(std::move(state)), m_handle(std::move(handle)), m_info(std::move(info)) {}
    // Unlinks this handle's state so later input is no longer queued for it. The shared State
    // itself lives on for as long as any handle holds it.
    ~ModelHandle() override {
        std::lock_guard<std::mutex> guard(m_state->lock);
        auto& all = m_state->handles;
        all.erase(std::remove(all.begin(), all.end(), m_handle), all.end());
    }

    IoStatus Read(std::uint8_t* buffer, std::size_t length, std::size_t& got,
                  std::uint32_t limitMs) override {
        got = 0;
        std::unique_lock<std::mutex> lock(m_state->lock);
        auto ready = [this] {
            return m_handle->cancelled || m_handle->gone || m_handle->stale ||
                   !m_handle->input.empty();
        };
        // A timed-out read returns TimedOut with `got` still 0.
        if (limitMs == kNoTimeLimit)
            m_state->changed.wait(lock, ready);
        else if (!m_state->changed.wait_for(lock, std::chrono::milliseconds(limitMs), ready))
            return IoStatus::TimedOut;
        // Faults are checked before data, so queued reports are never handed out after a cancel,
        // unplug or resume.
        if (const IoStatus status = Fault(); status != IoStatus::Done)
            return status;
        // The buffer must be exactly the collection's input length, or the read fails without
        // consuming anything.
        if (length != m_info.inputLength)
            return IoStatus::Failed;
        const std::vector<std::uint8_t> report = std::move(m_handle->input.front());
        m_handle->input.pop_front();
        std::memcpy(buffer, report.data(), report.size());
        got = report.size();
        return IoStatus::Done;
    }

    IoStatus Write(const std::uint8_t* report, std::size_t length, std::uint32_t limitMs) override {
        std::unique_lock<std::mutex> lock(m_state->lock);
        if (const IoStatus status = Fault(); status != IoStatus::Done)
            return status;
        // Collections with no output length, which only send, fail every write.
        if (length != m_info.outputLength || length == 0)
            return IoStatus::Failed;
        // Without a caller limit the wait is capped at 3600000 ms, one hour.
        if (m_state->hang) {
            // Never completes: only the caller's limit or a cancel ends it.
            const bool cancelled = m_state->changed.wait_for(
                lock, std::chrono::milliseconds(limitMs == kNoTimeLimit ? 3600000u : limitMs),
                [this] { return m_handle->cancelled; });
            return cancelled ? IoStatus::Cancelled : IoStatus::TimedOut;
        }
        return Take(lock, report, length);
    }

    IoStatus GetFeature(std::uint8_t* buffer, std::size_t length) override {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (const IoStatus status = Fault(); status != IoStatus::Done)
            return status;
        if (length != m_info.featureLength || length == 0)
            return IoStatus::Failed;
        // The stored reply is returned only if its first byte equals the id the caller asked for.
        // Asking for id 5 while the stored reply starts with 6 returns zeros with byte 0 set to 5.
        const std::vector<std::uint8_t>& feature = m_state->feature[m_handle->usage];
        const std::uint8_t id = buffer[0];
        std::memset(buffer, 0, length);
        buffer[0] = id;
        if (!feature.empty() && feature[0] == id)
            std::memcpy(buffer, feature.data(), std::min(length, feature.size()));
        return IoStatus::Done;
    }

    IoStatus SetFeature(const std::uint8_t* report, std::size_t length) override {
        std::unique_lock<std::mutex> lock(m_state->lock);
        if (const IoStatus status = Fault(); status != IoStatus::Done)
            return status;
        if (length != m_info.featureLength || length == 0)
            return IoStatus::Failed;
        return Take(lock, report, length);
    }

    // Cancellation is permanent: every later call on this handle returns Cancelled.
    void Cancel() override {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_handle->cancelled = true;
        m_state->changed.notify_all();
    }

private:
    // Checked in a fixed order: Cancelled wins over NotConnected, which wins over Failed.
    IoStatus Fault() const {
        if (m_handle->cancelled)
            return IoStatus::Cancelled;
        if (m_handle->gone)
            return IoStatus::NotConnected;
        if (m_handle->stale)
            return IoStatus::Failed;
        return IoStatus::Done;
    }

    IoStatus Take(std::unique_lock<std::mutex>& lock, const std::uint8_t* report,
                  std::size_t length) {
        const std::uint16_t usage = m_handle->usage;
        // Foreign handles accept the report and nothing further happens.
        if (usage == 0)
            return IoStatus::Done; // another device: taken, nothing follows
        std::vector<std::uint8_t> reply = m_state->TakeLocked(usage, report, length);
        if (reply.empty())
            return IoStatus::Done;
        // The lock is released while beforeReply runs so the hook can call into the stack, for
        // example Unplug; plugged is re-checked afterwards so that a reply is dropped if the
        // keyboard was unplugged meanwhile.
        lock.unlock();
        if (m_state->beforeReply)
            m_state->beforeReply(usage);
        lock.lock();
        if (!m_state->plugged)
            return IoStatus::Done;
        if (m_state->via == ReplyVia::InputReports) {
            m_state->PushInputLocked(usage, std::move(reply));
        } else {
            // The reply is padded to the feature length that GetFeature will copy from.
            reply.resize(FeatureLengthOf(usage), 0);
            m_state->feature[usage] = std::move(reply);
        }
        return IoStatus::Done;
    }

    std::size_t FeatureLengthOf(std::uint16_t usage) const {
        const CollectionInfo* info = m_state->KeyboardCollection(usage);
        // Falls back to 2 bytes when the usage has no collection or no feature length.
        return info != nullptr && info->featureLength > 0 ? info->featureLength : 2;
    }

    std::shared_ptr<ModelStack::State> m_state;
    std::shared_ptr<HandleState> m_handle;
    const CollectionInfo m_info;
};

} // namespace

// The keyboard collections are built even when starting unplugged; Enumerate and Open only expose
// them while plugged.
ModelStack::ModelStack(ReplyVia via, bool plugged) : m_state(std::make_shared<State>()) {
    m_state->via = via;
    m_state->plugged = plugged;
    m_state->NewCollectionsLocked();
    // Each foreign collection's path, product id and usage are derived from its index, so all of
    // them differ from one another.
    for (int i = 0; i < kForeignCollections; ++i) {
        CollectionInfo info;
        info.path = Widen("\\\\?\\hid#vid_046d&pid_c08" + std::to_string(i) + "#7&1&0000#" +
                          "{4d1e55b2-f16f-11cf-88cb-001111000030}");
        info.vendorId = 0x046D;
        info.productId = static_cast<std::uint16_t>(0xC080 + i);
        info.usagePage = 0x0001;
        info.usage = static_cast<std::uint16_t>(2 + i);
        info.inputLength = 8;
        m_state->foreign.push_back(info);
    }
}

ModelStack::~ModelStack() = default;

// The keyboard collections are placed after the first foreign collection, ahead of the rest.
std::vector<CollectionInfo> ModelStack::Enumerate() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    ++m_state->enumerations;
    std::vector<CollectionInfo> all = m_state->foreign;
    if (m_state->plugged)
        all.insert(all.begin() + 1, m_state->keyboard.begin(), m_state->keyboard.end());
    return all;
}

// Only paths from the current generation match. Keyboard paths match only while plugged. Each
// pending failOpens makes one keyboard open return null but still counts toward opens.
std::unique_ptr<IHidHandle> ModelStack::Open(const std::u16string& path) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    ++m_state->opens;
    const CollectionInfo* found = nullptr;
    bool keyboard = false;
    if (m_state->plugged) {
        for (const CollectionInfo& info : m_state->keyboard) {
            if (info.path == path) {
                found = &info;
                keyboard = true;
            }
        }
    }
    for (const CollectionInfo& info : m_state->foreign) {
        if (info.path == path)
            found = &info;
    }
    if (found == nullptr)
        return nullptr;
    if (keyboard && m_state->failOpens > 0) {
        --m_state->failOpens;
        return nullptr;
    }
    auto handle = std::make_shared<HandleState>();
    handle->usage = keyboard ? found->usage : 0;
    m_state->handles.push_back(handle);
    return std::make_unique<ModelHandle>(m_state, handle, *found);
}

// Taking watchLock means that once this returns, the previous watcher is not running and will not
// be called again.
void ModelStack::Watch(std::function<void()> onChange) {
    std::lock_guard<std::mutex> guard(m_state->watchLock);
    m_state->watcher = std::move(onChange);
}

// The message is recorded under the lock, but onPost is called after the lock is released, so the
// hook may call Posted().
bool ModelStack::Post(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    const PostedMessage posted{wnd, msg, wParam, lParam};
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->posted.push_back(posted);
    }
    if (onPost)
        onPost(posted);
    return true;
}

// Does nothing when already plugged. The watcher is called after the state lock is released, so it
// may enumerate and open.
void ModelStack::Plug() {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (m_state->plugged)
            return;
        m_state->plugged = true;
        m_state->NewCollectionsLocked();
    }
    m_state->NotifyChange();
}

// Only keyboard handles become gone, and blocked reads wake with NotConnected. The collection list
// is kept but is hidden until the next Plug replaces it.
void ModelStack::Unplug() {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        if (!m_state->plugged)
            return;
        m_state->plugged = false;
        for (const auto& h : m_state->handles) {
            if (h->usage != 0)
                h->gone = true;
        }
        m_state->changed.notify_all();
    }
    m_state->NotifyChange();
}

bool ModelStack::Plugged() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->plugged;
}

// Fails when unplugged or when the usage is not a keyboard collection.
bool ModelStack::SendInput(std::uint16_t usage, const std::vector<std::uint8_t>& report) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->plugged || m_state->KeyboardCollection(usage) == nullptr)
        return false;
    m_state->PushInputLocked(usage, report);
    return true;
}

void ModelStack::SetVersion(std::uint8_t a, std::uint8_t b) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->firmware.versionA = a;
    m_state->firmware.versionB = b;
}

void ModelStack::SetSlot(std::uint8_t slot) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->firmware.slot = slot;
}

std::uint8_t ModelStack::Slot() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->firmware.slot;
}

// Every open handle, foreign ones included, fails its I/O from now on; handles opened later start
// clean.
void ModelStack::Resume() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    for (const auto& h : m_state->handles)
        h->stale = true;
    m_state->changed.notify_all();
}

void ModelStack::SetBeforeReply(std::function<void(std::uint16_t)> hook) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->beforeReply = std::move(hook);
}

void ModelStack::SetOnTake(
    std::function<void(std::uint16_t, const std::vector<std::uint8_t>&)> hook) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->onTake = std::move(hook);
}

void ModelStack::HangWrites(bool on) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->hang = on;
}

void ModelStack::FailOpens(int count) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->failOpens = count;
}

void ModelStack::AnswerQueries(bool on) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->firmware.answersQueries = on;
}

std::vector<PostedMessage> ModelStack::Posted() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->posted;
}

int ModelStack::Enumerations() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->enumerations;
}

int ModelStack::Opens() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->opens;
}

std::vector<std::vector<std::uint8_t>> ModelStack::Written(std::uint16_t usage) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // Guards the array bound, which has kKeyboardCollections + 1 slots.
    if (usage > kKeyboardCollections)
        return {};
    return m_state->written[usage];
}

} // namespace orv::hid::model
