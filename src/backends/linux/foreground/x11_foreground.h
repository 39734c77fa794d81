// The window the user works with, on an X display: the root window's
// _NET_ACTIVE_WINDOW as the window manager keeps it, the process that owns a
// window (_NET_WM_PID), and a call on the GLib loop whenever the active
// window changes. The change is a PropertyNotify on the root window, read
// from the X connection's socket by a source of the main context: nothing
// is asked of the server and the loop is not woken while nothing changes.
//
// Without a display (none named, or none reached, as in a Wayland session
// without XWayland) nothing is available and nothing fails: there is no
// active window and no change to tell of. A display may come later: the
// service may start before the session has told the user manager its
// DISPLAY, and an X server may end and start again. So while none is
// reached, the folder of the local X servers' sockets (/tmp/.X11-unix) is
// watched with inotify: when a server makes its socket, the display is
// tried again, a few times over some seconds while the server comes up;
// the name comes from DISPLAY, else from the session's environment (the
// user manager's, see SetSessionEnvironment). Nothing else wakes the loop
// while no display is there. The connection itself is made on a thread of
// its own, since a server that is still starting keeps it waiting.
#pragma once

#include "backends/linux/foreground/socket_folder_watch.h"

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::linux_ {

// "NAME=value" entries of the session's environment; nothing when there is
// nobody to ask.
using SessionEnvironment = std::function<std::optional<std::vector<std::string>>()>;

class X11Foreground {
public:
    // Opens the display that DISPLAY names and follows it on `context`.
    explicit X11Foreground(GMainContext* context);
    ~X11Foreground();
    X11Foreground(const X11Foreground&) = delete;
    X11Foreground& operator=(const X11Foreground&) = delete;

    // A display was reached and is still there.
    bool Available() const;
    // The active window's id, or 0 when none is active (or no display).
    std::uint32_t ActiveWindow();
    // The process that owns the window, 0 when it is not known: the window
    // is gone, names no process, or runs on another machine, whose process
    // ids mean nothing here.
    std::uint32_t ProcessOf(std::uint32_t window);
    // The window is still on the display.
    bool Exists(std::uint32_t window);

    // Where DISPLAY and XAUTHORITY come from when the process's own
    // environment names no display, asked on the loop each time a display
    // is looked for. Looks for one at once, and again a few times when an
    // X server runs already.
    void SetSessionEnvironment(SessionEnvironment environment);

    // Called on the loop after the active window changed, and after a
    // display was reached again (whatever is active there is a change).
    std::function<void()> onChange;

    // Xlib's state, kept out of this header.
    struct Connection;
    // A connection being made on its thread.
    struct Attempt;

private:
    friend struct XSource;
    void ReadEvents();
    // Looks for a display now and again a few times (kRetryMs), unless one
    // is reached or being reached.
    void LookForDisplay();
    // False when no display can be tried until the next event.
    bool TryNow();
    void Connected(void* display);
    void Disconnect();
    void WatchSockets();
    // The display's name, "" when none is known; with its XAUTHORITY set.
    // `nobodyToAsk` tells that no name can come before the next event.
    std::string DisplayName(bool* nobodyToAsk = nullptr);

    GMainContext* m_context;
    Connection* m_x = nullptr;
    GSource* m_source = nullptr;
    std::shared_ptr<Attempt> m_attempt;
    SocketFolderWatch m_sockets;
    SessionEnvironment m_sessionEnvironment;
};

} // namespace orv::linux_
