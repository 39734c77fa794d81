/*
 * Follows the toplevel in front on a wlroots compositor through foreign toplevel management,
 * driven only by GLib sources on m_context. Connect opens the display socket without waiting,
 * registers for the registry and sends a sync. The first sync answer reveals the manager global; a
 * second, sent only when a manager was bound, reveals the toplevels that already exist, and after
 * that Greeted switches to Following. A kAnswerMs timer drops a display that stays silent and
 * schedules another try. Toplevel records form a singly linked list fed by NewToplevel; each state
 * event is held until Done commits it and stamps an activation counter. Report picks the highest
 * stamp and calls onFocus only when the front toplevel or its app id changed, while Disconnect
 * tears everything down so the socket watch can try again.
 */
#include "backends/linux/foreground/wlr_foreground.h"

#include "backends/linux/foreground/sway_ipc.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace orv::linux_ {

// One record per toplevel handle, passed as the handle listener's data; `owner` leads its
// callbacks back to the shared counters and list.
struct WlrForeground::Toplevel {
    WlrForeground* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appId;
    // Taken from m_toplevelSerial, which Disconnect never resets, so a serial is not reused by a
    // later connection either.
    unsigned long serial = 0;
    // The activated state from the latest state event, not yet applied; Done applies it.
    bool pendingActivated = false;
    // The count of activations when this one was activated, 0 while it is not.
    unsigned long activated = 0;
    Toplevel* next = nullptr;
};

namespace {

// The manager is bound at this version, or at the compositor's own version when that is lower.
constexpr std::uint32_t kVersion = 3;

void OnTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<WlrForeground::Toplevel*>(data)->appId = appId != nullptr ? appId : "";
}

void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

// Each state event carries the complete set, so the flag is cleared first. wl_array's size is in
// bytes, so dividing by 4 gives the number of uint32 entries.
void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    auto* toplevel = static_cast<WlrForeground::Toplevel*>(data);
    toplevel->pendingActivated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            toplevel->pendingActivated = true;
    }
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

} // namespace

struct WlrForeground::Listeners {
    static void Done(void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* toplevel = static_cast<WlrForeground::Toplevel*>(data);
        WlrForeground* owner = toplevel->owner;
        // A toplevel that stays activated across several done events keeps its first stamp; only a
        // fresh activation takes a new one. Example: A is stamped 1, then B is activated before
        // A's deactivation arrives and is stamped 2, so Report picks B over A.
        if (!toplevel->pendingActivated)
            toplevel->activated = 0;
        else if (toplevel->activated == 0)
            toplevel->activated = ++owner->m_activations;
    }
    static void Closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* toplevel = static_cast<WlrForeground::Toplevel*>(data);
        WlrForeground* owner = toplevel->owner;
        // Walks pointer-to-pointer so that unlinking the head and unlinking an inner node are the
        // same step.
        for (WlrForeground::Toplevel** at = &owner->m_toplevels; *at != nullptr;
             at = &(*at)->next) {
            if (*at == toplevel) {
                *at = toplevel->next;
                break;
            }
        }
        // The record is freed together with its handle; no later event can reach it through the
        // destroyed proxy.
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        delete toplevel;
    }
    static void NewToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                            zwlr_foreign_toplevel_handle_v1* handle);
    // The connection is left once the events at hand are dispatched.
    static void Finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
        static_cast<WlrForeground*>(data)->m_finished = true;
    }
    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* owner = static_cast<WlrForeground*>(data);
        // Only the first manager global is bound; any later global of the same interface is
        // ignored.
        if (owner->m_manager != nullptr ||
            std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0)
            return;
        owner->m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             version < kVersion ? version : kVersion));
        zwlr_foreign_toplevel_manager_v1_add_listener(owner->m_manager, &manager, owner);
    }
    static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
    // The first answer means every global has been announced. A second sync goes out only if a
    // manager was bound. Without a manager m_answers stays at 1, and ReadEvents then drops the
    // connection.
    static void SyncDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* owner = static_cast<WlrForeground*>(data);
        wl_callback_destroy(callback);
        owner->m_sync = nullptr;
        // A compositor without foreign toplevel management has nothing to
        // follow; its end is seen once the dispatch is over.
        if (++owner->m_answers == 1 && owner->m_manager != nullptr)
            owner->Sync();
    }

    static const zwlr_foreign_toplevel_handle_v1_listener toplevel;
    static const zwlr_foreign_toplevel_manager_v1_listener manager;
    static const wl_registry_listener registry;
    static const wl_callback_listener sync;
};

const zwlr_foreign_toplevel_handle_v1_listener WlrForeground::Listeners::toplevel = {
    OnTitle, OnAppId, OnOutput, OnOutput, OnState, Listeners::Done, Listeners::Closed, OnParent};
