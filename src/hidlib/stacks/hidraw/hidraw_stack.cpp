#include "hidlib/stacks/hidraw/hidraw_stack.h"

#include "hidlib/stacks/hidraw/hid_descriptor.h"

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace orv::linux_ {

namespace {

using hid::CollectionInfo;
using hid::IHidHandle;
using hid::IoStatus;
using SteadyClock = std::chrono::steady_clock;

// The largest report the kernel hands over, plus its id byte.
constexpr std::size_t kMaxReport = 16384 + 1;
// The feature ioctls carry their length in 14 bits.
constexpr std::size_t kMaxFeature = (1u << 14) - 1;

// After the device has gone the kernel fails every call on its node with
// one of these.
IoStatus FromErrno(int error) {
    switch (error) {
    case ENODEV:
    case EIO:
    case ENXIO:
    case ESHUTDOWN:
        return IoStatus::NotConnected;
    default:
        return IoStatus::Failed;
    }
}

std::u16string Widen(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string UsagesOf(const HidTopCollection& collection) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", collection.usagePage, collection.usage);
    return text;
}

std::u16string CollectionPath(const std::string& devnode, const HidTopCollection& collection,
                              int duplicate) {
    char suffix[32];
    if (duplicate == 0)
        std::snprintf(suffix, sizeof suffix, "#%04x:%04x", collection.usagePage, collection.usage);
    else
        std::snprintf(suffix, sizeof suffix, "#%04x:%04x.%d", collection.usagePage,
                      collection.usage, duplicate + 1);
    return Widen(devnode + suffix);
}

class HidrawHandle final : public IHidHandle {
public:
    HidrawHandle(int fd, int cancel, HidrawStack::Route route, HidrawTap* tap)
        : m_fd(fd), m_cancel(cancel), m_route(std::move(route)), m_tap(tap), m_scratch(kMaxReport) {
    }
    ~HidrawHandle() override {
        Cancel();
        if (m_writer.joinable())
            m_writer.join(); // a write inside the kernel ends with its limit
        close(m_fd);
        close(m_cancel);
    }
    HidrawHandle(const HidrawHandle&) = delete;
    HidrawHandle& operator=(const HidrawHandle&) = delete;

    IoStatus Read(std::uint8_t* buffer, std::size_t length, std::size_t& got,
                  std::uint32_t limitMs) override {
        got = 0;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            const IoStatus ready = Wait(POLLIN, limitMs, deadline);
            if (ready != IoStatus::Done)
                return ready;
            // The node's reports are read whole, one per call.
            const ssize_t n = read(m_fd, m_scratch.data(), m_scratch.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return FromErrno(errno);
            }
            if (n == 0)
                return IoStatus::NotConnected; // the other end is gone
            if (m_route.numbered && !Mine(m_scratch[0]))
                continue; // another collection's report
            Tap("input", m_scratch.data(), static_cast<std::size_t>(n));
            const std::size_t whole = static_cast<std::size_t>(n) + (m_route.numbered ? 0 : 1);
            if (whole < m_route.inputLength)
                SayOnce(m_saidShort, "an input report of " + std::to_string(whole) +
                                         " bytes, shorter than the " +
                                         std::to_string(m_route.inputLength) +
                                         " its collection describes; it is padded with zeros");
            got = Deliver(static_cast<std::size_t>(n), buffer, length);
            return IoStatus::Done;
        }
    }

    // The kernel writes a report synchronously, for as long as the device
    // takes to accept it (up to its own five-second limit), so the write runs
    // on the handle's writer thread and the caller waits only for `limitMs`.
    // A write the caller gave up on still goes out; the next waits for it.
    IoStatus Write(const std::uint8_t* report, std::size_t length, std::uint32_t limitMs) override {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
        std::unique_lock<std::mutex> lock(m_writeLock);
        auto waitFor = [&](auto done) {
            if (limitMs == hid::kNoTimeLimit) {
                m_writeChanged.wait(lock, done);
                return true;
            }
            return m_writeChanged.wait_until(lock, deadline, done);
        };
        if (!waitFor([this] { return m_cancelled || !m_writing; }))
            return IoStatus::TimedOut;
        if (m_cancelled)
            return IoStatus::Cancelled;
        if (!m_writer.joinable())
            m_writer = std::thread([this] { WriterLoop(); });
        m_job.assign(report, report + length);
        m_writing = true;
        const std::uint64_t ticket = ++m_jobs;
        m_writeChanged.notify_all();
        if (!waitFor([&] { return m_cancelled || m_finished == ticket; }))
            return IoStatus::TimedOut;
        return m_finished == ticket ? m_result : IoStatus::Cancelled;
    }

    IoStatus GetFeature(std::uint8_t* buffer, std::size_t length) override {
        if (length == 0 || length > kMaxFeature)
            return IoStatus::Failed;
        const std::uint8_t asked = buffer[0];
        if (ioctl(m_fd, HIDIOCGFEATURE(length), buffer) < 0)
            return FromErrno(errno);
        Tap("get-feature", buffer, length);
        if (buffer[0] != asked) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "feature report %02X asked for, %02X answered; the answer is not taken",
                          asked, buffer[0]);
            SayOnce(m_saidWrongId, text);
        }
        return IoStatus::Done;
    }

    IoStatus SetFeature(const std::uint8_t* report, std::size_t length) override {
        if (length == 0 || length > kMaxFeature)
            return IoStatus::Failed;
        // The ioctl does not write to the buffer; its declaration is not const.
        if (ioctl(m_fd, HIDIOCSFEATURE(length), const_cast<std::uint8_t*>(report)) < 0)
            return FromErrno(errno);
        Tap("set-feature", report, length);
        return IoStatus::Done;
    }

    void Cancel() override {
        // Left set: every later wait ends at once too.
        const std::uint64_t one = 1;
        while (write(m_cancel, &one, sizeof one) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> guard(m_writeLock);
        m_cancelled = true;
        m_writeChanged.notify_all();
    }

private:
    void WriterLoop() {
        std::unique_lock<std::mutex> lock(m_writeLock);
        for (;;) {
            m_writeChanged.wait(lock, [this] { return m_cancelled || m_finished != m_jobs; });
            if (m_finished == m_jobs)
                return; // cancelled with nothing left to write
            const std::vector<std::uint8_t> job = std::move(m_job);
            const std::uint64_t ticket = m_jobs;
            lock.unlock();
            const IoStatus status = WriteNow(job);
            lock.lock();
            m_result = status;
            m_finished = ticket;
            m_writing = false;
            m_writeChanged.notify_all();
        }
    }

    IoStatus WriteNow(const std::vector<std::uint8_t>& report) {
        for (;;) {
            const IoStatus ready = Wait(POLLOUT, hid::kNoTimeLimit, SteadyClock::now());
            if (ready != IoStatus::Done)
                return ready;
            const ssize_t n = write(m_fd, report.data(), report.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                const int error = errno;
                SayOnce(error == EIO ? m_saidEio : m_saidWriteError,
                        std::string("writing a report failed: ") + std::strerror(error) +
                            (FromErrno(error) == IoStatus::NotConnected
                                 ? " (the keyboard is taken as gone)"
                                 : ""));
                return FromErrno(error);
            }
            Tap("write", report.data(), static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n) == report.size() ? IoStatus::Done : IoStatus::Failed;
        }
    }

    // Waits until the node is ready for `events`, Cancel is called, or the
    // limit runs out.
    IoStatus Wait(short events, std::uint32_t limitMs, SteadyClock::time_point deadline) {
        for (;;) {
            int timeout = -1;
            if (limitMs != hid::kNoTimeLimit) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            }
            pollfd fds[2] = {{m_fd, events, 0}, {m_cancel, POLLIN, 0}};
            const int ready = poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return IoStatus::Failed;
            }
            if (fds[1].revents != 0)
                return IoStatus::Cancelled;
            if (ready == 0)
                return IoStatus::TimedOut;
            if ((fds[0].revents & events) != 0)
                return IoStatus::Done; // a report waiting goes before a hang-up
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return IoStatus::NotConnected;
        }
    }

    // A fault of the keyboard's, on standard error (the journal) once per
    // kind and handle: a keyboard that keeps doing it does not flood it.
    void SayOnce(std::atomic<bool>& said, const std::string& what) {
        if (!said.exchange(true))
            std::fprintf(stderr, "orvane-hid: %s: %s\n", m_route.devnode.c_str(), what.c_str());
    }

    void Tap(const char* kind, const std::uint8_t* bytes, std::size_t length) {
        if (m_tap != nullptr)
            m_tap->Report(m_route.devnode, kind, bytes, length);
    }

    bool Mine(std::uint8_t id) const {
        return m_route.wholeNode ||
               std::find(m_route.ids.begin(), m_route.ids.end(), id) != m_route.ids.end();
    }

    // The report read into the scratch buffer, with its id in byte 0, cut to
    // `length`; the bytes given.
    std::size_t Deliver(std::size_t n, std::uint8_t* buffer, std::size_t length) const {
        if (length == 0)
            return 0;
        if (m_route.numbered) {
            const std::size_t copy = std::min(n, length);
            std::memcpy(buffer, m_scratch.data(), copy);
            return copy;
        }
        buffer[0] = 0;
        const std::size_t copy = std::min(n, length - 1);
        std::memcpy(buffer + 1, m_scratch.data(), copy);
        return copy + 1;
    }

    const int m_fd;
    const int m_cancel;
    const HidrawStack::Route m_route;
    HidrawTap* const m_tap;
    std::vector<std::uint8_t> m_scratch; // used by the one reader
    std::atomic<bool> m_saidShort{false}, m_saidWrongId{false}, m_saidEio{false},
        m_saidWriteError{false};

    std::mutex m_writeLock; // everything below
    std::condition_variable m_writeChanged;
    bool m_cancelled = false;
    bool m_writing = false;          // a write is on the writer thread
    std::vector<std::uint8_t> m_job; // the report it is to write
    std::uint64_t m_jobs = 0;        // writes handed over
    std::uint64_t m_finished = 0;    // the last one done
    IoStatus m_result = IoStatus::Done;
    std::thread m_writer; // started by the first write
};

} // namespace

