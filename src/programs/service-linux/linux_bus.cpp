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

#include <algorithm>
#include <csignal>
#include <initializer_list>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace orv::linux_ {

namespace {

constexpr char kErrorNotReady[] = "org.orvane.Hid1.Error.NotReady";
constexpr char kErrorInvalid[] = "org.orvane.Hid1.Error.InvalidArgs";
constexpr char kErrorBusy[] = "org.orvane.Hid1.Error.Busy";

// How many clients' requests may wait behind the keyboard work in progress.
// Identical ones coalesce, so this is reached only by that many different
// ones; each may be a whole upload of minutes, and a client that asks for
// more is told to wait rather than have the keyboard busy for hours.
constexpr std::size_t kMaxWaitingRequests = 32;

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

using Request = LinuxWindowSystem::Request;
using RequestPlan = LinuxWindowSystem::RequestPlan;

// A broadcast of the suite's registered message with `code`.
bool IsSync(const Request& request, std::initializer_list<WParam> codes) {
    if (request.wnd != kBroadcast || request.msg != Windows().RegisterMsg(kSyncMessageName))
        return false;
    return std::find(codes.begin(), codes.end(), request.wParam) != codes.end();
}

bool IsSlotSelection(const Request& request) {
    return request.thenWnd == kNoWindow && IsSync(request, {kSyncSelectSlot, kSyncSelectSlotToo});
}

// A request that changes nothing another one depends on: one carried out
// before it or after it does the same.
bool IsInert(const Request& request) {
    if (request.thenWnd != kNoWindow)
        return false;
    if (request.wnd == kBroadcast)
        return request.msg == Windows().RegisterMsg(kSyncMessageName) &&
               !IsSync(request, {kSyncSelectSlot, kSyncSelectSlotToo, kSyncTemporarySwitch});
    return request.msg == WM_HID_RELOAD || request.msg == WM_HID_IGNORED_669;
}

// What becomes of a client's request while others wait (the keyboard is
// busy). One identical to a request still waiting, with only inert ones or
// identical ones behind it, is carried out by that one: it has not begun,
// so it reads the files as they are when it runs, as the new one would. A
// slot selection takes the place of one still waiting when nothing but
// inert requests wait behind that: the newest selection wins, and an
// upload asked for after the older one still writes the slot it was asked
// for. Past the bound, a request is refused.
RequestPlan PlanRequest(const std::vector<Request>& waiting, const Request& request) {
    for (std::size_t i = waiting.size(); i-- > 0;) {
        if (waiting[i] == request)
            return {RequestPlan::Merge, i};
        if (!IsInert(waiting[i]))
            break;
    }
    if (IsSlotSelection(request)) {
        for (std::size_t i = waiting.size(); i-- > 0;) {
            if (IsSlotSelection(waiting[i]))
                return {RequestPlan::Replace, i};
            if (!IsInert(waiting[i]))
                break;
        }
    }
    if (waiting.size() >= kMaxWaitingRequests)
        return {RequestPlan::Refuse, 0};
    return {RequestPlan::Queue, 0};
}

// The desktops that may tell the foreground: the bus name each one's own
// process owns, the name the session gives the desktop in
// XDG_CURRENT_DESKTOP, and the file names of its compositor's executable.
// A report from any other connection could make the service switch
// profiles at a stranger's word; and where the desktop does not run, its
// name is anyone's to take.
struct TrustedDesktop {
    const char* source;
    const char* busName;
    const char* desktop;
    const char* executables[2];
    // The compositor owns its name for good while it runs (no one may
    // replace it), so a process whose executable cannot be read may be
    // taken by its name (see RunsCompositor).
    bool nameKept;
};
constexpr TrustedDesktop kTrustedDesktops[] = {
    {"gnome", "org.gnome.Shell", "GNOME", {"gnome-shell", nullptr}, false},
    {"kwin", "org.kde.KWin", "KDE", {"kwin_wayland", "kwin_x11"}, true},
};

const TrustedDesktop* FindTrustedDesktop(const std::string& source) {
    for (const TrustedDesktop& desktop : kTrustedDesktops) {
        if (source == desktop.source)
            return &desktop;
    }
    return nullptr;
}

const char* TrustedBusName(const std::string& source) {
    const TrustedDesktop* desktop = FindTrustedDesktop(source);
    return desktop != nullptr ? desktop->busName : nullptr;
}

// The session's XDG_CURRENT_DESKTOP: the service's own, else the user
// manager's, where the session puts it (a service started by the bus
// before the session imported its environment has none of its own).
std::string CurrentDesktops(GDBusConnection* bus) {
    const char* own = g_getenv("XDG_CURRENT_DESKTOP");
    if (own != nullptr && *own != '\0')
        return own;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.systemd1.Manager", "Environment"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (reply == nullptr)
        return {};
    std::string found;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        const gchar** entries = g_variant_get_strv(value, nullptr);
        for (const gchar** entry = entries; *entry != nullptr; ++entry) {
            if (g_str_has_prefix(*entry, "XDG_CURRENT_DESKTOP="))
                found = *entry + std::strlen("XDG_CURRENT_DESKTOP=");
        }
        g_free(entries);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return found;
}

// The session runs this desktop: its name is one of the list's ("ubuntu:GNOME").
bool SessionRuns(const TrustedDesktop& desktop, const std::string& desktops) {
    gchar** names = g_strsplit(desktops.c_str(), ":", -1);
    bool runs = false;
    for (gchar** name = names; *name != nullptr && !runs; ++name)
        runs = g_ascii_strcasecmp(*name, desktop.desktop) == 0;
    g_strfreev(names);
    return runs;
}

// One of the compositor's executable names.
bool IsCompositorName(const std::string& name, const TrustedDesktop& desktop) {
    for (const char* executable : desktop.executables) {
        if (executable != nullptr && name == executable)
            return true;
    }
    return false;
}

// The process runs the desktop's compositor: an executable of its name, in
// a file that only the system may change (owned by root, writable by no
// one else), so that no program of the user can pass for it with a copy or
// a file of that name. An executable replaced by an upgrade since it
// started still counts.
//
// A process that gained capabilities from its file (kwin_wayland has
// cap_sys_resource) is not dumpable, and its executable cannot be read by
// the user's own programs. Such a process is taken by the name it gives
// itself only for a desktop whose name no one may take over while it runs
// (the owner check came first), and only when it holds capabilities no
// program of the user can give itself.
bool RunsCompositor(std::uint32_t processId, const TrustedDesktop& desktop) {
    if (processId == 0)
        return false;
    const std::string folder = "/proc/" + std::to_string(processId);
    const std::string link = folder + "/exe";
    GError* error = nullptr;
    gchar* target = g_file_read_link(link.c_str(), &error);
    if (target == nullptr) {
        const bool hidden = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_ACCES);
        g_error_free(error);
        if (!hidden || !desktop.nameKept)
            return false;
        gchar* status = nullptr;
        if (!g_file_get_contents((folder + "/status").c_str(), &status, nullptr, nullptr))
            return false;
        std::string name, permitted;
        gchar** lines = g_strsplit(status, "\n", -1);
        for (gchar** line = lines; *line != nullptr; ++line) {
            if (g_str_has_prefix(*line, "Name:\t"))
                name = *line + std::strlen("Name:\t");
            else if (g_str_has_prefix(*line, "CapPrm:\t"))
                permitted = *line + std::strlen("CapPrm:\t");
        }
        g_strfreev(lines);
        g_free(status);
        return IsCompositorName(name, desktop) && !permitted.empty() &&
               permitted.find_first_not_of('0') != std::string::npos;
    }
    std::string path = target;
    g_free(target);
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    gchar* base = g_path_get_basename(path.c_str());
    const std::string name = base;
    g_free(base);
    struct stat file {};
    // The file the process runs, whatever its path shows now.
    return IsCompositorName(name, desktop) && stat(link.c_str(), &file) == 0 && file.st_uid == 0 &&
           (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
constexpr const char* kStateProperties[] = {"Slot",           "Plugged",         "FirmwareVersion",
                                            "UploadProgress", "CurrentProfile",  "ProfileNames",
                                            "Activity",       "ForegroundWanted"};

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
        // A program that ended between the look at its name and now has
        // left the bus already, and nothing would take its window away: the
        // display would never be started again. Looked at after the window
        // is made, so that a program leaving later is seen leaving.
        if (!OnTheBus(owner))
            ClientLeft(owner);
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

bool BusService::PostRequest(const LinuxWindowSystem::Request& request,
                             GDBusMethodInvocation* invocation) {
    switch (LinuxWindows().PostRequest(request, PlanRequest)) {
    case LinuxWindowSystem::RequestPosted::NoWindow:
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                   "the service's window is not there");
        return false;
    case LinuxWindowSystem::RequestPosted::Refused:
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorBusy,
                                                   "busy: too many requests queued");
        return false;
    default:
        return true;
    }
}

