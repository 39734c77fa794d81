/*
 * Emulates USB keyboards and a mouse for tests by writing sysfs devices and hidraw nodes into a
 * umockdev testbed and answering the nodes' ioctls and writes. A dedicated thread owns the testbed
 * and its GLib main context. Public calls hand work to that thread through Run and wait for it,
 * while m_lock guards the counters, maps and event log that both threads touch. A keyboard's
 * vendor node routes writes and SET_FEATURE reports through a hid::KeyboardFirmware and keeps each
 * reply by report id, so a later GET_FEATURE can read it back. Opens, closes and the requests
 * handled here are logged as timestamped NodeEvents for the tests to inspect.
 */
#include "emulated_keyboard.h"

#include "hid_descriptor_fixtures.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace orv::linux_test {

namespace {

// Ends a call of the harness with what umockdev said went wrong.
[[noreturn]] void Throw(GError* error) {
    // The message is copied out first because g_error_free releases the GError that owns it.
    std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("umockdev: " + why);
}

// Every reply the firmware returns is zero-padded to this length before it is stored.
constexpr std::size_t kFeatureLength = 264;

// A consumer-control interface (media keys), 16-bit usages, no report ids.
const Bytes kConsumer = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x19, 0x00, 0x2A, 0x3C, 0x02, 0x15,
                         0x00, 0x26, 0x3C, 0x02, 0x95, 0x01, 0x75, 0x10, 0x81, 0x00, 0xC0};

// Two hex digits per byte with no separator, as umockdev's H: records expect. For example {0x0A,
// 0xFF} gives "0AFF".
std::string HexCompact(const Bytes& bytes) {
    std::string out;
    char byte[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        out += byte;
    }
    return out;
}

} // namespace

// Hex digits separated by single spaces, with none in front of the first. For example {0x0A, 0xFF}
// gives "0A FF". Four chars hold " FF" plus the terminator.
std::string Hex(const Bytes& bytes) {
    std::string out;
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, out.empty() ? "%02X" : " %02X", b);
        out += byte;
    }
    return out;
}

// Reads hex digit pairs of either case and skips every other character, so spaces and separators
// do no harm. A trailing odd digit is dropped: "0a 1B" gives {0x0A, 0x1B}, and "ABC" gives {0xAB}.
Bytes FromHex(const std::string& text) {
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            continue;
        // high holds the first digit of a pair and is -1 while none is pending.
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return bytes;
}

const char* KindName(NodeEvent::Kind kind) {
    switch (kind) {
    case NodeEvent::Open:
        return "open";
    case NodeEvent::Close:
        return "close";
    case NodeEvent::Write:
        return "write";
    case NodeEvent::SetFeature:
        return "set-feature";
    case NodeEvent::GetFeature:
        return "get-feature";
    case NodeEvent::Input:
        return "input";
    case NodeEvent::Descriptor:
        return "descriptor";
    case NodeEvent::Other:
        break;
    }
    // Reached for Other and for any value outside the enum.
    return "other";
}

// One emulated hidraw node. Its address is the signal data of its handler, so it must outlive that
// handler.
struct EmulatedKeyboards::Node {
    EmulatedKeyboards* owner = nullptr;
    std::string name; // "hidraw3"
    std::string syspath;
    Bytes descriptor;
    Keyboard* keyboard = nullptr; // set on the keyboard's vendor node
    Answer answer;                // answers instead of the firmware
    // Set by Unplug. After that, ioctls fail with ENODEV and writes fail with ENODEV.
    bool gone = false;
    // Owned reference, dropped in Loop before the node is deleted.
    UMockdevIoctlBase* handler = nullptr;
};

// A keyboard's devices and firmware state. It stays in m_keyboards after Unplug, so indices are
// never reused.
struct EmulatedKeyboards::Keyboard {
    // Unplug removes these in reverse, so children go before their parents.
    std::vector<std::string> syspaths; // devices, parents first
    std::vector<std::string> nodes;
    std::string vendorNode;
    hid::KeyboardFirmware firmware;
    // A SET_FEATURE or write that yields a reply replaces the entry for that reply's first byte.
    std::map<std::uint8_t, Bytes> feature; // the latest reply, by report id
    Faults faults;
};

