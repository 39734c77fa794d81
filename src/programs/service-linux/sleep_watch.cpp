#include "programs/service-linux/sleep_watch.h"

#include "platform/platform.h"

#include <cstdio>

namespace orv::linux_ {

SleepWatch::SleepWatch(std::function<WndHandle()> window) : m_window(std::move(window)) {}

SleepWatch::~SleepWatch() {
    if (m_bus == nullptr)
        return;
    g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    g_object_unref(m_bus);
}

bool SleepWatch::Start() {
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (m_bus == nullptr) {
        std::fprintf(stderr,
                     "orvane-hid: no system bus (%s): sleep and resume are not followed, and a "
                     "keyboard that loses its state over a sleep needs replugging\n",
                     error->message);
        g_error_free(error);
        return false;
    }
    // The system bus may restart under a running session; GDBus would end
    // the process with it, and the keyboard with it. The service runs on.
    g_dbus_connection_set_exit_on_close(m_bus, FALSE);
    g_signal_connect(m_bus, "closed", G_CALLBACK(OnClosed), nullptr);
    // The sender is logind's well-known name: the bus delivers only what its
    // owner sends, so no other client can make the service start over.
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, this,
        nullptr);
    return true;
}

void SleepWatch::OnClosed(GDBusConnection*, gboolean, GError*, gpointer) {
    std::fprintf(stderr, "orvane-hid: the system bus went away: sleep and resume are no longer "
                         "followed until the service starts again\n");
}

void SleepWatch::OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* params, gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(params, "(b)", &sleeping);
    // Nothing is done before the sleep, as on Windows: the keyboard's
    // connection is started over after it, when the devices are back.
    if (sleeping) {
        std::fprintf(stderr, "orvane-hid: the system goes to sleep\n");
        return;
    }
    const WndHandle window = static_cast<SleepWatch*>(self)->m_window();
    std::fprintf(stderr, "orvane-hid: the system resumed; the keyboard's connection starts over\n");
    if (window != kNoWindow)
        Windows().PostMsg(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}

} // namespace orv::linux_
