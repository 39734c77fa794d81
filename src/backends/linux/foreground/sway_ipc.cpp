/*
 * Asks sway over its UNIX IPC socket for the window tree and pulls out the focused window's
 * process id and app id. SwayFocusedWindow builds a 14-byte header holding the magic, a zero
 * payload length and the get-tree type, sends it, and reads a reply header of the same shape into
 * the same buffer. It then reads the JSON body that header announces and hands it to
 * FocusedWindowOfTree. FocusedWindowOfTree parses the body with json-glib, finds the focused node
 * with FindFocused, and keeps it only when it carries a usable pid. A 0.5 s send and receive limit
 * makes a stalled peer fail a read or write rather than hold the caller.
 */
#include "backends/linux/foreground/sway_ipc.h"

#include <json-glib/json-glib.h>

#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace orv::linux_ {

namespace {

// Only the first kMagicSize bytes go on the wire; the terminating NUL of the literal is never
// sent.
constexpr char kMagic[] = "i3-ipc";
constexpr std::size_t kMagicSize = 6;
// The reply repeats the request's type, and the check after the reply header relies on that to
// reject any other message.
constexpr std::uint32_t kGetTree = 4;
// A tree is a few kilobytes per window; anything near this is not sway's.
constexpr std::uint32_t kLargestReply = 16u << 20;

// Loops over short writes. A write that returns 0 or -1, including one cut off by the caller's
// SO_SNDTIMEO, ends the loop with false.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A read of 0 means the peer closed before `size` bytes came. Returning false then means a
// truncated reply is never parsed.
bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Depth first through tiled and floating children; the focused node is a window
// when it has a process.
const JsonObject* FindFocused(JsonObject* node, int depth) {
    // Bounds the recursion on deeply nested input. A focused node below depth 64 is treated as
    // absent.
    if (depth > 64)
        return nullptr;
    // Returns the first focused node in depth-first order, with "nodes" searched before
    // "floating_nodes". The node may be a container without a pid, and the caller filters such
    // nodes out.
    if (json_object_has_member(node, "focused") && json_object_get_boolean_member(node, "focused"))
        return node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!json_object_has_member(node, children))
            continue;
        JsonNode* member = json_object_get_member(node, children);
        if (!JSON_NODE_HOLDS_ARRAY(member))
            continue;
        JsonArray* array = json_node_get_array(member);
        for (guint i = 0; i < json_array_get_length(array); ++i) {
            JsonNode* child = json_array_get_element(array, i);
            if (!JSON_NODE_HOLDS_OBJECT(child))
                continue;
            // The first hit in any subtree ends the whole search.
            if (const JsonObject* found = FindFocused(json_node_get_object(child), depth + 1))
                return found;
        }
    }
    return nullptr;
}

// Yields "" when the member is missing, is an object or array, or is a JSON null, so a window
// whose app_id is null ends with an empty appId.
std::string StringMember(JsonObject* object, const char* name) {
    JsonNode* member = json_object_get_member(object, name);
    if (member == nullptr || !JSON_NODE_HOLDS_VALUE(member) ||
        json_node_get_value_type(member) != G_TYPE_STRING)
        return {};
    return json_node_get_string(member);
}

} // namespace

// The parser owns every node, so `focused` is only used before the unref below. A window is
// produced only for a focused node whose pid is a value between 1 and INT32_MAX.
std::optional<SwayWindow> FocusedWindowOfTree(const std::string& tree) {
    JsonParser* parser = json_parser_new();
    std::optional<SwayWindow> window;
    if (json_parser_load_from_data(parser, tree.data(), static_cast<gssize>(tree.size()),
                                   nullptr)) {
        JsonNode* root = json_parser_get_root(parser);
        const JsonObject* focused = root != nullptr && JSON_NODE_HOLDS_OBJECT(root)
                                        ? FindFocused(json_node_get_object(root), 0)
                                        : nullptr;
        // json-glib's getters take non-const objects; FindFocused returns const, so the constness
        // is dropped here.
        auto* node = const_cast<JsonObject*>(focused);
        if (node != nullptr && json_object_has_member(node, "pid")) {
            JsonNode* pid = json_object_get_member(node, "pid");
            // A pid held as an object, array or null reads as 0 and is rejected by the range check
            // below.
            gint64 value = JSON_NODE_HOLDS_VALUE(pid) ? json_node_get_int(pid) : 0;
            // Rejects 0 and negative pids, and keeps the cast to uint32 from wrapping.
            if (value > 0 && value <= INT32_MAX) {
                window = SwayWindow{static_cast<std::uint32_t>(value), {}};
                window->appId = StringMember(node, "app_id");
                // An XWayland window has no app id; the toplevel list gives its class instead.
                if (window->appId.empty() && json_object_has_member(node, "window_properties")) {
                    JsonNode* properties = json_object_get_member(node, "window_properties");
                    if (JSON_NODE_HOLDS_OBJECT(properties))
                        window->appId = StringMember(json_node_get_object(properties), "class");
                }
            }
        }
    }
    g_object_unref(parser);
    return window;
}

std::optional<SwayWindow> SwayFocusedWindow(const std::string& socketPath) {
    sockaddr_un address{};
    // The zero-initialised address supplies the terminating NUL, so the path must be strictly
    // shorter than sun_path; only `size` bytes are copied.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // 500000 µs is a 0.5 s limit, set for both reads and writes.
    timeval limit{0, 500000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::optional<SwayWindow> window;
    // Layout: 6 magic bytes, a 4-byte payload length, then a 4-byte message type, all in host byte
    // order.
    char header[kMagicSize + 8] = {};
    std::memcpy(header, kMagic, kMagicSize);
    std::uint32_t length = 0;
    std::uint32_t type = kGetTree;
    std::memcpy(header + kMagicSize, &length, 4);
    std::memcpy(header + kMagicSize + 4, &type, 4);
    // Each step runs only if the previous one succeeded. The reply header overwrites the request
    // buffer, and a reply without the magic is dropped.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        WriteAll(fd, header, sizeof header) && ReadAll(fd, header, sizeof header) &&
        std::memcmp(header, kMagic, kMagicSize) == 0) {
        std::memcpy(&length, header + kMagicSize, 4);
        std::memcpy(&type, header + kMagicSize + 4, 4);
        // 16u << 20 is 16 MiB. This bounds the string allocated from a length the peer chose.
        if (type == kGetTree && length <= kLargestReply) {
            std::string tree(length, '\0');
            if (ReadAll(fd, tree.data(), length))
                window = FocusedWindowOfTree(tree);
        }
    }
    // Reached on every path once the socket exists, so the descriptor is closed whether or not a
    // window was found.
    close(fd);
    return window;
}

} // namespace orv::linux_
