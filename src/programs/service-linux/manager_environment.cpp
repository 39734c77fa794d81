/*
 * Reads systemd's Manager Environment property with one blocking D-Bus Properties.Get call,
 * limited to 500 ms and never auto-starting systemd; a failed call yields nullopt, a value that is
 * not a string array an empty list.
 */
#include "programs/service-linux/manager_environment.h"

namespace orv::linux_ {

std::optional<std::vector<std::string>> ManagerEnvironment(GDBusConnection* bus) {
    std::vector<std::string> entries;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.systemd1.Manager", "Environment"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (reply == nullptr)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        // The strings belong to value, so they are copied here before it is unreffed, and only the
        // array itself is freed.
        entries.assign(strings, strings + count);
        g_free(strings);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return entries;
}

} // namespace orv::linux_
