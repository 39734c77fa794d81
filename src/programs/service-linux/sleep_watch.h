// The system's sleep and resume on Linux: logind announces both with
// PrepareForSleep on the system bus. A resume is handed to the service as
// the Windows build gets it, WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC,
// so that the same settle, the same new start of the keyboard's connection
// and the same reselect of the slot follow (CHidWnd::OnPowerBroadcast).
#pragma once

#include "platform/types.h"

#include <gio/gio.h>

#include <functional>

namespace orv::linux_ {

class SleepWatch {
public:
    // `window` gives the service's window when a resume is to be told.
    explicit SleepWatch(std::function<WndHandle()> window);
    ~SleepWatch();
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;

    // Follows logind from the calling thread's main context. Without a
    // system bus (a container, a build machine) the service runs on and
    // says so once on standard error; false then.
    bool Start();

private:
    static void OnClosed(GDBusConnection*, gboolean remotePeerVanished, GError*, gpointer);
    static void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* params, gpointer self);

    std::function<WndHandle()> m_window;
    GDBusConnection* m_bus = nullptr;
    guint m_subscription = 0;
};

} // namespace orv::linux_