// umockdev only works when its preload library is loaded, so anything else is refused at once.
EmulatedKeyboards::EmulatedKeyboards() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "umockdev") == nullptr)
        throw std::runtime_error("run under umockdev-wrapper");
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    std::mutex ready;
    std::condition_variable started;
    bool up = false;
    // The testbed is created on its own thread with m_context as thread default. The handlers
    // Attach sets up through Run are then dispatched by Loop on that thread.
    m_thread = std::thread([&] {
        g_main_context_push_thread_default(m_context);
        m_testbed = umockdev_testbed_new();
        gchar* root = umockdev_testbed_get_root_dir(m_testbed);
        m_root = root;
        g_free(root);
        {
            std::lock_guard<std::mutex> guard(ready);
            up = true;
        }
        started.notify_all();
        Loop();
    });
    // The constructor returns only once m_root is set, so Root() is valid right away.
    std::unique_lock<std::mutex> lock(ready);
    started.wait(lock, [&] { return up; });
}

// Blocks until the destructor quits the loop, then frees everything on the same thread that
// created it.
void EmulatedKeyboards::Loop() {
    g_main_loop_run(m_loop);
    // The handler is unreffed before its node is deleted, because the handler's signals carry the
    // node's address.
    for (auto& [name, node] : m_nodes) {
        if (node->handler != nullptr)
            g_object_unref(node->handler);
        delete node;
    }
    m_nodes.clear();
    for (Keyboard* keyboard : m_keyboards)
        delete keyboard;
    g_object_unref(m_testbed);
    g_main_context_pop_thread_default(m_context);
}

// The quit is queued through Run so it happens on the loop's own thread. The join then waits for
// Loop's cleanup.
EmulatedKeyboards::~EmulatedKeyboards() {
    Run([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    std::error_code error;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(m_root, error);
}

// Job lives on the caller's stack, which is sound only because the caller blocks until finished is
// set.
void EmulatedKeyboards::Run(const std::function<void()>& work) {
    struct Job {
        const std::function<void()>* work;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    } job{&work, {}, {}, false};
    // When called from the testbed thread, which owns the context, GLib runs the callback
    // directly. Nested calls therefore do not deadlock.
    g_main_context_invoke(
        m_context,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            (*j->work)();
            std::lock_guard<std::mutex> guard(j->lock);
            j->finished = true;
            j->done.notify_all();
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock<std::mutex> lock(job.lock);
    job.done.wait(lock, [&] { return job.finished; });
}

// Milliseconds since this object was constructed.
double EmulatedKeyboards::Now() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start)
        .count();
}

// Callable from either thread. The event is stamped here, so callers pass 0 for ms.
void EmulatedKeyboards::Note(NodeEvent event) {
    event.ms = Now();
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(std::move(event));
}

// Node numbers are shared by keyboards, the mouse and nothing else, so names run hidraw0, hidraw1
// and so on. Callers take the device minor from the digits after the six-letter prefix.
std::string EmulatedKeyboards::NextNode() {
    std::lock_guard<std::mutex> guard(m_lock);
    return "hidraw" + std::to_string(m_nextNode++);
}

namespace {

// One hid device and its hidraw node in umockdev's text form.
std::string HidAndNode(const std::string& parent, const std::string& hidName,
                       const std::string& hidId, const Bytes& descriptor, bool descriptorInSysfs,
                       const std::string& node, int minor, std::string& nodePath) {
    const std::string hid = parent + "/" + hidName;
    nodePath = hid + "/hidraw/" + node;
    // P: starts a device record, E: is a udev property, and H: is a binary attribute given in hex.
    std::string text = "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=" + hidId + "\n";
    if (descriptorInSysfs)
        text += "H: report_descriptor=" + HexCompact(descriptor) + "\n";
    // N: names the device node, and A: dev gives its major 241 with the node's minor.
    text += "\nP: " + nodePath + "\nN: " + node + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + node +
            "\nA: dev=241:" + std::to_string(minor) + "\n\n";
    return text;
}

} // namespace

// Everything runs on the testbed thread. The Node is registered under m_lock before Attach, so the
// handler can find the owner's state.
void EmulatedKeyboards::PlugDescription(const std::string& description, const std::string& node,
                                        Answer answer) {
    Run([&] {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error))
            Throw(error);
        // An empty name adds the devices alone, with no node handler.
        if (node.empty())
            return;
        auto* each = new Node;
        each->owner = this;
        each->name = node;
        each->answer = std::move(answer);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_nodes[node] = each;
        }
        Attach(*each);
    });
}

