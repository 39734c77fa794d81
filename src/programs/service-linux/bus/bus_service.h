// The service on the session bus: the objects of bus/dbus_interface.h, the
// stand-ins of the clients' windows (client_windows.h), the signals of what
// the service posts to other programs, and the properties with their change
// signals. One class, its members in a file per concern: bus_service.cpp
// (the thread, registration, signals), methods.cpp (the methods' table and
// handlers), desktop_sources.cpp (the desktops' foreground reports),
// properties.cpp; the simulated keyboard's object is simulator_object.h.
//
// The bus is served from a thread of its own, on a main context of its own,
// so that it answers while the service's loop is busy with the keyboard (an
// upload's pauses, a plug-in's firmware query). It reads only the service's
// published state (ServiceStateBoard); what a call asks the service to do
// is queued for the service's loop, in order with the suite's messages,
// after the keyboard work in progress: a call of the service's typed
// interface (IServiceApi), or a suite message a client posts. SIGTERM and SIGINT are taken on this
// thread as well and stop the service at once (RequestServiceStop).
#pragma once

#include "app/service_api.h"
#include "backends/linux/linux_windows.h"
#include "hidlib/sim/sim_keyboard.h"
#include "programs/service-linux/bus/client_windows.h"
#include "programs/service-linux/bus/simulator_object.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv {
class CHidApp;
}

namespace orv::linux_ {

class BusService final : public IOutbox, public IServiceObserver {
public:
    // `keyboard`, when given, is served on the simulator object.
    BusService(GDBusConnection* connection, CHidApp& app, sim::SimKeyboard* keyboard);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Starts the bus thread and registers the objects there; false, with
    // the error, when they could not be registered (the thread has ended).
    bool Start(GError** error);
    // Ends the bus thread; no call is answered after it.
    void Stop();

    void Message(const std::string& window, MsgId msg, WParam wParam, LParam lParam) override;
    void CopyData(const std::string& window, std::uintptr_t dataId, const void* data,
                  std::uint32_t size) override;
    void StateChanged(const ServiceState& state) override;
    void ProfileChanged(int slot) override;

    // On the service's loop after every message or timer: what only the
    // loop may look at (whether the X display is reached), and the keyboard
    // access, announced when changed.
    void LoopActivity();
    // Where the KeyboardAccess property comes from (the hidraw stack's
    // AccessProblem, safe from any thread); without it the property is empty.
    // Only before Start: the bus thread reads it unlocked.
    void SetKeyboardAccess(std::function<std::string()> read) {
        m_keyboardAccess = std::move(read);
    }
    // Where the OtherKeyboards property comes from (the hidraw stack's
    // OtherDevices, safe from any thread); without it the property is empty.
    void SetOtherKeyboards(std::function<std::string()> read) {
        m_otherKeyboards = std::move(read);
    }

    // The objects' handlers, for the vtable; on the bus thread.
    static void OnMethod(GDBusConnection*, const gchar* sender, const gchar* path,
                         const gchar* iface, const gchar* method, GVariant* params,
                         GDBusMethodInvocation* invocation, gpointer self);

private:
    // A call of a method of the service object.
    struct MethodCall {
        const std::string& sender;
        const char* method;
        GVariant* params;
        GDBusMethodInvocation* invocation;
    };

    static void OnNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant* params, gpointer self);
    static gboolean OnTerminate(gpointer self);
    void Run();
    bool Register(GError** error);
    void Unregister();

