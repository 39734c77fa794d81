// The foreground on a wlroots compositor: the service as a client of its
// foreign toplevel management, which tells each toplevel's app id and
// states. The program in front is the toplevel whose state holds
// `activated`; the compositor may tell the new one's activation before the
// old one's end, so the states are tracked, not the order of the events,
// and while two are activated the one activated last is in front.
//
// The compositor knows no process: the report gives the app id only
// (an XWayland window's app id is its class). Titles are never kept.
//
// Without a Wayland display, or one whose compositor lacks the protocol,
// nothing is reported and nothing fails.
#pragma once

#include "backends/linux/desktop_foreground.h"

#include <glib.h>

#include <functional>
#include <optional>

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;

namespace orv::linux_ {

class WlrForeground {
public:
    // Connects to the display WAYLAND_DISPLAY names and follows it on `context`.
    explicit WlrForeground(GMainContext* context);
    ~WlrForeground();
    WlrForeground(const WlrForeground&) = delete;
    WlrForeground& operator=(const WlrForeground&) = delete;

    // The compositor offers its toplevels and is still there.
    bool Available() const { return m_manager != nullptr; }

    // Called on the loop: once the toplevels are followed (with the first
    // report at once after), on each change of the program in front, and
    // when the compositor is gone.
    std::function<void()> onStarted;
    std::function<void(std::optional<DesktopFocus>)> onFocus;
    std::function<void()> onEnded;

    // Starts following; separate from construction so that the callbacks are set first.
    void Start();

    struct Toplevel;
    struct Listeners;

private:
    void Report();
    void Disconnect();
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);

    GMainContext* m_context;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    guint m_source = 0;
    Toplevel* m_toplevels = nullptr; // a list of its own, as the handles come
    unsigned long m_activations = 0;
    std::optional<DesktopFocus> m_reported;
    bool m_everReported = false;
    bool m_finished = false;
};

} // namespace orv::linux_