int EmulatedKeyboards::PlugKeyboard(const Faults& faults, int port) {
    return PlugKeyboard(faults, port, nullptr);
}

// Counters are claimed under the lock before the slow work, so concurrent plugs get distinct
// ports, hid ids and node names.
int EmulatedKeyboards::PlugKeyboard(const Faults& faults, int port,
                                    const hid::KeyboardFirmware* firmware) {
    auto* keyboard = new Keyboard;
    keyboard->faults = faults;
    if (firmware != nullptr)
        keyboard->firmware = *firmware;
    int usb;
    int hid;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An explicit port does not advance m_nextUsb, so a later automatic port may collide with
        // it.
        usb = port != 0 ? port : m_nextUsb++;
        hid = m_nextHid;
        // Three ids per keyboard, one per interface. For example, the first keyboard uses 0001 to
        // 0003 and the second 0004 to 0006.
        m_nextHid += 3;
    }
    const std::string device = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(usb);
    std::string text = "P: " + device +
                       "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=258a\n"
                       "A: idProduct=0090\n\n";
    keyboard->syspaths.push_back(device);
    struct Interface {
        Bytes descriptor;
        bool vendor;
    };
    Bytes vendor = linux_::fixtures::kVendorWithIds;
    if (faults.malformedDescriptor)
        vendor.pop_back(); // the last collection never ends
    // The index into this array is the USB interface number, and only interface 1 is the vendor
    // node.
    const Interface interfaces[] = {
        {linux_::fixtures::kBootKeyboard, false}, {vendor, true}, {kConsumer, false}};
    std::vector<Node*> nodes;
    for (int i = 0; i < 3; ++i) {
        const std::string interface =
            device + "/1-" + std::to_string(usb) + ":1." + std::to_string(i);
        text += "P: " + interface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n" +
                "A: bInterfaceNumber=0" + std::to_string(i) + "\n\n";
        char hidName[32];
        // For example, with hid 4 and i 1 the name is "0003:258A:0090.0005".
        std::snprintf(hidName, sizeof hidName, "0003:258A:0090.%04X", hid + i);
        const std::string name = NextNode();
        std::string nodePath;
        const bool vendorNode = interfaces[i].vendor;
        // Only the vendor node can lose its sysfs report_descriptor attribute. The other two keep
        // theirs.
        text += HidAndNode(interface, hidName, "0003:0000258A:00000090", interfaces[i].descriptor,
                           !(vendorNode && faults.descriptorOnlyByIoctl), name,
                           std::stoi(name.substr(6)), nodePath);
        auto* node = new Node;
        node->owner = this;
        node->name = name;
        node->syspath = nodePath;
        node->descriptor = interfaces[i].descriptor;
        if (vendorNode) {
            node->keyboard = keyboard;
            keyboard->vendorNode = "/dev/" + name;
        }
        // Pushed in the order interface, hid device, node, which keeps parents ahead of children
        // for Unplug.
        keyboard->syspaths.push_back(interface);
        keyboard->syspaths.push_back(interface + "/" + hidName);
        keyboard->syspaths.push_back(nodePath);
        keyboard->nodes.push_back("/dev/" + name);
        nodes.push_back(node);
    }
    int index;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The index is the keyboard's position in m_keyboards. For example, the third keyboard
        // plugged returns 2.
        index = static_cast<int>(m_keyboards.size());
        m_keyboards.push_back(keyboard);
        for (Node* node : nodes)
            m_nodes[node->name] = node;
    }
    Run([&] {
        GError* error = nullptr;
        // The node answers before udev tells of it, as a kernel's does: a
        // service that opens it on the add uevent meets the keyboard.
        for (Node* node : nodes)
            Attach(*node);
        if (!umockdev_testbed_add_from_string(m_testbed, text.c_str(), &error))
            Throw(error);
        // The node's path ends in hid/hidraw/hidrawN, so "../.." points at the hid device that
        // holds report_descriptor. MakeRaw needs the device nodes to exist already.
        for (Node* node : nodes) {
            // As the kernel links a node to its hid device (the udev rule reads through it).
            umockdev_testbed_set_attribute_link(m_testbed, ("/sys" + node->syspath).c_str(),
                                                "device", "../..");
            MakeRaw(*node);
        }
    });
    return index;
}