    // Finds the method in the table and calls its handler; on the bus thread.
    void ServiceMethod(const MethodCall& call);
    // Get and GetAll of org.freedesktop.DBus.Properties; on the bus thread.
    void PropertiesMethod(const MethodCall& call);
    void OnPost(const MethodCall& call);
    void OnSync(const MethodCall& call);
    void OnRegisterWindow(const MethodCall& call);
    void OnUnregisterWindow(const MethodCall& call);
    void OnSelectSlot(const MethodCall& call);
    void OnSwitchTemporarily(const MethodCall& call);
    void OnSwitchBack(const MethodCall& call);
    void OnUpload(const MethodCall& call);
    void OnUploadSlot(const MethodCall& call);
    void OnSelectAndUploadSlot(const MethodCall& call);
    void OnReload(const MethodCall& call);
    static void AnswerWindow(GDBusMethodInvocation* invocation, const char* problem);
    // ReportForeground and EndForeground: a desktop's source of the
    // foreground, taken only on a session of that desktop
    // (XDG_CURRENT_DESKTOP) and from the bus connection that owns the
    // desktop's own name and is the compositor's process (desktop_trust.h),
    // looked up for each call.
    void DesktopSourceMethod(const MethodCall& call);
    static void OnDesktopOwner(GObject* bus, GAsyncResult* result, gpointer call);
    // Posts a client's request (coalesced with those that wait, and refused
    // past their bound); false, with the error answered, when it was not taken.
    bool PostRequest(const LinuxWindowSystem::Request& request, GDBusMethodInvocation* invocation);
    // Then the owner's process, which must run the desktop's compositor.
    static void OnDesktopProcess(GObject* bus, GAsyncResult* result, gpointer call);
    // Posts `request` and answers, with (b queued) or nothing; an error
    // when it was not taken.
    void Forward(const LinuxWindowSystem::Request& request, GDBusMethodInvocation* invocation,
                 bool answerQueued);
    // Addresses `request` to the service's window; false, with the error
    // answered, when the window is not there.
    bool ToServiceWindow(LinuxWindowSystem::Request& request,
                         GDBusMethodInvocation* invocation) const;
    // The suite's registered message with `code`, to every top-level window,
    // as the suite's programs broadcast it.
    static LinuxWindowSystem::Request Sync(WParam code, LParam value);
    // Queues `action` on the service's typed interface, run on the service's
    // thread in the request queue's order, known to the queue as `request`;
    // answers (b queued).
    void CallService(LinuxWindowSystem::Request request, std::function<void(IServiceApi&)> action,
                     GDBusMethodInvocation* invocation);
    // The same, known as the message `msg` a suite program would send to
    // the service's window; the error answered when the window is not there.
    void CallServiceWindow(MsgId msg, WParam wParam, std::function<void(IServiceApi&)> action,
                           GDBusMethodInvocation* invocation);
    bool KeyboardBusy() const;
    void ClientLeft(const std::string& sender);
    // Whether a connection of this unique name is on the bus (asked of the bus daemon).
    bool OnTheBus(const std::string& name);

    std::string KeyboardAccess() const;
    GVariant* PropertyValue(const std::string& name, const ServiceState& state) const;
    void EmitChanged(const std::vector<std::pair<const char*, GVariant*>>& changes);

    GDBusConnection* m_connection;
    CHidApp& m_app;
    ServiceStateBoard& m_board;
    sim::SimKeyboard* m_keyboard;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
    std::unique_ptr<SimulatorObject> m_simulator;
    guint m_ownerWatch = 0;

    // The bus thread and its context.
    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_startLock;
    std::condition_variable m_startDone;
    bool m_started = false;
    bool m_registered = false;
    GError* m_startError = nullptr;

    // Clients' windows: registered on the bus thread, and on the loop for a
    // suite program the shell starts.
    ClientWindows m_windows;

    // What was last announced.
    std::mutex m_announcedLock;
    bool m_announcedAny = false;
    ServiceState m_announced;
    std::string m_lastAccess;
    std::string m_lastOthers;
    std::atomic<bool> m_followsForeground{false};
    // Which source tells the foreground (LinuxWindowSystem::ForegroundSource).
    mutable std::mutex m_foregroundSourceLock;
    std::string m_foregroundSource = "off";
    // The connection of the desktop whose reports were last taken: when it
    // leaves the bus, its source ends with it.
    std::mutex m_desktopLock;
    std::string m_desktopSender, m_desktopSourceName;
    std::function<std::string()> m_keyboardAccess;
    std::function<std::string()> m_otherKeyboards;
};

} // namespace orv::linux_
