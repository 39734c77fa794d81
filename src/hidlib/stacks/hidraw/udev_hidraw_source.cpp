/*
 * Lists the system's hidraw nodes through libudev, fills in each node's vendor and product ids
 * from its parent HID device and that device's report descriptor, watches for nodes being added or
 * removed, and renders a node's device chain as text. Nodes() and Describe() each create their own
 * udev context, so they can run on any thread. Watch() runs at most one Loop thread at a time and
 * stops it through an eventfd before starting another. Loop gathers a burst of add and remove
 * uevents into one onChange call, or calls it on a fixed timer when no udev monitor can be opened.
 */
#include "hidlib/stacks/hidraw/udev_hidraw_source.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace orv::linux_ {

namespace {

// Used only when there is no udev monitor: every poll timeout of this length calls onChange.
constexpr int kRescanFallbackMs = 2000;
// How long the nodes of one plug-in may keep coming before the listing:
// quiet for kBurstQuietMs, or kBurstMostMs after the first at most.
constexpr int kBurstQuietMs = 40;
constexpr std::chrono::milliseconds kBurstMostMs{250};
// Both descriptor readers stop at the kernel's descriptor limit, which is also the capacity of
// hidraw_report_descriptor.value.
constexpr std::size_t kMaxDescriptor = HID_MAX_DESCRIPTOR_SIZE;

// "0003:0000258A:00000090": bus, vendor, product.
bool ParseHidId(const char* text, std::uint16_t& vendor, std::uint16_t& product) {
    // All three fields are hex; the bus is parsed only so the match count can be checked, and the
    // casts keep the low 16 bits. "0003:0000258A:00000090" gives vendor 0x258A and product 0x0090.
    unsigned bus = 0;
    unsigned v = 0;
    unsigned p = 0;
    if (text == nullptr || std::sscanf(text, "%x:%x:%x", &bus, &v, &p) != 3)
        return false;
    vendor = static_cast<std::uint16_t>(v);
    product = static_cast<std::uint16_t>(p);
    return true;
}

// Returns empty when the sysfs file cannot be opened, so DescribeNode then falls back to asking
// the node itself.
std::vector<std::uint8_t> ReadSysfsDescriptor(const char* hidSyspath) {
    std::ifstream file(std::string(hidSyspath) + "/report_descriptor", std::ios::binary);
    if (!file)
        return {};
    std::vector<std::uint8_t> bytes;
    char c;
    while (bytes.size() < kMaxDescriptor && file.get(c))
        bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

// Needs read access to the node, which sysfs does not.
std::vector<std::uint8_t> ReadNodeDescriptor(const char* devnode) {
    const int fd = open(devnode, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::vector<std::uint8_t> bytes;
    int size = 0;
    hidraw_report_descriptor descriptor{};
    // The size is checked against the cap before HIDIOCGRDESC fills the fixed-size buffer; a
    // failed ioctl leaves the result empty.
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 &&
        static_cast<std::size_t>(size) <= kMaxDescriptor) {
        descriptor.size = static_cast<std::uint32_t>(size);
        if (ioctl(fd, HIDIOCGRDESC, &descriptor) == 0)
            bytes.assign(descriptor.value, descriptor.value + size);
    }
    close(fd);
    return bytes;
}

// Fails when the node has no device file, no "hid" parent, an unreadable HID_ID, or a descriptor
// that neither source can supply; Nodes() leaves such a node out of the list.
bool DescribeNode(udev_device* device, HidrawNode& node) {
    const char* devnode = udev_device_get_devnode(device);
    // The parent is borrowed from `device` and is released along with it, so it is never unreffed
    // here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    if (devnode == nullptr || hid == nullptr ||
        !ParseHidId(udev_device_get_property_value(hid, "HID_ID"), node.vendorId, node.productId))
        return false;
    node.devnode = devnode;
    node.descriptor = ReadSysfsDescriptor(udev_device_get_syspath(hid));
    if (node.descriptor.empty())
        node.descriptor = ReadNodeDescriptor(devnode);
    return !node.descriptor.empty();
}

// One device of a node's chain in umockdev's text form: its path, subsystem
// and type, the properties and attributes that say what it is (never a
// serial number), and the node's name.
std::string DescribeDevice(udev_device* device) {
    // Returns empty when the device has no devpath or subsystem, and Describe then leaves that
    // link out of the chain.
    const char* devpath = udev_device_get_devpath(device);
    const char* subsystem = udev_device_get_subsystem(device);
    if (devpath == nullptr || subsystem == nullptr)
        return {};
    std::string text = std::string("P: ") + devpath + "\n";
    const bool hidraw = std::strcmp(subsystem, "hidraw") == 0;
    if (hidraw && udev_device_get_sysname(device) != nullptr)
        text += std::string("N: ") + udev_device_get_sysname(device) + "\n";
    text += std::string("E: SUBSYSTEM=") + subsystem + "\n";
    for (const char* property : {"DEVTYPE", "DEVNAME", "HID_ID", "HID_NAME"}) {
        const char* value = udev_device_get_property_value(device, property);
        if (value != nullptr)
            text += std::string("E: ") + property + "=" + value + "\n";
    }
    for (const char* attribute :
         {"dev", "idVendor", "idProduct", "bcdDevice", "manufacturer", "product",
          "bInterfaceNumber", "bInterfaceClass", "bInterfaceSubClass", "bInterfaceProtocol"}) {
        const char* value = udev_device_get_sysattr_value(device, attribute);
        // Values that contain a newline are skipped so that each entry stays on its own single
        // line.
        if (value != nullptr && std::strchr(value, '\n') == nullptr)
            text += std::string("A: ") + attribute + "=" + value + "\n";
    }
    // Only the "hid" device gets its report descriptor, written as two uppercase hex digits per
    // byte.
    if (std::strcmp(subsystem, "hid") == 0) {
        const std::vector<std::uint8_t> bytes =
            ReadSysfsDescriptor(udev_device_get_syspath(device));
        if (!bytes.empty()) {
            text += "H: report_descriptor=";
            char hex[3];
            for (std::uint8_t b : bytes) {
                std::snprintf(hex, sizeof hex, "%02X", b);
                text += hex;
            }
            text += "\n";
        }
    }
    // The trailing blank line separates one device's block from the next.
    return text + "\n";
}

class UdevHidrawSource final : public IHidrawSource {
public:
    // Stops and joins the watcher thread before the object goes, since that thread calls Loop on
    // `this`.
    ~UdevHidrawSource() override { Watch({}); }

