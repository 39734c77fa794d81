// Keyboards under umockdev for the tests of the real path: sysfs devices and
// hidraw nodes that udev lists and the service opens as it would a real
// keyboard's, the keyboard's vendor node answering through the one firmware
// model (hidlib/firmware/keyboard_firmware.h), every other node watched so
// that any use of it shows.
//
// The test program runs under umockdev-wrapper; everything of umockdev runs
// on a thread of the testbed's own (its handlers answer there), so the test
// may wait in blocking calls while the service talks to the nodes.
#pragma once

#include "hidlib/firmware/keyboard_firmware.h"

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _UMockdevTestbed;
struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;

namespace orv::linux_test {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const Bytes& bytes);
Bytes FromHex(const std::string& text);

// What passed between the service and one node, in order.
struct NodeEvent {
    enum Kind { Open, Close, Write, SetFeature, GetFeature, Input, Descriptor, Other };
    double ms = 0; // since the testbed began
    std::string node;
    Kind kind = Other;
    Bytes bytes; // written, or given back
    bool failed = false;
};
const char* KindName(NodeEvent::Kind kind);

// How the keyboard's vendor node misbehaves.
struct Faults {
    int writeErrno = 0;          // write() fails with this errno (EIO, ENODEV)
    int failWrites = 0;          // ... this many times (-1: always)
    bool wrongFeatureId = false; // GET_FEATURE answers with another report's id
    bool descriptorOnlyByIoctl = false;
    bool malformedDescriptor = false;
};

class EmulatedKeyboards {
public:
    EmulatedKeyboards();
    ~EmulatedKeyboards();
    EmulatedKeyboards(const EmulatedKeyboards&) = delete;
    EmulatedKeyboards& operator=(const EmulatedKeyboards&) = delete;

    // The testbed's folder (UMOCKDEV_DIR, set in this process's environment).
    const std::string& Root() const { return m_root; }

    // Plugs in a keyboard (boot-keyboard, vendor and consumer interfaces,
    // each a hidraw node of the next free number) on USB port `port` of the
    // first bus (0: the next free one, from 1 on); its index.
    int PlugKeyboard(const Faults& faults = {}, int port = 0);
    // The keyboard plugged in again after Unplug: its firmware's state kept,
    // its nodes under new names, as the kernel gives them; its new index.
    int Replug(int keyboard);
    // Another maker's mouse.
    void PlugMouse();
    // Pulls a keyboard out: a remove uevent for each node, then its devices go.
    void Unplug(int keyboard);
    // Devices described in umockdev's text form, the named node (if any)
    // answered by `answer` instead of the firmware.
    using Answer = std::function<bool(_UMockdevIoctlClient* client, bool write)>;
    void PlugDescription(const std::string& description, const std::string& node, Answer answer);

    // The keyboard's nodes: its vendor node, and all of its own.
    std::string VendorNode(int keyboard) const;
    std::vector<std::string> Nodes(int keyboard) const;
    std::vector<std::string> AllNodes() const;
    // The sysfs report descriptor file of a node, when it has one.
    std::string DescriptorFile(const std::string& node) const;
    // Who may open the node (its PTY's mode).
    void SetNodeMode(const std::string& node, unsigned mode);
    // Lets a user other than root reach the testbed (its folder, the ioctl sockets).
    void OpenToAll();

    // An input report from the keyboard's vendor node.
    void SendInput(int keyboard, const Bytes& report);

    std::vector<NodeEvent> Events() const;
    // Events of one node, or of every node but those of `except`.
    std::vector<NodeEvent> EventsOf(const std::string& node) const;
    hid::KeyboardFirmware Firmware(int keyboard) const;
    void SetFaults(int keyboard, const Faults& faults);

    double Now() const;
    // Runs `work` on the testbed's thread and waits for it.
    void Run(const std::function<void()>& work);

    // For handlers of PlugDescription: the event log.
    void Note(NodeEvent event);

private:
    struct Node;
    struct Keyboard;

    void Loop();
    int PlugKeyboard(const Faults& faults, int port, const hid::KeyboardFirmware* firmware);
    std::string NextNode();
    void Attach(Node& node);
    void MakeRaw(const Node& node);
    static int OnIoctl(_UMockdevIoctlBase*, _UMockdevIoctlClient*, void*);
    static int OnWrite(_UMockdevIoctlBase*, _UMockdevIoctlClient*, void*);
    static void OnConnected(_UMockdevIoctlBase*, _UMockdevIoctlClient*, void*);
    static void OnVanished(_UMockdevIoctlBase*, _UMockdevIoctlClient*, void*);
    bool Ioctl(Node& node, _UMockdevIoctlClient* client);
    bool Written(Node& node, _UMockdevIoctlClient* client);

    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    _UMockdevTestbed* m_testbed = nullptr;
    std::string m_root;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;

    mutable std::mutex m_lock; // everything below
    int m_nextNode = 0;
    int m_nextHid = 1;
    int m_nextUsb = 1;
    std::vector<Keyboard*> m_keyboards;
    std::map<std::string, Node*> m_nodes;
    std::vector<NodeEvent> m_events;
};

} // namespace orv::linux_test