// The old entry stays as it is. The copy gets a new index, new node names and the next free USB
// port, not the old one.
int EmulatedKeyboards::Replug(int keyboard) {
    const hid::KeyboardFirmware firmware = Firmware(keyboard);
    Faults faults;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        faults = m_keyboards.at(static_cast<std::size_t>(keyboard))->faults;
    }
    // The firmware is set before the nodes exist: nothing can ask it earlier.
    const int again = PlugKeyboard(faults, 0, &firmware);
    return again;
}

// The mouse has no Keyboard, so any write or feature request on its node fails with EIO and is
// logged as failed.
void EmulatedKeyboards::PlugMouse() {
    const std::string device = "/devices/pci0000:00/0000:00:14.0/usb2/2-1";
    const std::string interface = device + "/2-1:1.0";
    const std::string name = NextNode();
    std::string nodePath;
    std::string text = "P: " + device +
                       "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n\nP: " + interface +
                       "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n" +
                       HidAndNode(interface, "0003:0F0F:1001.0100", "0003:00000F0F:00001001",
                                  linux_::fixtures::kMouseAndConsumer, true, name,
                                  std::stoi(name.substr(6)), nodePath);
    auto* node = new Node;
    node->owner = this;
    node->name = name;
    node->syspath = nodePath;
    node->descriptor = linux_::fixtures::kMouseAndConsumer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_nodes[name] = node;
    }
    Run([&] {
        GError* error = nullptr;
        Attach(*node);
        if (!umockdev_testbed_add_from_string(m_testbed, text.c_str(), &error))
            Throw(error);
        umockdev_testbed_set_attribute_link(m_testbed, ("/sys" + node->syspath).c_str(), "device",
                                            "../..");
        MakeRaw(*node);
    });
}

// Must run on the testbed thread, as it does within Run. The four signals all receive the Node's
// address.
void EmulatedKeyboards::Attach(Node& node) {
    node.handler =
        static_cast<UMockdevIoctlBase*>(g_object_new(umockdev_ioctl_base_get_type(), nullptr));
    g_signal_connect(node.handler, "handle-ioctl", G_CALLBACK(OnIoctl), &node);
    g_signal_connect(node.handler, "handle-write", G_CALLBACK(OnWrite), &node);
    g_signal_connect(node.handler, "client-connected", G_CALLBACK(OnConnected), &node);
    g_signal_connect(node.handler, "client-vanished", G_CALLBACK(OnVanished), &node);
    GError* error = nullptr;
    const std::string devnode = "/dev/" + node.name;
    if (!umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), node.handler, &error))
        Throw(error);
}

