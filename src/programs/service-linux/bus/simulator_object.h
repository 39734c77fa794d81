// The simulated keyboard on the bus (/org/orvane/Hid/Simulator): plugged,
// unplugged, its reports and its answers set from a test or the demo. There
// only when the service runs on the simulated keyboard.
#pragma once

#include "hidlib/sim/sim_keyboard.h"

#include <gio/gio.h>

namespace orv::linux_ {

class SimulatorObject {
public:
    explicit SimulatorObject(sim::SimKeyboard& keyboard) : m_keyboard(keyboard) {}
    ~SimulatorObject() { Unregister(); }
    SimulatorObject(const SimulatorObject&) = delete;
    SimulatorObject& operator=(const SimulatorObject&) = delete;

    // On the bus thread, as the service object is registered.
    bool Register(GDBusConnection* connection, GDBusNodeInfo* info, GError** error);
    void Unregister();

private:
    static void OnMethod(GDBusConnection*, const gchar* sender, const gchar* path,
                         const gchar* iface, const gchar* method, GVariant* params,
                         GDBusMethodInvocation* invocation, gpointer self);
    void Method(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);

    sim::SimKeyboard& m_keyboard;
    GDBusConnection* m_connection = nullptr;
    guint m_object = 0;
};

} // namespace orv::linux_
