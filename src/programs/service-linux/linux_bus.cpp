#include "programs/service-linux/linux_bus.h"

#include "app/hid_app.h"
#include "app/hid_wnd.h"
#include "backends/linux/linux_platform.h"
#include "backends/linux/linux_shell.h"
#include "base/wstr.h"
#include "messaging/messages.h"
#include "platform/platform.h"
#include "programs/service-linux/dbus_interface.h"
#include "storage/settings.h"

#include <glib-unix.h>

#include <csignal>
#include <optional>

namespace orv::linux_ {

namespace {

constexpr char kErrorNotReady[] = "org.orvane.Hid1.Error.NotReady";
constexpr char kErrorInvalid[] = "org.orvane.Hid1.Error.InvalidArgs";

// What one client may stand for: every window of the suite a few times over,
// and titles as long as a window title the suite uses can be (MAX_PATH
// less the terminator). Without a bound any client could grow the service
// without end.
constexpr std::size_t kMaxWindowsPerClient = 64;
constexpr std::size_t kMaxTitleUnits = 259;

// The messages the suite's programs post to the service (protocol.md).
// Everything else the main window handles is the service's own: creation
// and destruction, its device connection's notices, a key's program, the
// system's; a client that could post those could end the service, replay
// its start or start programs.
bool IsClientRequest(MsgId msg) {
    switch (msg) {
    case WM_HID_UPLOAD:
    case WM_HID_RELOAD:
    case WM_HID_SET_SLOT:
    case WM_HID_SET_OPTION:
    case WM_HID_UPLOAD_SLOT:
    case WM_HID_IGNORED_669:
    case WM_HID_SHOW_PROGRESS:
    case WM_HID_REOPEN:
        return true;
    default:
        // The suite broadcasts it; posted to the service alone it is the same.
        return msg == Windows().RegisterMsg(kSyncMessageName);
    }
}

// Why a title cannot stand for a window, or null when it can: one window,
// or a parent and its child as "parent/child", each a title of some length
// other than the broadcast's "*".
const char* TitleProblem(const std::string& title) {
    std::size_t slash = title.find('/');
    if (title.empty() || slash == 0 || slash + 1 == title.size() ||
        (slash != std::string::npos && title.find('/', slash + 1) != std::string::npos))
        return "an empty title, or more than one '/'";
    if (title == "*")
        return "'*' stands for a broadcast";
    // UTF-8 takes at most 3 bytes for a UTF-16 unit: a longer text is too
    // long without a look at it.
    if (title.size() > 2 * kMaxTitleUnits * 3 + 1 ||
        FromUtf8(title.substr(0, slash)).size() > kMaxTitleUnits ||
        (slash != std::string::npos && FromUtf8(title.substr(slash + 1)).size() > kMaxTitleUnits))
        return "a title longer than 259 UTF-16 units";
    return nullptr;
}

// The slot a method names; a slot the keyboard does not have is answered
// with an error, and false.
bool SlotArgument(GVariant* params, GDBusMethodInvocation* invocation, guchar& slot) {
    g_variant_get(params, "(y)", &slot);
    if (slot < kSlotCount)
        return true;
    g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalid, "slots are 0 to 5");
    return false;
}

// The desktops that may tell the foreground, and the bus name each one's
// own process owns. A report from any other connection could make the
// service switch profiles at a stranger's word.
struct TrustedDesktop {
    const char* source;
    const char* busName;
};
constexpr TrustedDesktop kTrustedDesktops[] = {
    {"gnome", "org.gnome.Shell"},
    {"kwin", "org.kde.KWin"},
};

const char* TrustedBusName(const std::string& source) {
    for (const TrustedDesktop& desktop : kTrustedDesktops) {
        if (source == desktop.source)
            return desktop.busName;
    }
    return nullptr;
}

// A number as the desktops' scripts send it: any integer type, a double
// (what a script's number may become) or decimal text; 0 when it is none
// or out of range.
std::uint32_t ProcessIdOf(GVariant* value) {
    if (value == nullptr)
        return 0;
    double number = 0;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        const gchar* text = g_variant_get_string(value, nullptr);
        gchar* end = nullptr;
        guint64 parsed = g_ascii_strtoull(text, &end, 10);
        number = end != text && *end == '\0' && parsed <= G_MAXUINT32 ? double(parsed) : 0;
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        number = g_variant_get_int32(value);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        number = g_variant_get_uint32(value);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
        number = double(g_variant_get_int64(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) {
        number = double(g_variant_get_uint64(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        number = g_variant_get_double(value);
    }
    if (!(number >= 1 && number <= G_MAXUINT32) || number != static_cast<std::uint32_t>(number))
        return 0;
    return static_cast<std::uint32_t>(number);
}

std::string StringOf(GVariant* dict, const char* key) {
    const gchar* text = nullptr;
    if (!g_variant_lookup(dict, key, "&s", &text))
        return {};
    return text;
}

// The program a desktop reports in front; none for an empty report.
std::optional<DesktopFocus> FocusOf(GVariant* window) {
    DesktopFocus focus;
    GVariant* pid = g_variant_lookup_value(window, "pid", nullptr);
    focus.processId = ProcessIdOf(pid);
    if (pid != nullptr)
        g_variant_unref(pid);
    focus.appId = StringOf(window, "app-id");
    focus.windowClass = StringOf(window, "class");
    if (focus == DesktopFocus{})
        return std::nullopt;
    return focus;
}

// A desktop's call waiting for the lookup of who owns the desktop's name.
struct DesktopCall {
    BusService* service;
    std::string sender, method, source;
    std::optional<DesktopFocus> focus;
    GDBusMethodInvocation* invocation;
};

const GDBusInterfaceVTable kServiceVTable = {
    &BusService::OnMethod, &BusService::OnGetProperty, nullptr, {}};

const char* ActivityName(Activity activity) {
    switch (activity) {
    case Activity::Plugging:
        return "plugging";
    case Activity::Uploading:
        return "uploading";
    case Activity::Idle:
        break;
    }
    return "idle";
}

// The properties that come from the service's state, in the order they are announced.
constexpr const char* kStateProperties[] = {"Slot",           "Plugged",        "FirmwareVersion",
                                            "UploadProgress", "CurrentProfile", "ProfileNames",
                                            "Activity"};

} // namespace

BusService::BusService(GDBusConnection* connection, CHidApp& app, sim::SimKeyboard* keyboard)
    : m_connection(static_cast<GDBusConnection*>(g_object_ref(connection))),
      m_board(app.StateBoard()), m_keyboard(keyboard) {}

BusService::~BusService() {
    Stop();
    m_board.RemoveObserver(this);
    LinuxWindows().SetOutbox(nullptr);
    SetSuiteWindowMaker(nullptr);
    if (m_info != nullptr)
        g_dbus_node_info_unref(m_info);
    if (m_startError != nullptr)
        g_error_free(m_startError);
    g_object_unref(m_connection);
}

bool BusService::Start(GError** error) {
    m_info = g_dbus_node_info_new_for_xml(kIntrospection, error);
    if (m_info == nullptr)
        return false;
    // What the service posts to clients' windows, and the state's changes,
    // are announced from the loop's thread; emitting is safe from any thread.
    LinuxWindows().SetOutbox(this);
    m_board.AddObserver(this);
    // A suite program the shell starts stands for its window at once, as a
    // Windows program's window exists while the core still waits for it.
    SetSuiteWindowMaker([this](const std::string& owner, const std::string& title) {
        RegisterWindow(owner, title);
    });
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> lock(m_startLock);
    m_startDone.wait(lock, [this] { return m_started; });
    if (m_registered)
        return true;
    lock.unlock();
    Stop();
    g_propagate_error(error, m_startError);
    m_startError = nullptr;
    return false;
}

void BusService::Run() {
    // The objects and the subscription dispatch on the context that is the
    // thread's default while they are registered: this one.
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    const bool registered = Register(&error);
    GSource* signals[2] = {};
    if (registered) {
        int numbers[2] = {SIGTERM, SIGINT};
        for (int i = 0; i < 2; ++i) {
            signals[i] = g_unix_signal_source_new(numbers[i]);
            g_source_set_callback(signals[i], &BusService::OnTerminate, this, nullptr);
            g_source_attach(signals[i], m_context);
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_startLock);
        m_started = true;
        m_registered = registered;
        m_startError = error;
    }
    m_startDone.notify_all();
    if (registered)
        g_main_loop_run(m_loop);
    for (GSource* source : signals) {
        if (source != nullptr) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
    Unregister();
    // Whatever the unregistering left to dispatch here is dropped with the context.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

void BusService::Stop() {
    if (m_thread.joinable()) {
        g_main_loop_quit(m_loop);
        m_thread.join();
    }
    if (m_loop != nullptr) {
        g_main_loop_unref(m_loop);
        m_loop = nullptr;
    }
    if (m_context != nullptr) {
        g_main_context_unref(m_context);
        m_context = nullptr;
    }
}

gboolean BusService::OnTerminate(gpointer self) {
    RequestServiceStop(static_cast<BusService*>(self)->m_board);
    return G_SOURCE_CONTINUE;
}

bool BusService::Register(GError** error) {
    m_object = g_dbus_connection_register_object(
        m_connection, kObjectPath, g_dbus_node_info_lookup_interface(m_info, kInterface),
        &kServiceVTable, this, nullptr, error);
    if (m_object == 0)
        return false;
    if (m_keyboard != nullptr) {
        m_simulatorObject = g_dbus_connection_register_object(
            m_connection, kSimulatorPath,
            g_dbus_node_info_lookup_interface(m_info, kSimulatorInterface), &kServiceVTable, this,
            nullptr, error);
        if (m_simulatorObject == 0)
            return false;
    }
    // A client that leaves the bus takes its windows with it.
    m_ownerWatch = g_dbus_connection_signal_subscribe(
        m_connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &BusService::OnNameOwnerChanged,
        this, nullptr);
    return true;
}

void BusService::Unregister() {
    if (m_ownerWatch != 0)
        g_dbus_connection_signal_unsubscribe(m_connection, m_ownerWatch);
    if (m_simulatorObject != 0)
        g_dbus_connection_unregister_object(m_connection, m_simulatorObject);
    if (m_object != 0)
        g_dbus_connection_unregister_object(m_connection, m_object);
    m_ownerWatch = m_simulatorObject = m_object = 0;
}

void BusService::OnMethod(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer self) {
    auto* service = static_cast<BusService*>(self);
    if (g_strcmp0(path, kSimulatorPath) == 0)
        service->SimulatorMethod(method, params, invocation);
    else
        service->ServiceMethod(sender != nullptr ? sender : "", method, params, invocation);
}

bool BusService::KeyboardBusy() const {
    return m_board.Snapshot().activity != Activity::Idle;
}

void BusService::QueueForService(MsgId msg, WParam wParam, LParam lParam,
                                 GDBusMethodInvocation* invocation, bool answerQueued) {
    // Read before the post: once posted, the work may have begun.
    const bool busy = KeyboardBusy();
    const WndHandle main = m_board.ServiceWindow();
    if (main == kNoWindow || !Windows().PostMsg(main, msg, wParam, lParam)) {
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                   "the service's window is not there");
        return;
    }
    g_dbus_method_invocation_return_value(invocation,
                                          answerQueued ? g_variant_new("(b)", busy) : nullptr);
}

void BusService::BroadcastSync(WParam code, LParam value, GDBusMethodInvocation* invocation) {
    const bool busy = KeyboardBusy();
    Windows().PostMsg(kBroadcast, Windows().RegisterMsg(kSyncMessageName), code, value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", busy));
}

void BusService::ServiceMethod(const std::string& sender, const std::string& method,
                               GVariant* params, GDBusMethodInvocation* invocation) {
    if (method == "Post") {
        guint32 msg;
        guint64 wParam;
        gint64 lParam;
        g_variant_get(params, "(utx)", &msg, &wParam, &lParam);
        if (!IsClientRequest(msg)) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, kErrorInvalid, "not a message the suite posts to the service");
            return;
        }
        QueueForService(msg, static_cast<WParam>(wParam), static_cast<LParam>(lParam), invocation,
                        false);
    } else if (method == "Sync") {
        guint32 code;
        gint64 value;
        g_variant_get(params, "(ux)", &code, &value);
        // As the suite does it: to every top-level window, the service's included.
        Windows().PostMsg(kBroadcast, Windows().RegisterMsg(kSyncMessageName), code,
                          static_cast<LParam>(value));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "RegisterWindow" || method == "UnregisterWindow") {
        const gchar* title = nullptr;
        g_variant_get(params, "(&s)", &title);
        const char* problem = method == "RegisterWindow" ? RegisterWindow(sender, title)
                              : UnregisterWindow(sender, title)
                                  ? nullptr
                                  : "no window of this client has that title";
        if (problem == nullptr)
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalid, problem);
    } else if (method == "SelectSlot") {
        guchar slot = 0;
        if (!SlotArgument(params, invocation, slot))
            return;
        // What the configuration program broadcasts to select a slot: the
        // suite's programs hear of it, and the service selects it.
        BroadcastSync(kSyncSelectSlot, slot, invocation);
    } else if (method == "SwitchTemporarily") {
        guchar slot = 0;
        if (!SlotArgument(params, invocation, slot))
            return;
        BroadcastSync(kSyncTemporarySwitch, LParam{slot} + 1, invocation);
    } else if (method == "SwitchBack") {
        BroadcastSync(kSyncTemporarySwitch, -1, invocation);
    } else if (method == "ReportForeground" || method == "EndForeground") {
        DesktopSourceMethod(sender, method, params, invocation);
    } else if (method == "Upload") {
        gboolean lighting;
        g_variant_get(params, "(b)", &lighting);
        QueueForService(WM_HID_UPLOAD, lighting ? 1 : 0, 0, invocation, true);
    } else if (method == "UploadSlot") {
        guchar slot = 0;
        if (!SlotArgument(params, invocation, slot))
            return;
        QueueForService(WM_HID_UPLOAD_SLOT, slot, 0, invocation, true);
    } else if (method == "Reload") {
        QueueForService(WM_HID_RELOAD, 0, 0, invocation, true);
    } else {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
    }
}

void BusService::DesktopSourceMethod(const std::string& sender, const std::string& method,
                                     GVariant* params, GDBusMethodInvocation* invocation) {
    const gchar* source = nullptr;
    GVariant* window = nullptr;
    if (method == "ReportForeground")
        g_variant_get(params, "(&s@a{sv})", &source, &window);
    else
        g_variant_get(params, "(&s)", &source);
    const char* busName = TrustedBusName(source);
    if (busName == nullptr) {
        if (window != nullptr)
            g_variant_unref(window);
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalid,
                                                   "the sources are 'gnome' and 'kwin'");
        return;
    }
    auto* call = new DesktopCall{this, sender, method, source, std::nullopt, invocation};
    if (window != nullptr) {
        call->focus = FocusOf(window);
        g_variant_unref(window);
    }
    // Looked up for every call, not kept: a desktop that restarts owns its
    // name under another connection, and the answer comes in the order of
    // the calls, so reports stay in order.
    g_dbus_connection_call(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", busName),
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           &BusService::OnDesktopOwner, call);
}

void BusService::OnDesktopOwner(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DesktopCall> call(static_cast<DesktopCall*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    std::string owner;
    if (reply != nullptr) {
        const gchar* name = nullptr;
        g_variant_get(reply, "(&s)", &name);
        owner = name;
        g_variant_unref(reply);
    }
    if (owner.empty() || owner != call->sender) {
        g_dbus_method_invocation_return_dbus_error(
            call->invocation, "org.freedesktop.DBus.Error.AccessDenied",
            ("only " + std::string(TrustedBusName(call->source)) + " may speak for it").c_str());
        return;
    }
    BusService& service = *call->service;
    const std::string source = call->source;
    if (call->method == "EndForeground") {
        {
            std::lock_guard<std::mutex> guard(service.m_desktopLock);
            if (service.m_desktopSourceName == source)
                service.m_desktopSender.clear();
        }
        LinuxWindows().RunOnLoop([source] { LinuxWindows().DesktopSourceEnded(source); });
    } else {
        {
            std::lock_guard<std::mutex> guard(service.m_desktopLock);
            service.m_desktopSender = call->sender;
            service.m_desktopSourceName = source;
        }
        LinuxWindows().RunOnLoop([source, focus = call->focus] {
            LinuxWindowSystem& windows = LinuxWindows();
            if (windows.DesktopSource() != source)
                windows.DesktopSourceStarted(source);
            windows.DesktopFocusChanged(focus);
        });
    }
    g_dbus_method_invocation_return_value(call->invocation, nullptr);
}

void BusService::SimulatorMethod(const std::string& method, GVariant* params,
                                 GDBusMethodInvocation* invocation) {
    if (method == "Plug") {
        m_keyboard->Plug();
    } else if (method == "Unplug") {
        m_keyboard->Unplug();
    } else if (method == "Report") {
        guchar usage;
        GVariant* bytes = nullptr;
        g_variant_get(params, "(y@ay)", &usage, &bytes);
        gsize length = 0;
        const auto* data =
            static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
        std::vector<std::uint8_t> report(data, data + length);
        g_variant_unref(bytes);
        bool delivered = m_keyboard->SendInputReport(usage, report);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", delivered));
        return;
    } else if (method == "SetVersion") {
        guchar a, b;
        g_variant_get(params, "(yy)", &a, &b);
        m_keyboard->SetVersion(a, b);
    } else if (method == "SetSlot") {
        guchar slot;
        g_variant_get(params, "(y)", &slot);
        m_keyboard->SetSlot(slot);
    } else if (method == "Fail") {
        guint32 count;
        g_variant_get(params, "(u)", &count);
        m_keyboard->FailNextTransfers(static_cast<int>(std::min<guint32>(count, 1u << 30)));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const char* BusService::RegisterWindow(const std::string& sender, const std::string& title) {
    if (const char* problem = TitleProblem(title))
        return problem;
    std::size_t slash = title.find('/');
    std::lock_guard<std::mutex> guard(m_clientsLock);
    Client& client = m_clients[sender];
    auto find = [&](const std::string& busTitle) {
        for (const auto& [name, wnd] : client.windows) {
            if (name == busTitle && Windows().IsWnd(wnd))
                return wnd;
        }
        return kNoWindow;
    };
    if (find(title) != kNoWindow)
        return nullptr; // already registered
    // A child may need its parent made too.
    std::size_t needed =
        slash != std::string::npos && find(title.substr(0, slash)) == kNoWindow ? 2 : 1;
    if (client.windows.size() + needed > kMaxWindowsPerClient)
        return "this client stands for 64 windows already";
    WndHandle parent = kNoWindow;
    std::string own = title;
    if (slash != std::string::npos) {
        // A child stands below this client's window of the parent's title,
        // made for it when the client has none.
        std::string parentTitle = title.substr(0, slash);
        own = title.substr(slash + 1);
        parent = find(parentTitle);
        if (parent == kNoWindow) {
            parent = LinuxWindows().AddStandIn(FromUtf8(parentTitle), kNoWindow, parentTitle, 0);
            client.windows.emplace_back(parentTitle, parent);
        }
    }
    WndHandle wnd = LinuxWindows().AddStandIn(FromUtf8(own), parent, title, 0);
    client.windows.emplace_back(title, wnd);
    return wnd != kNoWindow ? nullptr : "no window could be made";
}

bool BusService::UnregisterWindow(const std::string& sender, const std::string& title) {
    std::lock_guard<std::mutex> guard(m_clientsLock);
    auto it = m_clients.find(sender);
    if (it == m_clients.end())
        return false;
    bool found = false;
    auto& windows = it->second.windows;
    for (auto w = windows.begin(); w != windows.end();) {
        if (w->first == title) {
            Windows().DestroyWnd(w->second); // its children go with it
            w = windows.erase(w);
            found = true;
        } else {
            ++w;
        }
    }
    // Forget the children that went with a parent.
    for (auto w = windows.begin(); w != windows.end();)
        w = Windows().IsWnd(w->second) ? w + 1 : windows.erase(w);
    if (windows.empty())
        m_clients.erase(it);
    return found;
}

void BusService::ClientLeft(const std::string& sender) {
    {
        // A desktop that leaves the bus (ended, or crashed) speaks no more.
        std::lock_guard<std::mutex> guard(m_desktopLock);
        if (!m_desktopSender.empty() && m_desktopSender == sender) {
            m_desktopSender.clear();
            LinuxWindows().RunOnLoop(
                [source = m_desktopSourceName] { LinuxWindows().DesktopSourceEnded(source); });
        }
    }
    std::lock_guard<std::mutex> guard(m_clientsLock);
    auto it = m_clients.find(sender);
    if (it == m_clients.end())
        return;
    for (const auto& [title, wnd] : it->second.windows)
        Windows().DestroyWnd(wnd);
    m_clients.erase(it);
}

void BusService::OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* params, gpointer self) {
    const gchar *name, *oldOwner, *newOwner;
    g_variant_get(params, "(&s&s&s)", &name, &oldOwner, &newOwner);
    if (newOwner[0] == '\0')
        static_cast<BusService*>(self)->ClientLeft(name);
}

void BusService::Message(const std::string& window, MsgId msg, WParam wParam, LParam lParam) {
    g_dbus_connection_emit_signal(m_connection, nullptr, kObjectPath, kInterface, "Message",
                                  g_variant_new("(sutx)", window.c_str(), msg,
                                                static_cast<guint64>(wParam),
                                                static_cast<gint64>(lParam)),
                                  nullptr);
}

void BusService::CopyData(const std::string& window, std::uintptr_t dataId, const void* data,
                          std::uint32_t size) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, size, 1);
    g_dbus_connection_emit_signal(
        m_connection, nullptr, kObjectPath, kInterface, "CopyData",
        g_variant_new("(st@ay)", window.c_str(), static_cast<guint64>(dataId), bytes), nullptr);
}

void BusService::ProfileChanged(int slot) {
    g_dbus_connection_emit_signal(m_connection, nullptr, kObjectPath, kInterface, "ProfileChanged",
                                  g_variant_new("(y)", static_cast<guchar>(slot)), nullptr);
}

std::string BusService::KeyboardAccess() const {
    return m_keyboardAccess ? m_keyboardAccess() : std::string();
}

GVariant* BusService::PropertyValue(const std::string& name, const ServiceState& state) const {
    if (name == "Slot")
        return g_variant_new_byte(state.slot);
    if (name == "UploadProgress")
        return g_variant_new_byte(state.uploadProgress);
    if (name == "Plugged")
        return g_variant_new_boolean(state.plugged);
    if (name == "FirmwareVersion")
        return g_variant_new_string(ToUtf8(state.firmwareVersion).c_str());
    if (name == "CurrentProfile")
        return g_variant_new_string(ToUtf8(state.currentProfile).c_str());
    if (name == "ProfileNames") {
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const std::u16string& each : state.profileNames)
            g_variant_builder_add(&names, "s", ToUtf8(each).c_str());
        return g_variant_builder_end(&names);
    }
    if (name == "Activity")
        return g_variant_new_string(ActivityName(state.activity));
    if (name == "PerAppSwitching")
        return g_variant_new_boolean(m_followsForeground.load());
    if (name == "ForegroundSource") {
        std::lock_guard<std::mutex> guard(m_foregroundSourceLock);
        return g_variant_new_string(m_foregroundSource.c_str());
    }
    if (name == "KeyboardAccess")
        return g_variant_new_string(KeyboardAccess().c_str());
    if (name == "OtherKeyboards")
        return g_variant_new_string(m_otherKeyboards ? m_otherKeyboards().c_str() : "");
    return nullptr;
}