// If the node has no fd, or tcgetattr fails, its settings are left unchanged.
void EmulatedKeyboards::MakeRaw(const Node& node) {
    const std::string devnode = "/dev/" + node.name;
    // Reports are packets: no line discipline between the keyboard and the reader.
    const int pty = umockdev_testbed_get_dev_fd(m_testbed, devnode.c_str());
    termios raw{};
    if (pty >= 0 && tcgetattr(pty, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(pty, TCSANOW, &raw);
    }
}

// Marking the nodes gone comes first, so requests that arrive while the devices are being removed
// already get ENODEV.
void EmulatedKeyboards::Unplug(int keyboard) {
    Run([&] {
        std::vector<Node*> nodes;
        Keyboard* k;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            k = m_keyboards.at(static_cast<std::size_t>(keyboard));
            for (const std::string& devnode : k->nodes) {
                // The substr(5) call strips "/dev/" to get the key in m_nodes.
                nodes.push_back(m_nodes.at(devnode.substr(5)));
                nodes.back()->gone = true;
            }
        }
        // The kernel takes a device out of sysfs before udev tells of it: a
        // listing made on the event no longer finds it.
        for (Node* node : nodes) {
            std::error_code ignored;
            std::filesystem::remove(m_root + "/sys/class/hidraw/" + node->name, ignored);
        }
        // Remove uevents are sent for the hidraw nodes only. The parent devices are removed
        // without events of their own.
        for (Node* node : nodes)
            umockdev_testbed_uevent(m_testbed, ("/sys" + node->syspath).c_str(), "remove");
        for (auto it = k->syspaths.rbegin(); it != k->syspaths.rend(); ++it)
            umockdev_testbed_remove_device(m_testbed, ("/sys" + *it).c_str());
    });
}

// These lookups throw std::out_of_range for an index that was never returned by PlugKeyboard.
std::string EmulatedKeyboards::VendorNode(int keyboard) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keyboards.at(static_cast<std::size_t>(keyboard))->vendorNode;
}

std::vector<std::string> EmulatedKeyboards::Nodes(int keyboard) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keyboards.at(static_cast<std::size_t>(keyboard))->nodes;
}

std::vector<std::string> EmulatedKeyboards::AllNodes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> all;
    for (const auto& [name, node] : m_nodes)
        all.push_back("/dev/" + name);
    return all;
}

// The node is named as "/dev/hidraw1". For a vendor node plugged with descriptorOnlyByIoctl, the
// path is returned but no such file exists.
std::string EmulatedKeyboards::DescriptorFile(const std::string& node) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // As the udev rule names it: through the node's link to its hid device.
    return m_root + "/sys" + m_nodes.at(node.substr(5))->syspath + "/device/report_descriptor";
}

// Under the testbed root the node is a symlink to its pty, and the mode set is the pty's. The call
// throws if the link cannot be read or chmod fails.
void EmulatedKeyboards::SetNodeMode(const std::string& node, unsigned mode) {
    std::error_code error;
    const auto pty = std::filesystem::read_symlink(m_root + node, error);
    if (error || chmod(pty.c_str(), mode) != 0)
        throw std::runtime_error("cannot change the mode of " + node);
}

// The chmod results are not checked.
void EmulatedKeyboards::OpenToAll() {
    chmod(m_root.c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root + "/ioctl")) {
        if (entry.is_socket())
            chmod(entry.path().c_str(), 0777);
    }
}