std::unique_ptr<IHidHandle> MakeHidrawHandle(int fd, HidrawStack::Route route, HidrawTap* tap) {
    const int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<HidrawHandle>(fd, cancel, std::move(route), tap);
}

HidrawStack::HidrawStack(IHidrawSource& source, PostFunction post)
    : m_source(source), m_post(std::move(post)) {}

std::vector<CollectionInfo> HidrawStack::ListLocked() {
    std::vector<CollectionInfo> found;
    m_routes.clear();
    std::set<std::string> present;
    struct Parsed {
        const HidrawNode* node;
        HidDescriptorInfo info;
        std::string
            kind; // the ids and collections: what tells one keyboard's node from another kind
    };
    const std::vector<HidrawNode> nodes = m_source.Nodes();

    std::vector<Parsed> parsed;
    std::set<std::string> malformed;
    for (const HidrawNode& node : nodes) {
        present.insert(node.devnode);
        std::optional<HidDescriptorInfo> info =
            ParseHidDescriptor(node.descriptor.data(), node.descriptor.size());
        if (!info) {
            // A node whose descriptor cannot be read holds nothing we could use.
            malformed.insert(node.devnode);
            if (m_malformed.insert(node.devnode).second)
                std::fprintf(stderr,
                             "orvane-hid: %s (%04x:%04x): its report descriptor (%zu bytes) is "
                             "malformed, so none of its collections can be used; the node is "
                             "left alone\n",
                             node.devnode.c_str(), node.vendorId, node.productId,
                             node.descriptor.size());
            continue;
        }
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", node.vendorId, node.productId);
        std::string kind = ids;
        for (const HidTopCollection& c : info->collections)
            kind += " " + UsagesOf(c);
        parsed.push_back({&node, std::move(*info), std::move(kind)});
    }
    // A node that went and comes back malformed is told of again.
    std::erase_if(m_malformed,
                  [&](const std::string& devnode) { return malformed.count(devnode) == 0; });

    // Two keyboards of one kind: the one driven stays driven until it goes,
    // else the first listed is; the others are left alone, so one keyboard's
    // profiles never go to two.
    std::map<std::string, std::string> driven;
    for (const Parsed& p : parsed) {
        auto kept = m_driven.find(p.kind);
        const bool keptHere = kept != m_driven.end() && present.count(kept->second) != 0;
        driven.emplace(p.kind, keptHere ? kept->second : p.node->devnode);
    }
    m_driven = driven;
    std::vector<std::pair<std::string, std::string>> others; // node, and the one in use instead
    for (const Parsed& p : parsed) {
        if (driven[p.kind] != p.node->devnode)
            others.emplace_back(p.node->devnode, driven[p.kind]);
    }

    for (const Parsed& p : parsed) {
        if (driven[p.kind] != p.node->devnode)
            continue;
        const HidrawNode& node = *p.node;
        const std::vector<HidTopCollection>& collections = p.info.collections;
        // What the udev rule will not open a node for.
        std::string closedFor;
        for (const HidTopCollection& c : collections) {
            if (!IsVendorUsagePage(c.usagePage))
                closedFor += (closedFor.empty() ? "collections " : " ") + UsagesOf(c);
        }
        if (p.info.reportsOutsideCollections)
            closedFor +=
                (closedFor.empty() ? "" : ", ") + std::string("reports outside every collection");
        for (std::size_t i = 0; i < collections.size(); ++i) {
            const HidTopCollection& c = collections[i];
            int duplicate = 0;
            for (std::size_t j = 0; j < i; ++j) {
                if (collections[j].usagePage == c.usagePage && collections[j].usage == c.usage)
                    ++duplicate;
            }
            CollectionInfo info;
            info.path = CollectionPath(node.devnode, c, duplicate);
            info.vendorId = node.vendorId;
            info.productId = node.productId;
            info.usagePage = c.usagePage;
            info.usage = c.usage;
            info.inputLength = c.inputLength;
            info.outputLength = c.outputLength;
            info.featureLength = c.featureLength;
            m_routes[info.path] =
                Route{node.devnode, p.info.usesReportIds, collections.size() == 1, c.reportIds,
                      closedFor,    c.inputLength};
            found.push_back(std::move(info));
        }
    }
    // A node that went refuses no more.
    std::lock_guard<std::mutex> guard(m_accessLock);
    std::erase_if(m_refused, [&](const auto& entry) { return present.count(entry.first) == 0; });
    std::erase_if(m_inUse, [&](const std::string& devnode) { return present.count(devnode) == 0; });
    m_others = std::move(others);
    return found;
}