const zwlr_foreign_toplevel_manager_v1_listener WlrForeground::Listeners::manager = {
    Listeners::NewToplevel, Listeners::Finished};
const wl_registry_listener WlrForeground::Listeners::registry = {Listeners::Global,
                                                                 Listeners::GlobalRemove};
const wl_callback_listener WlrForeground::Listeners::sync = {Listeners::SyncDone};

// New records are pushed at the head, so the list runs newest first. Report does not depend on
// this order.
void WlrForeground::Listeners::NewToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                           zwlr_foreign_toplevel_handle_v1* handle) {
    auto* owner = static_cast<WlrForeground*>(data);
    auto* toplevel = new WlrForeground::Toplevel;
    toplevel->owner = owner;
    toplevel->handle = handle;
    toplevel->serial = ++owner->m_toplevelSerial;
    toplevel->next = owner->m_toplevels;
    owner->m_toplevels = toplevel;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &Listeners::toplevel, toplevel);
}

namespace {
// A compositor makes its socket before it listens on it: tried at once,
// then while it comes up; some 8 s in all.
const std::vector<guint> kRetryMs = {0, 100, 250, 500, 1000, 2000, 4000};
} // namespace

// Only names starting with "wayland-" count as sockets. onTry returns true until Connect reports
// that the toplevels are followed.
WlrForeground::WlrForeground(GMainContext* context)
    : m_context(g_main_context_ref(context)), m_sockets(context, kRetryMs) {
    m_sockets.isSocket = [](const std::string& name) { return name.rfind("wayland-", 0) == 0; };
    m_sockets.onTry = [this] { return !Connect(); };
}

// Timers and the watch are stopped before Disconnect so none of their callbacks can run during
// teardown. The context is released last because Disconnect looks sources up in it.
WlrForeground::~WlrForeground() {
    m_sockets.Stop();
    CancelTimer(m_retryLater);
    Disconnect();
    g_main_context_unref(m_context);
}

// Connect returns false even after a successful connection, while the greeting is still pending.
// AwaitGreeting then reads for up to kStartWaitMs (500 ms), and the folder is watched only if
// following did not begin.
void WlrForeground::Start() {
    if (Connect())
        return;
    // A compositor that answers at once is followed from the start, before
    // the service's loop turns to the keyboard; one that does not is
    // greeted on the loop.
    if (m_phase == Phase::Greeting)
        AwaitGreeting(kStartWaitMs);
    if (m_phase != Phase::Following)
        WatchFolder();
}

void WlrForeground::SetSessionEnvironment(SessionEnvironment environment) {
    m_sessionEnvironment = std::move(environment);
    // A new source of variables is tried at once, but only when no display is held.
    if (m_display == nullptr && m_sessionEnvironment && !Connect())
        WatchFolder();
}

std::string WlrForeground::Variable(const char* name) const {
    const char* own = g_getenv(name);
    // The process's own non-empty value wins. A session callable that yields nullopt counts as an
    // empty list, and the first matching entry wins.
    if (own != nullptr && *own != '\0')
        return own;
    if (!m_sessionEnvironment)
        return {};
    const std::string prefix = std::string(name) + "=";
    for (const std::string& entry : m_sessionEnvironment().value_or(std::vector<std::string>{})) {
        if (entry.rfind(prefix, 0) == 0)
            return entry.substr(prefix.size());
    }
    return {};
}

std::uint32_t WlrForeground::ProcessOnSway(const std::string& appId) const {
    std::string socket = Variable("SWAYSOCK");
    // Without a socket, or without an app id to match against, no request is sent.
    if (socket.empty() || appId.empty())
        return 0;
    std::optional<SwayWindow> window = SwayFocusedWindow(socket);
    // The tree may already hold a later focus than the events read so far.
    return window && window->appId == appId ? window->processId : 0;
}