// Bytes written to the pty reach the node's reader as one report because MakeRaw turned off line
// processing. A short or failed write throws.
void EmulatedKeyboards::SendInput(int keyboard, const Bytes& report) {
    const std::string devnode = VendorNode(keyboard);
    Run([&] {
        const int pty = umockdev_testbed_get_dev_fd(m_testbed, devnode.c_str());
        if (pty < 0 ||
            write(pty, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            throw std::runtime_error("no input to " + devnode);
    });
    // Logged only after the write succeeded.
    Note({0, devnode, NodeEvent::Input, report, false});
}

std::vector<NodeEvent> EmulatedKeyboards::Events() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

// Matches the node string exactly, such as "/dev/hidraw1". It filters a copy taken under the lock.
std::vector<NodeEvent> EmulatedKeyboards::EventsOf(const std::string& node) const {
    std::vector<NodeEvent> of;
    for (NodeEvent& event : Events()) {
        if (event.node == node)
            of.push_back(std::move(event));
    }
    return of;
}

hid::KeyboardFirmware EmulatedKeyboards::Firmware(int keyboard) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keyboards.at(static_cast<std::size_t>(keyboard))->firmware;
}

// Replaces every fault, including the remaining failWrites count.
void EmulatedKeyboards::SetFaults(int keyboard, const Faults& faults) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_keyboards.at(static_cast<std::size_t>(keyboard))->faults = faults;
}

// Static trampolines: data is the Node given in Attach. TRUE tells umockdev the request was
// handled.
int EmulatedKeyboards::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data) {
    auto* node = static_cast<Node*>(data);
    return node->owner->Ioctl(*node, client) ? TRUE : FALSE;
}

int EmulatedKeyboards::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data) {
    auto* node = static_cast<Node*>(data);
    return node->owner->Written(*node, client) ? TRUE : FALSE;
}

void EmulatedKeyboards::OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient*, void* data) {
    auto* node = static_cast<Node*>(data);
    node->owner->Note({0, "/dev/" + node->name, NodeEvent::Open, {}, false});
}

void EmulatedKeyboards::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient*, void* data) {
    auto* node = static_cast<Node*>(data);
    node->owner->Note({0, "/dev/" + node->name, NodeEvent::Close, {}, false});
}

namespace {

// Copies the bytes umockdev holds for the caller's buffer.
Bytes Retrieve(UMockdevIoctlData* data) {
    guint8* bytes = nullptr;
    gint length = 0;
    umockdev_ioctl_data_retrieve(data, &bytes, &length);
    return Bytes(bytes, bytes + length);
}

} // namespace

