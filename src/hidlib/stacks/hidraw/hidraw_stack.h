// The HID stack seam (hidlib/engine/hid_stack.h) over Linux hidraw nodes, so the
// library's logic for real keyboards (hid_engine) runs on Linux unchanged.
//
// A node is one USB interface and may hold several top-level collections;
// Windows lists each as a device of its own, and so does this stack: each
// top-level collection of a node's report descriptor is one CollectionInfo,
// its path the node's with the collection's usage page and usage after a
// '#' ("/dev/hidraw3#ff00:0002"). Opening a collection opens the node once
// more: the kernel gives every open file its own copy of each input report,
// and the handle keeps only the reports whose id belongs to its collection
// (all of them when the node holds one collection or numbers no reports),
// so each collection's reader sees what Windows would give it.
//
// Byte 0 of every report is its id, as on Windows, also on a node that
// numbers no reports: such a node's input reports come without it, so the
// handle puts a 0 in front; an output or feature report goes to the kernel
// as it is, which drops a leading 0 itself for such a node.
//
// A node the user may not open is told of once, on standard error (the
// journal), and kept in AccessProblem() for the bus, until it opens or goes:
// the udev rule opens only nodes of vendor collections alone, so a keyboard
// whose vendor collections share a node with its key reports stays closed,
// and the line says why.
//
// Of two devices of one kind (the same ids and collections: two keyboards
// of the same model) only one is listed: the one in use until it goes, else
// the first udev lists; OtherDevices() names the other for the bus. A node
// whose report descriptor is malformed is told of once and left alone.
//
// Where the nodes come from is behind IHidrawSource: udev on a real system
// (udev_hidraw_source.h), a list of nodes in the tests.
#pragma once

#include "hidlib/engine/hid_stack.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orv::linux_ {

// One hidraw node: its device file, the ids of the HID device it belongs to
// and that device's report descriptor.
struct HidrawNode {
    std::string devnode;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::vector<std::uint8_t> descriptor;
};

class IHidrawSource {
public:
    virtual ~IHidrawSource() = default;

    // The nodes present now.
    virtual std::vector<HidrawNode> Nodes() = 0;
    // Starts calling `onChange` (on a thread of the source) whenever a node
    // is added or removed; an empty function stops it, and once that returns
    // no call is running or follows.
    virtual void Watch(std::function<void()> onChange) = 0;
    // Opens a node for reading and writing without blocking (O_RDWR |
    // O_CLOEXEC | O_NONBLOCK); -1, with errno set, when that fails.
    virtual int OpenNode(const std::string& devnode) = 0;
    // The node and the devices above it (its hid device, USB interface and
    // USB device) in umockdev's text form ("P:", "E:", "A:", "H:", "N:"
    // lines, parents first), for a recording; empty where unknown.
    virtual std::string Describe(const std::string& devnode) {
        (void)devnode;
        return {};
    }
};

// Told of everything that passes on the nodes the stack opens, for a
// recording: each node's description once when first opened ("describe",
// the text in `text`), and every write, SET_FEATURE, GET_FEATURE answer and
// input report with its bytes. Called on the transfer's own thread.
struct HidrawTap {
    virtual ~HidrawTap() = default;
    virtual void Describe(const std::string& devnode, const std::string& text) = 0;
    virtual void Report(const std::string& devnode, const char* kind, const std::uint8_t* bytes,
                        std::size_t length) = 0;
};

using PostFunction = std::function<bool(WndHandle, MsgId, WParam, LParam)>;

class HidrawStack final : public hid::IHidStack {
public:
    // `post` is the window system's thread-safe post (the library's notices).
    HidrawStack(IHidrawSource& source, PostFunction post);

    std::vector<hid::CollectionInfo> Enumerate() override;
    std::unique_ptr<hid::IHidHandle> Open(const std::u16string& path) override;
    void Watch(std::function<void()> onChange) override;
    bool Post(WndHandle wnd, MsgId msg, WParam wParam, LParam lParam) override;

    // Why the keyboard is listed but cannot be opened, for people: one
    // sentence per node that refused us (permission denied), empty when
    // none did. Any thread.
    std::string AccessProblem();
    // The devices of a kind already in use (the same ids and collections: a
    // second keyboard of the same model), left alone while the first is
    // there; one sentence per node, empty when none. Any thread.
    std::string OtherDevices();
    // Everything on the opened nodes goes to `tap` too (null: nothing); set
    // before the first listing. The tap outlives the stack.
    void SetTap(HidrawTap* tap) { m_tap = tap; }

    // What a handle needs to know of its collection.
    struct Route {
        std::string devnode;
        bool numbered = false;         // the node's reports carry their id
        bool wholeNode = false;        // the node's only collection: every report is its
        std::vector<std::uint8_t> ids; // otherwise, the ids that are its
        // What else the node carries ("collections 0001:0006 ..."), for which
        // the udev rule leaves it closed; empty on a node of vendor collections alone.
        std::string others;
        // The collection's longest input report, its id byte counted.
        std::size_t inputLength = 0;
    };

private:
    std::vector<hid::CollectionInfo> ListLocked();
    void NoteOpen(const Route& route, bool opened, bool refused);

    IHidrawSource& m_source;
    const PostFunction m_post;
    std::mutex m_lock;
    std::map<std::u16string, Route> m_routes;    // of the latest listing, by path
    std::map<std::string, std::string> m_driven; // the node in use, by kind of device
    std::set<std::string> m_malformed;           // nodes told of for their descriptor
    // Apart from m_lock, so the bus's reading never waits for a listing.
    std::mutex m_accessLock;
    std::map<std::string, std::string> m_refused; // why, by node, of nodes that refused us
    std::vector<std::pair<std::string, std::string>> m_others; // left alone, and the node in use
    std::set<std::string> m_inUse;                             // nodes opened
    HidrawTap* m_tap = nullptr;
    std::set<std::string> m_described; // nodes the tap has the description of
};

// An open collection over a node's file descriptor, which it owns. Public for
// the tests, which give it one end of a socket pair.
std::unique_ptr<hid::IHidHandle> MakeHidrawHandle(int fd, HidrawStack::Route route,
                                                  HidrawTap* tap = nullptr);

} // namespace orv::linux_
