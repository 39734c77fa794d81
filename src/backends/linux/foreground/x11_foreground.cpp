#include "backends/linux/foreground/x11_foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <glib-unix.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace orv::linux_ {

struct X11Foreground::Attempt {
    std::mutex lock;
    X11Foreground* owner; // null once the owner has gone
};

struct X11Foreground::Connection {
    Display* display = nullptr;
    Window root = 0;
    Atom activeWindow = 0;
    Atom wmPid = 0;
    bool broken = false;
};

namespace {

// A request about a window that has just gone fails with BadWindow; Xlib's
// own handler would end the process for it.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

// The server went away (the X session ended, XWayland restarted): Xlib's
// own handler would end the process. The display is left alone from now
// on, as if there had never been one.
int ReportConnectionLost(Display*) {
    return 0;
}

void ConnectionLost(Display*, void* connection) {
    static_cast<X11Foreground::Connection*>(connection)->broken = true;
}

// One 32-bit item of a window's property, or nothing.
bool ReadCardinal(Display* display, Window window, Atom property, Atom type, unsigned long& out) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType,
                                    &format, &count, &after, &data);
    bool found = status == Success && actualType == type && format == 32 && count == 1;
    if (found) // 32-bit items come as longs
        out = *reinterpret_cast<unsigned long*>(data);
    if (data != nullptr)
        XFree(data);
    return found;
}

// The machine the window's program runs on, empty when it does not say.
std::string ClientMachine(Display* display, Window window) {
    XTextProperty text{};
    std::string machine;
    if (XGetWMClientMachine(display, window, &text) != 0 && text.value != nullptr &&
        text.format == 8)
        machine.assign(reinterpret_cast<const char*>(text.value), text.nitems);
    if (text.value != nullptr)
        XFree(text.value);
    return machine;
}

constexpr char kSocketFolder[] = "/tmp/.X11-unix";
// After a server made its socket: at once, then while it comes up (it
// makes the socket before it answers); some 16 s in all.
constexpr std::array<guint, 7> kRetryMs = {0, 250, 500, 1000, 2000, 4000, 8000};

// The file name of a local display's socket ("X0" for ":0", ":0.0" or
// "unix:0"); empty for a display reached otherwise.
std::string SocketName(const std::string& display) {
    std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return {};
    std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return {};
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return "X" + number;
}

bool AnyServerSocket() {
    GDir* folder = g_dir_open(kSocketFolder, 0, nullptr);
    if (folder == nullptr)
        return false;
    bool found = false;
    while (const gchar* name = g_dir_read_name(folder))
        found = found || name[0] == 'X';
    g_dir_close(folder);
    return found;
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace

// The source that reads the connection's events: ready when the socket
// has data or Xlib already holds events it read while waiting for a reply,
// and when the connection broke.
struct XSource {
    GSource base;
    X11Foreground* owner;
    gpointer tag;

    static Display* DisplayOf(GSource* source) {
        X11Foreground::Connection* x = reinterpret_cast<XSource*>(source)->owner->m_x;
        return x == nullptr || x->broken ? nullptr : x->display;
    }
    static gboolean Prepare(GSource* source, gint* timeout) {
        *timeout = -1;
        Display* display = DisplayOf(source);
        return display == nullptr || XEventsQueued(display, QueuedAlready) > 0;
    }
    static gboolean Check(GSource* source) {
        auto* self = reinterpret_cast<XSource*>(source);
        Display* display = DisplayOf(source);
        return display == nullptr || XEventsQueued(display, QueuedAlready) > 0 ||
               (g_source_query_unix_fd(source, self->tag) & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0;
    }
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
        X11Foreground* owner = reinterpret_cast<XSource*>(source)->owner;
        owner->ReadEvents();
        if (owner->Available())
            return G_SOURCE_CONTINUE;
        // The server went away: wait for the next one.
        owner->Disconnect();
        owner->WatchSockets();
        return G_SOURCE_REMOVE;
    }
};

namespace {
GSourceFuncs g_xFuncs = {XSource::Prepare, XSource::Check, XSource::Dispatch,
                         nullptr,          nullptr,        nullptr};
} // namespace

X11Foreground::X11Foreground(GMainContext* context)
    : m_context(g_main_context_ref(context)),
      m_sockets(context, std::vector<guint>(kRetryMs.begin(), kRetryMs.end())) {
    // A display learnt from the session may be another one next time: any
    // server may be the session's.
    m_sockets.isSocket = [](const std::string& name) {
        const char* own = std::getenv("DISPLAY");
        std::string wanted = SocketName(own != nullptr ? own : "");
        return wanted.empty() || name == wanted;
    };
    // Without a name and nobody to ask, only the next socket can help.
    m_sockets.onTry = [this] { return TryNow() && !Available(); };
    // At start the display is reached at once, as the service's first look
    // at the foreground expects.
    std::string name = DisplayName();
    if (!name.empty())
        Connected(XOpenDisplay(name.c_str()));
    if (!Available())
        WatchSockets();
}

X11Foreground::~X11Foreground() {
    if (m_attempt) {
        std::lock_guard<std::mutex> guard(m_attempt->lock);
        m_attempt->owner = nullptr;
    }
    m_sockets.Stop();
    Disconnect();
    g_main_context_unref(m_context);
}

bool X11Foreground::Available() const {
    return m_x != nullptr && !m_x->broken;
}

void X11Foreground::Connected(void* opened) {
    auto* display = static_cast<Display*>(opened);
    if (display == nullptr)
        return;
    Disconnect();
    XSetErrorHandler(IgnoreError);
    XSetIOErrorHandler(ReportConnectionLost);
    m_x = new Connection;
    m_x->display = display;
    XSetIOErrorExitHandler(display, ConnectionLost, m_x);
    m_x->root = DefaultRootWindow(display);
    m_x->activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    m_x->wmPid = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, m_x->root, PropertyChangeMask);
    XFlush(display);

    m_source = g_source_new(&g_xFuncs, sizeof(XSource));
    auto* source = reinterpret_cast<XSource*>(m_source);
    source->owner = this;
    source->tag = g_source_add_unix_fd(m_source, ConnectionNumber(display), G_IO_IN);
    g_source_set_priority(m_source, G_PRIORITY_DEFAULT);
    g_source_attach(m_source, m_context);
    m_sockets.Stop();
}