// A node plugged with an Answer hands every ioctl to it, with nothing logged here.
bool EmulatedKeyboards::Ioctl(Node& node, UMockdevIoctlClient* client) {
    if (node.answer)
        return node.answer(client, false);
    const std::string devnode = "/dev/" + node.name;
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    if (node.gone) {
        Note({0, devnode, NodeEvent::Other, {}, true});
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    // For the feature ioctls the size field carries the caller's buffer length.
    const std::size_t size = _IOC_SIZE(request);
    // 'H' is the hidraw ioctl type, and any other type is refused as not a tty-style request.
    if (_IOC_TYPE(request) != 'H') {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
    Keyboard* keyboard = node.keyboard;
    switch (_IOC_NR(request)) {
    // The descriptor size is written back as an int.
    case _IOC_NR(HIDIOCGRDESCSIZE): {
        UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        int length = static_cast<int>(node.descriptor.size());
        umockdev_ioctl_data_update(value, 0, reinterpret_cast<guint8*>(&length), sizeof length);
        Note({0, devnode, NodeEvent::Descriptor, {}, false});
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case _IOC_NR(HIDIOCGRDESC): {
        UMockdevIoctlData* value =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        Bytes given = node.descriptor;
        // Offset 4 skips the size field of hidraw_report_descriptor and writes the descriptor
        // bytes into value.
        umockdev_ioctl_data_update(value, 4, given.data(), static_cast<gint>(given.size()));
        Note({0, devnode, NodeEvent::Descriptor, given, false});
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    // These requests encode a length, so they are matched by number alone.
    case 0x06: // HIDIOCSFEATURE(len)
    case 0x07: // HIDIOCGFEATURE(len)
        break;
    default:
        Note({0, devnode, NodeEvent::Other, {}, true});
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
    Bytes bytes = Retrieve(buffer);
    // Nodes without a Keyboard, and empty buffers, fail with EIO.
    if (keyboard == nullptr || bytes.empty()) {
        Note({0, devnode, NodeEvent::Other, bytes, true});
        umockdev_ioctl_client_complete(client, -1, EIO);
        return true;
    }
    // Held while firmware and feature state are read or changed, since tests may call Firmware or
    // SetFaults from their own thread.
    std::unique_lock<std::mutex> lock(m_lock);
    // SET_FEATURE: the firmware takes the caller's report, and any reply it makes is kept for the
    // next GET_FEATURE of the reply's id. The call reports the full buffer length as written.
    if (_IOC_NR(request) == 0x06) {
        hid::KeyboardFirmware::Taken taken = keyboard->firmware.Take(bytes.data(), bytes.size());
        if (!taken.reply.empty()) {
            taken.reply.resize(kFeatureLength, 0);
            keyboard->feature[taken.reply[0]] = taken.reply;
        }
        lock.unlock();
        Note({0, devnode, NodeEvent::SetFeature, bytes, false});
        umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
        return true;
    }
    // GET_FEATURE: the caller puts the report id in the first byte.
    const std::uint8_t id = bytes[0];
    // The reply is exactly the caller's size: a stored reply is cut or zero-filled to fit. For
    // example, a 9-byte request for id 5 gets the first 9 bytes of the stored id-5 reply, or 5
    // followed by eight zeros if none is stored.
    Bytes reply(size, 0);
    reply[0] = id;
    auto owed = keyboard->feature.find(id);
    if (owed != keyboard->feature.end())
        std::copy_n(owed->second.begin(), std::min(size, owed->second.size()), reply.begin());
    // The reply stays stored, and only the id returned changes: a request for 5 comes back as 6.
    if (keyboard->faults.wrongFeatureId)
        reply[0] = static_cast<std::uint8_t>(id + 1);
    lock.unlock();
    umockdev_ioctl_data_update(buffer, 0, reply.data(), static_cast<gint>(reply.size()));
    Note({0, devnode, NodeEvent::GetFeature, reply, false});
    umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
    return true;
}

// Writes go through the same firmware and reply store as SET_FEATURE, so a reply caused by a write
// can be read with GET_FEATURE.
bool EmulatedKeyboards::Written(Node& node, UMockdevIoctlClient* client) {
    if (node.answer)
        return node.answer(client, true);
    const std::string devnode = "/dev/" + node.name;
    Bytes bytes = Retrieve(umockdev_ioctl_client_get_arg(client));
    std::unique_lock<std::mutex> lock(m_lock);
    Keyboard* keyboard = node.keyboard;
    // ENODEV after Unplug takes precedence, then EIO for a node with no keyboard.
    int error = node.gone ? ENODEV : keyboard == nullptr ? EIO : 0;
    // A writeErrno of 0 disables the fault whatever failWrites says.
    if (error == 0 && keyboard->faults.writeErrno != 0 && keyboard->faults.failWrites != 0) {
        error = keyboard->faults.writeErrno;
        // A count of -1 never drops, so writes keep failing. For example, with EIO and 2, the
        // first two writes fail and the third reaches the firmware.
        if (keyboard->faults.failWrites > 0)
            --keyboard->faults.failWrites;
    }
    if (error == 0) {
        hid::KeyboardFirmware::Taken taken = keyboard->firmware.Take(bytes.data(), bytes.size());
        if (!taken.reply.empty()) {
            taken.reply.resize(kFeatureLength, 0);
            keyboard->feature[taken.reply[0]] = taken.reply;
        }
    }
    lock.unlock();
    // Failed writes are logged with their bytes, and a successful one returns the full length
    // written.
    Note({0, devnode, NodeEvent::Write, bytes, error != 0});
    if (error != 0)
        umockdev_ioctl_client_complete(client, -1, error);
    else
        umockdev_ioctl_client_complete(client, static_cast<glong>(bytes.size()), 0);
    return true;
}

} // namespace orv::linux_test
