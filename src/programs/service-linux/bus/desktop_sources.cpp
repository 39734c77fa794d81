// ReportForeground and EndForeground: a desktop's own source of the
// foreground, taken only from the desktop's compositor (desktop_trust.h).
#include "programs/service-linux/bus/bus_service.h"

#include "backends/linux/linux_platform.h"
#include "bus/dbus_interface.h"
#include "programs/service-linux/bus/desktop_trust.h"

#include <memory>
#include <optional>
#include <string>

namespace orv::linux_ {

namespace {

// A desktop's call waiting for the lookup of who owns the desktop's name.
struct DesktopCall {
    BusService* service;
    std::string sender, method, source;
    std::optional<DesktopFocus> focus;
    GDBusMethodInvocation* invocation;
};

} // namespace

void BusService::DesktopSourceMethod(const MethodCall& asked) {
    const std::string& sender = asked.sender;
    const std::string method = asked.method;
    GVariant* params = asked.params;
    GDBusMethodInvocation* invocation = asked.invocation;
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

} // namespace orv::linux_