    std::vector<HidrawNode> Nodes() override {
        std::vector<HidrawNode> nodes;
        // A udev context is not to be shared between threads: one per listing.
        udev* context = udev_new();
        if (context == nullptr)
            return nodes;
        udev_enumerate* listing = udev_enumerate_new(context);
        if (listing != nullptr && udev_enumerate_add_match_subsystem(listing, "hidraw") >= 0 &&
            udev_enumerate_scan_devices(listing) >= 0) {
            udev_list_entry* entry = nullptr;
            // Entries that fail to become a device, or that DescribeNode rejects, are skipped
            // silently.
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing)) {
                udev_device* device =
                    udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (device == nullptr)
                    continue;
                HidrawNode node;
                if (DescribeNode(device, node))
                    nodes.push_back(std::move(node));
                udev_device_unref(device);
            }
        }
        if (listing != nullptr)
            udev_enumerate_unref(listing);
        udev_unref(context);
        return nodes;
    }

    void Watch(std::function<void()> onChange) override {
        // The stop path writes to the eventfd so that the poll in Loop wakes up, retrying only on
        // EINTR; the thread is joined before the fd is closed so Loop never polls a closed
        // descriptor.
        std::lock_guard<std::mutex> guard(m_watchLock);
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            while (write(m_stop, &one, sizeof one) < 0 && errno == EINTR) {
            }
            m_thread.join();
            close(m_stop);
            m_stop = -1;
        }
        if (!onChange)
            return;
        // If the eventfd cannot be created, no thread starts and no changes are reported.
        m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stop < 0)
            return;
        m_thread = std::thread([this, onChange = std::move(onChange)] { Loop(onChange); });
    }

    std::string Describe(const std::string& devnode) override {
        udev* context = udev_new();
        if (context == nullptr)
            return {};
        // The sysname is the part of the path after the last slash: "/dev/hidraw3" gives
        // "hidraw3".
        const std::size_t slash = devnode.rfind('/');
        udev_device* node = udev_device_new_from_subsystem_sysname(
            context, "hidraw", devnode.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
        std::vector<std::string> chain; // the node first
        if (node != nullptr) {
            chain.push_back(DescribeDevice(node));
            udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
            if (hid != nullptr) {
                chain.push_back(DescribeDevice(hid));
                udev_device* interface =
                    udev_device_get_parent_with_subsystem_devtype(hid, "usb", "usb_interface");
                if (interface != nullptr)
                    chain.push_back(DescribeDevice(interface));
                udev_device* usb =
                    udev_device_get_parent_with_subsystem_devtype(hid, "usb", "usb_device");
                if (usb != nullptr)
                    chain.push_back(DescribeDevice(usb));
            }
            udev_device_unref(node); // the parents belong to it
        }
        udev_unref(context);
        std::string text;
        // Walks the chain in reverse so the text lists the USB device, the interface, the hid
        // device and then the node.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            text += *it;
        return text;
    }

    int OpenNode(const std::string& devnode) override {
        return open(devnode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    }

private:
    void Loop(const std::function<void()>& onChange) {
        udev* context = udev_new();
        udev_monitor* monitor =
            context != nullptr ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
        // If filtering or receiving cannot be set up, the monitor is dropped and the loop falls
        // back to the timer.
        if (monitor != nullptr &&
            (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving(monitor) < 0)) {
            udev_monitor_unref(monitor);
            monitor = nullptr;
        }
        const int monitorFd = monitor != nullptr ? udev_monitor_get_fd(monitor) : -1;
        // A keyboard's interfaces come as a burst of nodes, one uevent each.
        // Told once the burst is over, one listing finds them all, and the
        // plug handling it starts finds the commands collection among them.
        bool pending = false;
        std::chrono::steady_clock::time_point pendingSince;
        for (;;) {
            pollfd fds[2] = {{m_stop, POLLIN, 0}, {monitorFd, POLLIN, 0}};
            // With a monitor and nothing pending, poll waits indefinitely. While a burst is
            // pending, it waits at most kBurstQuietMs and never past the burst's end: 200 ms in,
            // 50 are left and the wait is 40; 230 ms in, it is 20; past 250 ms the wait is 0.
            int timeout = monitorFd < 0 ? kRescanFallbackMs : -1;
            if (pending) {
                const auto left = kBurstMostMs - (std::chrono::steady_clock::now() - pendingSince);
                timeout = static_cast<int>(std::clamp<std::int64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(left).count(), 0,
                    kBurstQuietMs));
            }
            const int ready = poll(fds, monitorFd >= 0 ? 2 : 1, timeout);
            // Only real poll errors end the loop; EINTR goes round again.
            if (ready < 0 && errno != EINTR)
                break;
            // Any event on the stop fd, including an error flag, ends the thread.
            if (fds[0].revents != 0)
                break;
            if (monitorFd < 0) {
                if (ready == 0)
                    onChange();
                continue;
            }
            // Only the first add or remove starts the burst clock. Later events keep poll
            // returning before the quiet wait expires, so they delay onChange until the burst
            // ends.
            if ((fds[1].revents & POLLIN) != 0 && TakeChange(monitor) && !pending) {
                pending = true;
                pendingSince = std::chrono::steady_clock::now();
            }
            // Fires once the quiet wait expires with no event (ready == 0), or once the burst
            // reaches kBurstMostMs even if events keep coming.
            if (pending &&
                (ready == 0 || std::chrono::steady_clock::now() - pendingSince >= kBurstMostMs)) {
                pending = false;
                onChange();
            }
        }
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        if (context != nullptr)
            udev_unref(context);
    }

    // Reads one uevent: whether a node came or went.
    static bool TakeChange(udev_monitor* monitor) {
        // A null device means nothing could be read, which counts as no change.
        udev_device* device = udev_monitor_receive_device(monitor);
        if (device == nullptr)
            return false;
        const char* action = udev_device_get_action(device);
        const bool change = action != nullptr &&
                            (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
        udev_device_unref(device);
        return change;
    }

    std::mutex m_watchLock; // one Watch at a time
    std::thread m_thread;
    int m_stop = -1;
};

} // namespace

std::unique_ptr<IHidrawSource> MakeUdevHidrawSource() {
    return std::make_unique<UdevHidrawSource>();
}

} // namespace orv::linux_