void X11Foreground::Disconnect() {
    if (m_source != nullptr) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }
    if (m_x == nullptr)
        return;
    // Xlib sends nothing more on a connection that broke, and frees it.
    XCloseDisplay(m_x->display);
    delete m_x;
    m_x = nullptr;
}

std::string X11Foreground::DisplayName(bool* nobodyToAsk) {
    const char* own = std::getenv("DISPLAY");
    if (own != nullptr && *own != '\0')
        return own;
    std::optional<std::vector<std::string>> environment;
    if (m_sessionEnvironment)
        environment = m_sessionEnvironment();
    if (nobodyToAsk != nullptr)
        *nobodyToAsk = !environment;
    std::string display, authority;
    for (const std::string& entry : environment.value_or(std::vector<std::string>{})) {
        if (entry.rfind("DISPLAY=", 0) == 0)
            display = entry.substr(8);
        else if (entry.rfind("XAUTHORITY=", 0) == 0)
            authority = entry.substr(11);
    }
    // Xlib finds the display's key by XAUTHORITY alone.
    if (!display.empty() && !authority.empty())
        g_setenv("XAUTHORITY", authority.c_str(), TRUE);
    return display;
}

void X11Foreground::SetSessionEnvironment(SessionEnvironment environment) {
    m_sessionEnvironment = std::move(environment);
    if (!m_sessionEnvironment || Available())
        return;
    // With an X server running already, the session may be about to name
    // it: looked for a few times. Without one, its socket will tell.
    if (AnyServerSocket())
        LookForDisplay();
    else
        TryNow();
}

void X11Foreground::WatchSockets() {
    // Without the folder (systems that do not make it at boot), the folder
    // above tells when it is made.
    m_sockets.Watch(kSocketFolder, true);
}

void X11Foreground::LookForDisplay() {
    m_sockets.TryAgain();
}

bool X11Foreground::TryNow() {
    if (Available() || m_attempt)
        return true;
    bool nobodyToAsk = false;
    std::string name = DisplayName(&nobodyToAsk);
    if (name.empty())
        return !nobodyToAsk;
    auto attempt = std::make_shared<Attempt>();
    attempt->owner = this;
    m_attempt = attempt;
    GMainContext* context = g_main_context_ref(m_context);
    std::thread([attempt, name, context] {
        struct Result {
            std::shared_ptr<Attempt> attempt;
            Display* display;
        };
        auto* result = new Result{attempt, XOpenDisplay(name.c_str())};
        // Taken over on the loop's own thread, where Xlib is used.
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer data) {
                auto* r = static_cast<Result*>(data);
                X11Foreground* owner = nullptr;
                {
                    std::lock_guard<std::mutex> guard(r->attempt->lock);
                    owner = r->attempt->owner;
                }
                if (owner == nullptr) {
                    if (r->display != nullptr)
                        XCloseDisplay(r->display);
                    return G_SOURCE_REMOVE;
                }
                owner->m_attempt.reset();
                owner->Connected(r->display);
                if (owner->Available() && owner->onChange)
                    owner->onChange();
                return G_SOURCE_REMOVE;
            },
            result, [](gpointer data) { delete static_cast<Result*>(data); });
        g_source_attach(idle, context);
        g_source_unref(idle);
        g_main_context_unref(context);
    }).detach();
    return true;
}

void X11Foreground::ReadEvents() {
    bool changed = false;
    while (Available() && XPending(m_x->display) > 0) {
        XEvent event;
        XNextEvent(m_x->display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == m_x->root &&
            event.xproperty.atom == m_x->activeWindow)
            changed = true;
    }
    // Several changes read at once are one change: the last one counts.
    if (changed && onChange)
        onChange();
}

std::uint32_t X11Foreground::ActiveWindow() {
    unsigned long window = 0;
    if (!Available() ||
        !ReadCardinal(m_x->display, m_x->root, m_x->activeWindow, XA_WINDOW, window))
        return 0;
    return static_cast<std::uint32_t>(window);
}

std::uint32_t X11Foreground::ProcessOf(std::uint32_t window) {
    unsigned long pid = 0;
    if (!Available() || window == 0 ||
        !ReadCardinal(m_x->display, window, m_x->wmPid, XA_CARDINAL, pid))
        return 0;
    std::string machine = ClientMachine(m_x->display, window);
    if (!machine.empty() && machine != HostName())
        return 0;
    return static_cast<std::uint32_t>(pid);
}

bool X11Foreground::Exists(std::uint32_t window) {
    if (!Available() || window == 0)
        return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_x->display, window, &attributes) != 0;
}

} // namespace orv::linux_
