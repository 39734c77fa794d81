// The properties, read from the service's published state, and their
// changes announced in PropertiesChanged.
#include "programs/service-linux/bus/bus_service.h"

#include "backends/linux/linux_platform.h"
#include "base/wstr.h"
#include "bus/dbus_interface.h"

#include <cstring>

namespace orv::linux_ {

namespace {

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
    // KeyboardAccess and OtherKeyboards are read by their callers, outside
    // the announcements' lock.
    return nullptr;
}

// A value read before a change and sent after its announcement would leave
// a client with the older one until the next change: an answer is read and
// sent under the announcements' lock, so that it reaches the bus in order
// with them. GDBus would send a handler's value only once the handler had
// returned, after the lock was let go.
void BusService::PropertiesMethod(const MethodCall& call) {
    const gchar* iface = nullptr;
    const gchar* name = nullptr;
    if (std::strcmp(call.method, "Get") == 0)
        g_variant_get(call.params, "(&s&s)", &iface, &name);
    else if (std::strcmp(call.method, "GetAll") == 0)
        g_variant_get(call.params, "(&s)", &iface);
    if (iface == nullptr || std::strcmp(iface, kInterface) != 0) {
        // Set (every property is read only), or another interface.
        g_dbus_method_invocation_return_error(call.invocation, G_DBUS_ERROR,
                                              G_DBUS_ERROR_PROPERTY_READ_ONLY,
                                              "the service's properties are read only");
        return;
    }
    // Read before the lock, as their announcements are: their readers take
    // locks of their own.
    const std::string access = KeyboardAccess();
    const std::string others = m_otherKeyboards ? m_otherKeyboards() : std::string();
    std::lock_guard<std::mutex> guard(m_announcedLock);
    const ServiceState state = m_board.Snapshot();
    const auto value = [&](const char* property) {
        if (std::strcmp(property, "KeyboardAccess") == 0)
            return g_variant_new_string(access.c_str());
        if (std::strcmp(property, "OtherKeyboards") == 0)
            return g_variant_new_string(others.c_str());
        return PropertyValue(property, state);
    };
    if (name != nullptr) {
        GVariant* one = value(name);
        if (one == nullptr)
            g_dbus_method_invocation_return_error(call.invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s",
                                                  name);
        else
            g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(v)", one));
        return;
    }
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    const GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(m_info, kInterface);
    for (GDBusPropertyInfo** property = info != nullptr ? info->properties : nullptr;
         property != nullptr && *property != nullptr; ++property) {
        if (GVariant* each = value((*property)->name))
            g_variant_builder_add(&all, "{sv}", (*property)->name, each);
    }
    g_dbus_method_invocation_return_value(call.invocation, g_variant_new("(a{sv})", &all));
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