GVariant* BusService::OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* property, GError** error, gpointer self) {
    auto* service = static_cast<BusService*>(self);
    GVariant* value = service->PropertyValue(property, service->m_board.Snapshot());
    if (value == nullptr)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return value;
}

void BusService::EmitChanged(const std::vector<std::pair<const char*, GVariant*>>& changes) {
    if (changes.empty())
        return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [property, value] : changes)
        g_variant_builder_add(&changed, "{sv}", property, value);
    g_dbus_connection_emit_signal(
        m_connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", kInterface, &changed, nullptr), nullptr);
}

void BusService::StateChanged(const ServiceState& state) {
    std::vector<std::pair<const char*, GVariant*>> changes;
    {
        // One announcement at a time, in the order of the changes.
        std::lock_guard<std::mutex> guard(m_announcedLock);
        for (const char* property : kStateProperties) {
            GVariant* now = g_variant_ref_sink(PropertyValue(property, state));
            GVariant* before = g_variant_ref_sink(PropertyValue(property, m_announced));
            if (!g_variant_equal(now, before))
                changes.emplace_back(property, g_variant_ref(now));
            g_variant_unref(now);
            g_variant_unref(before);
        }
        m_announced = state;
        EmitChanged(changes);
    }
    for (auto& change : changes)
        g_variant_unref(change.second);
}

void BusService::LoopActivity() {
    m_followsForeground.store(LinuxWindows().FollowsForeground());
    {
        std::lock_guard<std::mutex> guard(m_foregroundSourceLock);
        m_foregroundSource = LinuxWindows().ForegroundSource();
    }
    std::string access = KeyboardAccess();
    std::string others = m_otherKeyboards ? m_otherKeyboards() : std::string();
    std::lock_guard<std::mutex> guard(m_announcedLock);
    if (access != m_lastAccess) {
        m_lastAccess = access;
        EmitChanged({{"KeyboardAccess", g_variant_new_string(access.c_str())}});
    }
    if (others != m_lastOthers) {
        m_lastOthers = others;
        EmitChanged({{"OtherKeyboards", g_variant_new_string(others.c_str())}});
    }
}

} // namespace orv::linux_
