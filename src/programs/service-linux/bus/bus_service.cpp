// The service object and its thread: registration, the signals of what the
// service posts to other programs, and the clients that leave the bus.
#include "programs/service-linux/bus/bus_service.h"

#include "app/hid_app.h"
#include "backends/linux/linux_platform.h"
#include "backends/linux/linux_shell.h"
#include "bus/dbus_interface.h"

#include <glib-unix.h>

#include <csignal>

namespace orv::linux_ {

namespace {

// No property handlers: GDBus then passes the properties' calls to
// OnMethod, which answers them in order with the announcements.
const GDBusInterfaceVTable kServiceVTable = {&BusService::OnMethod, nullptr, nullptr, {}};

} // namespace

BusService::BusService(GDBusConnection* connection, CHidApp& app, sim::SimKeyboard* keyboard)
    : m_connection(static_cast<GDBusConnection*>(g_object_ref(connection))), m_app(app),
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
        m_windows.Register(owner, title);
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
        m_simulator = std::make_unique<SimulatorObject>(*m_keyboard);
        if (!m_simulator->Register(m_connection, m_info, error))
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
    if (m_simulator != nullptr)
        m_simulator->Unregister();
    if (m_object != 0)
        g_dbus_connection_unregister_object(m_connection, m_object);
    m_ownerWatch = m_object = 0;
}

void BusService::OnMethod(GDBusConnection*, const gchar* sender, const gchar*, const gchar* iface,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                          gpointer self) {
    const std::string from = sender != nullptr ? sender : "";
    auto* service = static_cast<BusService*>(self);
    if (g_strcmp0(iface, "org.freedesktop.DBus.Properties") == 0)
        service->PropertiesMethod({from, method, params, invocation});
    else
        service->ServiceMethod({from, method, params, invocation});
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
    m_windows.Left(sender);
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

} // namespace orv::linux_