namespace {

// The socket a display name stands for, as libwayland finds it: a path, or
// a name in XDG_RUNTIME_DIR.
std::string SocketPath(const std::string& name) {
    // The caller guarantees a non-empty name. Without XDG_RUNTIME_DIR the result is "", which
    // ConnectWithoutWaiting rejects.
    if (name[0] == '/')
        return name;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' ? std::string(runtime) + "/" + name
                                                  : std::string();
}

// A connection to the socket that never waits: a server whose backlog is
// full takes none now, as one that is not there yet. -1 on failure.
int ConnectWithoutWaiting(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    // The size check above leaves room for the NUL copied here.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Any failure, including a backlog that is full right now, closes the descriptor; a later try
    // by the watch or the retry timer may succeed.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool WlrForeground::Connect() {
    // Calling while connected starts nothing new; the result only tells whether the greeting has
    // finished.
    if (m_display != nullptr)
        return m_phase == Phase::Following;
    std::string name = Variable("WAYLAND_DISPLAY");
    if (name.empty())
        return false;
    int fd = ConnectWithoutWaiting(SocketPath(name));
    if (fd < 0)
        return false;
    // libwayland reads and writes without waiting on any descriptor; it
    // waits only in calls that are not made here (roundtrips).
    m_display = wl_display_connect_to_fd(fd);
    if (m_display == nullptr)
        return false;
    // Each connection counts its sync answers from zero.
    m_phase = Phase::Greeting;
    m_answers = 0;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &Listeners::registry, this);
    // The globals, then the toplevels that exist already with their states.
    Sync();
    // Hang-up and error conditions wake the source too, so ReadEvents sees the dispatch fail and
    // tears down.
    GSource* source = g_unix_fd_source_new(
        wl_display_get_fd(m_display), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // GLib's own way to pass a callback of another type.
    g_source_set_callback(
        source,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&WlrForeground::OnReadable)),
        this, nullptr);
    g_source_attach(source, m_context);
    // Only the id is kept; after the unref the attached context holds the source.
    m_source = g_source_get_id(source);
    g_source_unref(source);
    ArmSilence();
    // Sends the registry request and the sync; if they cannot be sent, nothing is left half made.
    if (wl_display_flush(m_display) < 0) {
        Disconnect();
        return false;
    }
    // Success is signalled later, by Greeted and onStarted.
    return false;
}

void WlrForeground::Sync() {
    m_sync = wl_display_sync(m_display);
    wl_callback_add_listener(m_sync, &Listeners::sync, this);
}

void WlrForeground::Greeted() {
    CancelTimer(m_silence);
    CancelTimer(m_retryLater);
    // Clearing this means the next silent display is reported again, even if it has the same name.
    m_silentDisplay.clear();
    m_phase = Phase::Following;
    m_sockets.Stop();
    if (onStarted)
        onStarted();
    // Forces the first Report to call onFocus, even when nothing is in front.
    m_everReported = false;
    Report();
}

void WlrForeground::ArmSilence() {
    GSource* limit = g_timeout_source_new(kAnswerMs);
    g_source_set_callback(limit, &WlrForeground::OnSilent, this, nullptr);
    g_source_attach(limit, m_context);
    m_silence = g_source_get_id(limit);
    g_source_unref(limit);
}

gboolean WlrForeground::OnSilent(gpointer data) {
    auto* self = static_cast<WlrForeground*>(data);
    self->m_silence = 0;
    // The loop was busy elsewhere (the keyboard's start-up) while the
    // answer came: it is read first, and the display is not silent.
    pollfd waiting{wl_display_get_fd(self->m_display), POLLIN, 0};
    // A zero-timeout poll; pending input restarts the limit instead of dropping the display.
    if (poll(&waiting, 1, 0) == 1) {
        self->ArmSilence();
        return G_SOURCE_REMOVE;
    }
    const std::string name = self->Variable("WAYLAND_DISPLAY");
    // A display that is silent again under the same name is not reported twice.
    if (name != self->m_silentDisplay) {
        std::fprintf(stderr,
                     "orvane-hid: the Wayland display %s did not answer within %u s; it is left "
                     "and tried again in %u s, or when a new socket appears\n",
                     name.c_str(), kAnswerMs / 1000, kSilentRetryMs / 1000);
        self->m_silentDisplay = name;
    }
    self->Disconnect();
    self->WatchFolder();
    // Keeps at most one retry timer pending.
    self->CancelTimer(self->m_retryLater);
    GSource* later = g_timeout_source_new(kSilentRetryMs);
    // kSilentRetryMs is 30000 ms, so the next try is 30 s later unless a new socket comes first.
    g_source_set_callback(later, &WlrForeground::OnRetryLater, self, nullptr);
    g_source_attach(later, self->m_context);
    self->m_retryLater = g_source_get_id(later);
    g_source_unref(later);
    return G_SOURCE_REMOVE;
}

gboolean WlrForeground::OnRetryLater(gpointer data) {
    auto* self = static_cast<WlrForeground*>(data);
    self->m_retryLater = 0;
    self->Connect();
    return G_SOURCE_REMOVE;
}

void WlrForeground::CancelTimer(guint& id) {
    if (id == 0)
        return;
    // The source may already have fired and gone; the id is zeroed either way.
    GSource* source = g_main_context_find_source_by_id(m_context, id);
    if (source != nullptr)
        g_source_destroy(source);
    id = 0;
}