void HidrawStack::NoteOpen(const Route& route, bool opened, bool refused) {
    std::lock_guard<std::mutex> guard(m_accessLock);
    if (opened)
        m_inUse.insert(route.devnode);
    if (!refused) {
        m_refused.erase(route.devnode);
        return;
    }
    const std::string why =
        route.others.empty()
            ? "no access to " + route.devnode +
                  ": the udev rule is not installed or not applied; replug the keyboard or run "
                  "`sudo udevadm trigger`"
            : route.devnode + ": permission denied: it carries the keyboard's input too (" +
                  route.others + "), so the udev rule leaves it closed; see the README, " +
                  "\"Installing on Linux\"";
    std::string& known = m_refused[route.devnode];
    if (known == why)
        return; // told already; the engine tries again and again
    known = why;
    std::fprintf(stderr, "orvane-hid: keyboard found but not accessible: %s\n", why.c_str());
}

std::string HidrawStack::AccessProblem() {
    std::lock_guard<std::mutex> guard(m_accessLock);
    std::string all;
    for (const auto& [devnode, why] : m_refused)
        all += (all.empty() ? "" : "; ") + why;
    return all;
}

std::string HidrawStack::OtherDevices() {
    std::lock_guard<std::mutex> guard(m_accessLock);
    std::string all;
    for (const auto& [devnode, instead] : m_others) {
        // Only of devices the library uses: two mice of one model are no one's concern.
        if (m_inUse.count(instead) != 0)
            all += (all.empty() ? "" : "; ") + devnode +
                   ": another keyboard of the same model, left alone while " + instead +
                   " is in use (one at a time; unplug that one to use this)";
    }
    return all;
}

std::vector<CollectionInfo> HidrawStack::Enumerate() {
    std::lock_guard<std::mutex> guard(m_lock);
    return ListLocked();
}

std::unique_ptr<IHidHandle> HidrawStack::Open(const std::u16string& path) {
    Route route;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_routes.find(path);
        if (it == m_routes.end()) {
            ListLocked(); // listed before this path was known
            it = m_routes.find(path);
            if (it == m_routes.end())
                return nullptr;
        }
        route = it->second;
    }
    const int fd = m_source.OpenNode(route.devnode);
    const int error = errno;
    NoteOpen(route, fd >= 0, fd < 0 && (error == EACCES || error == EPERM));
    if (fd < 0)
        return nullptr; // no permission (no udev rule yet, or a mixed node), or gone
    if (m_tap != nullptr) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_described.insert(route.devnode).second)
            m_tap->Describe(route.devnode, m_source.Describe(route.devnode));
    }
    return MakeHidrawHandle(fd, std::move(route), m_tap);
}

void HidrawStack::Watch(std::function<void()> onChange) {
    m_source.Watch(std::move(onChange));
}

bool HidrawStack::Post(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) {
    return m_post && m_post(wnd, msg, wParam, lParam);
}

} // namespace orv::linux_
