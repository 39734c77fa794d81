// The foreground on a wlroots compositor: the service as a client of its
// foreign toplevel management, which tells each toplevel's app id and
// states. The program in front is the toplevel whose state holds
// `activated`; the compositor may tell the new one's activation before the
// old one's end, so the states are tracked, not the order of the events,
// and while two are activated the one activated last is in front.
//
// The compositor knows no process: the report gives the app id (an
// XWayland window's app id is its class), and on sway the process that
// sway's tree names for the focused window when its app id is the same
// (SWAYSOCK, own or the session's; one short request per change).
// Titles are never kept.
//
// Without a Wayland display, or one whose compositor lacks the protocol,
// nothing is reported and nothing fails. A compositor may come later (the
// service may start before the session names WAYLAND_DISPLAY to the user
// manager) or start again: while none is followed, the folder of the
// display's socket (XDG_RUNTIME_DIR for a bare name) is watched with
// inotify, and a new socket there is tried a few times while its
// compositor comes up.
//
// Nothing here waits on the compositor for long: the connection is made
// without blocking, its first answers are awaited for kStartWaitMs at
// start and read on the loop as they come after that, so a display that
// accepts and never answers cannot hold the service (its bus name is taken
// after the window system is made). One that has not answered within
// kAnswerMs is left, said so on standard error, and tried again after
// kSilentRetryMs, or at once when a new socket appears.
#pragma once

#include "backends/linux/foreground/desktop_foreground.h"
#include "backends/linux/foreground/socket_folder_watch.h"
#include "backends/linux/foreground/x11_foreground.h"

#include <glib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct wl_callback;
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

    static constexpr guint kAnswerMs = 2000;
    // How long Start waits for the greeting before it goes on.
    static constexpr int kStartWaitMs = 500;
    static constexpr guint kSilentRetryMs = 30000;

    // The compositor offers its toplevels and is still there.
    bool Available() const { return m_phase == Phase::Following; }

    // Called on the loop: once the toplevels are followed (with the first
    // report at once after), on each change of the program in front, and
    // when the compositor is gone.
    std::function<void()> onStarted;
    std::function<void(std::optional<DesktopFocus>)> onFocus;
    std::function<void()> onEnded;

    // Starts following; separate from construction so that the callbacks are set first.
    void Start();
    // Where WAYLAND_DISPLAY comes from when the process's own environment
    // names none, asked each time a compositor is looked for.
    void SetSessionEnvironment(SessionEnvironment environment);

    struct Toplevel;
    struct Listeners;

private:
    enum class Phase { Idle, Greeting, Following };

    void Report();
    void Disconnect();
    // Starts a connection when a compositor's socket takes one and none is
    // there yet; true once the toplevels are followed.
    bool Connect();
    // Asks for a sync, whose answer tells that what came before it was told.
    void Sync();
    // The greeting is over: from here on the toplevels are followed.
    void Greeted();
    // Reads and dispatches what the compositor sent; false when the
    // connection ended (left, and the next compositor waited for).
    bool ReadEvents();
    // Reads the greeting's answers for at most `ms`, as they come.
    void AwaitGreeting(int ms);
    // Starts the time limit of the greeting.
    void ArmSilence();
    static gboolean OnSilent(gpointer self);
    static gboolean OnRetryLater(gpointer self);
    void CancelTimer(guint& id);
    // A variable of the own environment, else of the session's; "" for none.
    std::string Variable(const char* name) const;
    // The focused window's process as sway tells it, 0 when not on sway.
    std::uint32_t ProcessOnSway(const std::string& appId) const;
    void WatchFolder();
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer self);

    GMainContext* m_context;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    wl_callback* m_sync = nullptr;
    Phase m_phase = Phase::Idle;
    // Syncs answered since the connection was made: the globals are known
    // after the first, the toplevels that exist already after the second.
    int m_answers = 0;
    guint m_source = 0;
    guint m_silence = 0;    // the time limit of the greeting
    guint m_retryLater = 0; // after a display that did not answer
    // The display that did not answer last, said once until one answers.
    std::string m_silentDisplay;
    Toplevel* m_toplevels = nullptr; // a list of its own, as the handles come
    unsigned long m_activations = 0;
    // What was reported last: the toplevel (its serial, 0 for none) and its app id.
    unsigned long m_reportedToplevel = 0;
    std::string m_reportedAppId;
    bool m_everReported = false;
    unsigned long m_toplevelSerial = 0;
    bool m_finished = false;
    SessionEnvironment m_sessionEnvironment;
    SocketFolderWatch m_sockets;
};

} // namespace orv::linux_