void WlrForeground::WatchFolder() {
    std::string name = Variable("WAYLAND_DISPLAY");
    std::string folder;
    // An absolute display path is watched in its own folder. A bare or empty name falls back to
    // XDG_RUNTIME_DIR, or "" when that is unset.
    if (!name.empty() && name[0] == '/') {
        gchar* dir = g_path_get_dirname(name.c_str());
        folder = dir;
        g_free(dir);
    } else {
        const char* runtime = g_getenv("XDG_RUNTIME_DIR");
        folder = runtime != nullptr ? runtime : "";
    }
    m_sockets.Watch(folder, false);
}

gboolean WlrForeground::OnReadable(gint, GIOCondition, gpointer data) {
    return static_cast<WlrForeground*>(data)->ReadEvents() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool WlrForeground::ReadEvents() {
    const bool greeting = m_phase == Phase::Greeting;
    // Dispatch must succeed, the manager must not have finished, and the flush must succeed; the
    // flush sends any sync that SyncDone queued. A greeting that got its first answer without a
    // manager is also ended here.
    if (wl_display_dispatch(m_display) >= 0 && !m_finished && wl_display_flush(m_display) >= 0 &&
        !(greeting && m_answers >= 1 && m_manager == nullptr)) {
        if (greeting) {
            // Two answers mean the existing toplevels and their states have arrived.
            if (m_answers >= 2)
                Greeted();
            return true;
        }
        // Once per read, not per toplevel: the old one's end and the new
        // one's activation come together, with nothing in front between.
        Report();
        return true;
    }
    // The compositor went away, has no more to tell, or has nothing to
    // follow: the next one is waited for.
    Disconnect();
    // onEnded is called only for a compositor that had reached Following; one lost during the
    // greeting ends without it.
    if (!greeting && onEnded)
        onEnded();
    WatchFolder();
    return false;
}

void WlrForeground::AwaitGreeting(int ms) {
    // The deadline is in µs on the monotonic clock; for example ms = 500 gives now + 500000.
    const gint64 until = g_get_monotonic_time() + gint64{ms} * 1000;
    while (m_phase == Phase::Greeting) {
        const gint64 left = (until - g_get_monotonic_time()) / 1000;
        pollfd readable{wl_display_get_fd(m_display), POLLIN, 0};
        // Stops when time runs out, when poll times out or fails, or when ReadEvents drops the
        // connection. The loop itself ends once Greeted or Disconnect moves the phase.
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) != 1 || !ReadEvents())
            return;
    }
}

void WlrForeground::Report() {
    Toplevel* front = nullptr;
    for (Toplevel* t = m_toplevels; t != nullptr; t = t->next) {
        // The highest activation stamp wins, so while two toplevels are activated the later one is
        // in front.
        if (t->activated != 0 && (front == nullptr || t->activated > front->activated))
            front = t;
    }
    unsigned long serial = front != nullptr ? front->serial : 0;
    std::string appId = front != nullptr ? front->appId : std::string();
    // Comparing the app id as well means an app id change on the same toplevel is still reported.
    if (m_everReported && serial == m_reportedToplevel && appId == m_reportedAppId)
        return;
    m_everReported = true;
    m_reportedToplevel = serial;
    m_reportedAppId = appId;
    std::optional<DesktopFocus> focus;
    if (front != nullptr)
        focus = DesktopFocus{ProcessOnSway(appId), appId, ""};
    if (onFocus)
        onFocus(std::move(focus));
}

void WlrForeground::Disconnect() {
    // The read source goes first, so no callback runs against a display that is being freed.
    if (m_source != 0) {
        GSource* source = g_main_context_find_source_by_id(m_context, m_source);
        if (source != nullptr)
            g_source_destroy(source);
        m_source = 0;
    }
    CancelTimer(m_silence);
    if (m_sync != nullptr) {
        wl_callback_destroy(m_sync);
        m_sync = nullptr;
    }
    // Every toplevel proxy, then the manager and the registry, are destroyed before the display
    // they belong to is disconnected.
    while (m_toplevels != nullptr) {
        Toplevel* next = m_toplevels->next;
        zwlr_foreign_toplevel_handle_v1_destroy(m_toplevels->handle);
        delete m_toplevels;
        m_toplevels = next;
    }
    if (m_manager != nullptr) {
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
        m_manager = nullptr;
    }
    if (m_registry != nullptr) {
        wl_registry_destroy(m_registry);
        m_registry = nullptr;
    }
    if (m_display != nullptr) {
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }
    // Clearing the report state lets the next connection's first report go out. m_toplevelSerial
    // and m_activations are kept, so stamps and serials keep growing across connections.
    m_reportedToplevel = 0;
    m_reportedAppId.clear();
    m_everReported = false;
    m_finished = false;
    m_phase = Phase::Idle;
    m_answers = 0;
}

} // namespace orv::linux_