void BusService::QueueForService(MsgId msg, WParam wParam, LParam lParam,
                                 GDBusMethodInvocation* invocation, bool answerQueued) {
    // Read before the post: once posted, the work may have begun.
    const bool busy = KeyboardBusy();
    const WndHandle main = m_board.ServiceWindow();
    if (main == kNoWindow) {
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                   "the service's window is not there");
        return;
    }
    if (!PostRequest({main, msg, wParam, lParam}, invocation))
        return;
    g_dbus_method_invocation_return_value(invocation,
                                          answerQueued ? g_variant_new("(b)", busy) : nullptr);
}

void BusService::BroadcastSync(WParam code, LParam value, GDBusMethodInvocation* invocation,
                               bool answerQueued) {
    const bool busy = KeyboardBusy();
    if (!PostRequest({kBroadcast, Windows().RegisterMsg(kSyncMessageName), code, value},
                     invocation))
        return;
    g_dbus_method_invocation_return_value(invocation,
                                          answerQueued ? g_variant_new("(b)", busy) : nullptr);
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
        BroadcastSync(code, static_cast<LParam>(value), invocation, false);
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
    } else if (method == "SelectAndUploadSlot") {
        guchar slot = 0;
        if (!SlotArgument(params, invocation, slot))
            return;
        // The selection and the upload in one request, delivered together:
        // a switch to a linked program's slot between the two (the watcher's
        // tick) would have the upload write that slot's lighting into this one.
        const bool busy = KeyboardBusy();
        const WndHandle main = m_board.ServiceWindow();
        if (main == kNoWindow) {
            g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                       "the service's window is not there");
            return;
        }
        if (!PostRequest({kBroadcast, Windows().RegisterMsg(kSyncMessageName), kSyncSelectSlot,
                          slot, main, WM_HID_UPLOAD_SLOT, slot},
                         invocation))
            return;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", busy));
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
    // The session's desktop does not change while it runs: once known, kept.
    static std::string desktops;
    if (desktops.empty())
        desktops = CurrentDesktops(m_connection);
    if (!SessionRuns(*FindTrustedDesktop(source), desktops)) {
        if (window != nullptr)
            g_variant_unref(window);
        const std::string why = std::string("this session's desktop is ") +
                                (desktops.empty() ? "not named" : "'" + desktops + "'") + ", so " +
                                busName + " does not speak for it";
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.AccessDenied", why.c_str());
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
    // The name alone is not enough: a desktop that lets its name be
    // replaced (GNOME Shell does, for its --replace) would hand it to
    // whoever asks. The owner must be the compositor's own process, as the
    // bus daemon knows it.
    GDBusConnection* connection = G_DBUS_CONNECTION(bus);
    const std::string sender = call->sender;
    g_dbus_connection_call(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &BusService::OnDesktopProcess, call.release());
}

void BusService::OnDesktopProcess(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DesktopCall> call(static_cast<DesktopCall*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    guint32 processId = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &processId);
        g_variant_unref(reply);
    }
    const TrustedDesktop& desktop = *FindTrustedDesktop(call->source);
    if (!RunsCompositor(processId, desktop)) {
        g_dbus_method_invocation_return_dbus_error(
            call->invocation, "org.freedesktop.DBus.Error.AccessDenied",
            (std::string(desktop.busName) + " is owned by a process that is not " +
             desktop.executables[0])
                .c_str());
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
            windows.DesktopFocusChanged(source, focus);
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

bool BusService::OnTheBus(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr)
        return true; // the bus does not say: the window stays, as before
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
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
    // What a desktop's source waits for before it tells anything.
    if (name == "ForegroundWanted")
        return g_variant_new_boolean(state.perAppSwitching);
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
