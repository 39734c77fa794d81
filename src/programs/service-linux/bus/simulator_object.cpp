/*
 * Puts the simulated keyboard on the bus: Register publishes this object at the simulator path
 * with a static vtable, and the static OnMethod casts the user data back to this object and
 * dispatches by method name to the keyboard. Unregister removes it, and the destructor calls it,
 * so the object must outlive its registration.
 */
#include "programs/service-linux/bus/simulator_object.h"

#include "bus/dbus_interface.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::linux_ {

bool SimulatorObject::Register(GDBusConnection* connection, GDBusNodeInfo* info, GError** error) {
    static const GDBusInterfaceVTable vtable = {&SimulatorObject::OnMethod, nullptr, nullptr, {}};
    m_connection = connection;
    m_object = g_dbus_connection_register_object(
        connection, kSimulatorPath, g_dbus_node_info_lookup_interface(info, kSimulatorInterface),
        &vtable, this, nullptr, error);
    // The call returns 0 on failure and fills error; m_connection is kept so Unregister can remove
    // the object later.
    return m_object != 0;
}

void SimulatorObject::Unregister() {
    if (m_object != 0)
        g_dbus_connection_unregister_object(m_connection, m_object);
    // Reset to 0 so a second call, such as the destructor's after an explicit Unregister, does
    // nothing.
    m_object = 0;
}

void SimulatorObject::OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* params,
                               GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<SimulatorObject*>(self)->Method(method, params, invocation);
}

void SimulatorObject::Method(const std::string& method, GVariant* params,
                             GDBusMethodInvocation* invocation) {
    if (method == "Plug") {
        m_keyboard.Plug();
    } else if (method == "Unplug") {
        m_keyboard.Unplug();
    } else if (method == "Report") {
        guchar usage;
        GVariant* bytes = nullptr;
        g_variant_get(params, "(y@ay)", &usage, &bytes);
        gsize length = 0;
        const auto* data =
            static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
        // The bytes are copied out before the variant is released, since data points into it.
        std::vector<std::uint8_t> report(data, data + length);
        g_variant_unref(bytes);
        bool delivered = m_keyboard.SendInputReport(usage, report);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", delivered));
        return;
    } else if (method == "SetVersion") {
        guchar a, b;
        g_variant_get(params, "(yy)", &a, &b);
        m_keyboard.SetVersion(a, b);
    } else if (method == "SetSlot") {
        guchar slot;
        g_variant_get(params, "(y)", &slot);
        m_keyboard.SetSlot(slot);
    } else if (method == "Fail") {
        guint32 count;
        g_variant_get(params, "(u)", &count);
        // Clamped to 2^30 so the cast to int stays positive: a count of 4000000000 becomes
        // 1073741824.
        m_keyboard.FailNextTransfers(static_cast<int>(std::min<guint32>(count, 1u << 30)));
    }
    // Unknown method names also get this empty reply, not an error.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace orv::linux_
