// The focused window of sway, asked over its IPC socket (SWAYSOCK): the
// compositor's toplevel list names no process, sway's tree does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::linux_ {

struct SwayWindow {
    std::uint32_t processId = 0;
    std::string appId; // an XWayland window's class
};

// The tree's focused window; nothing when sway does not answer (within
// half a second), answers something else, or no window has the focus.
std::optional<SwayWindow> SwayFocusedWindow(const std::string& socketPath);

// The same from a tree as sway sends it (JSON), for the parts that need no socket.
std::optional<SwayWindow> FocusedWindowOfTree(const std::string& tree);

} // namespace orv::linux_
