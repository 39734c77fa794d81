// The service's bus interface for its clients: calls answered at once (the
// service serves the bus from a thread of its own, busy or not), and its
// signals turned into typed events.
#include "client/service_client.h"

#include "bus/dbus_interface.h"

#include <gio/gio.h>

#include <utility>

namespace orv::programs {
namespace {

using linux_::kBusName;
using linux_::kInterface;
using linux_::kObjectPath;

// A call that takes longer than this finds a service that is stuck; bus
// activation of a service that is not running yet fits in it as well.
constexpr int kCallTimeoutMs = 5000;
// A service that has just taken its name may not serve its object yet.
constexpr int kStateTries = 50;
// With 50 tries, the first made at once and the rest every 100 ms, a service that keeps failing
// GetAll is given up on after about 4.9 seconds.
constexpr guint kStateRetryMs = 100;

// Whether a call may have the bus start the service.
GDBusCallFlags CallFlags(bool autoStart) {
    // Without auto-start, calls to a service that is not running fail at once instead of having
    // the bus launch it.
    return autoStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START;
}

// Covers a name with no owner and every way bus activation can fail. Call reports these as
// noService rather than as error text, and CallRaw's "no bus" error uses SERVICE_UNKNOWN so that
// it lands here too.
bool IsNoService(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
}

// Any value that is not a string gives an empty string, so a wrongly typed string property clears
// its field and is still reported as changed.
std::string StringOf(GVariant* value) {
    return g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr)
                                                              : std::string();
}

// The keyboard's slots, and the most an upload's progress reaches.
constexpr guchar kSlotCount = 6;
constexpr guchar kFullProgress = 100;

// Takes one property into `state`; false for a property clients do not
// follow, and for a value the service never holds. Whoever owns the name
// is heard (the service, or a stranger while it is down), so a slot or a
// list of names out of range is left out here rather than used as an
// index further on.
bool TakeProperty(ServiceView& state, const gchar* name, GVariant* value, ServiceField& field) {
    // Byte, boolean and list properties are checked for type and range, and a rejected value
    // leaves the state untouched and returns false. The string properties accept any type through
    // StringOf.
    if (g_strcmp0(name, "Slot") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE) &&
        g_variant_get_byte(value) < kSlotCount) {
        state.slot = g_variant_get_byte(value);
        field = ServiceField::Slot;
    } else if (g_strcmp0(name, "Plugged") == 0 &&
               g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        state.plugged = g_variant_get_boolean(value) != FALSE;
        field = ServiceField::Plugged;
    } else if (g_strcmp0(name, "FirmwareVersion") == 0) {
        state.firmware = StringOf(value);
        field = ServiceField::Firmware;
    } else if (g_strcmp0(name, "UploadProgress") == 0 &&
               g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE) &&
               g_variant_get_byte(value) <= kFullProgress) {
        state.progress = g_variant_get_byte(value);
        field = ServiceField::Progress;
    } else if (g_strcmp0(name, "Activity") == 0) {
        state.activity = StringOf(value);
        field = ServiceField::Activity;
    } else if (g_strcmp0(name, "KeyboardAccess") == 0) {
        state.access = StringOf(value);
        field = ServiceField::Access;
    } else if (g_strcmp0(name, "OtherKeyboards") == 0) {
        // OtherKeyboards is reported under the same field as KeyboardAccess, so listeners read
        // both strings on an Access change.
        state.others = StringOf(value);
        field = ServiceField::Access;
    } else if (g_strcmp0(name, "ForegroundSource") == 0) {
        state.foregroundSource = StringOf(value);
        field = ServiceField::ForegroundSource;
    } else if (g_strcmp0(name, "CurrentProfile") == 0) {
        state.currentProfile = StringOf(value);
        field = ServiceField::CurrentProfile;
    } else if (g_strcmp0(name, "ProfileNames") == 0 &&
               g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY) &&
               g_variant_n_children(value) == kSlotCount) {
        // The list is replaced only when it holds exactly kSlotCount strings; any other length
        // keeps the old names.
        state.profileNames.clear();
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        const gchar* one = nullptr;
        // "&s" borrows each string from the variant, and emplace_back copies it before the variant
        // is released.
        while (g_variant_iter_next(&iter, "&s", &one))
            state.profileNames.emplace_back(one);
        field = ServiceField::ProfileNames;
    } else {
        return false;
    }
    return true;
}

} // namespace

// GDBus callbacks with C signatures. data is always the ServiceClient that Watch registered, and
// as a nested type they may use the client's members whatever their access.
struct ServiceClient::Callbacks {
    static void OnMessage(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* params, gpointer data) {
        auto& self = *static_cast<ServiceClient*>(data);
        // The parameter type is checked before g_variant_get, which needs the value to match its
        // format string. The window string is borrowed only for the length of the callback.
        if (!self.m_events.onMessage || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sutx)")))
            return;
        const gchar* window = nullptr;
        guint32 message = 0;
        guint64 wParam = 0;
        gint64 lParam = 0;
        g_variant_get(params, "(&sutx)", &window, &message, &wParam, &lParam);
        self.m_events.onMessage(window, message, wParam, lParam);
    }

    static void OnPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* params, gpointer data) {
        auto& self = *static_cast<ServiceClient*>(data);
        // PropertiesChanged carries (interface, changed values, invalidated names). Only the
        // changed values are read, and onChange fires once for each accepted property with the
        // whole updated state.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
            return;
        GVariant* changed = g_variant_get_child_value(params, 1);
        GVariantIter iter;
        g_variant_iter_init(&iter, changed);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
            ServiceField field{};
            if (TakeProperty(self.m_state, name, value, field) && self.m_events.onChange)
                self.m_events.onChange(field, self.m_state);
            // "v" hands out a new reference for each value, which must be released; name is only
            // borrowed.
            g_variant_unref(value);
        }
        g_variant_unref(changed);
    }

    static void OnProfileChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* params, gpointer data) {
        auto& self = *static_cast<ServiceClient*>(data);
        if (!self.m_events.onProfileChanged || !g_variant_is_of_type(params, G_VARIANT_TYPE("(y)")))
            return;
        guchar slot = 0;
        g_variant_get(params, "(y)", &slot);
        self.m_events.onProfileChanged(slot);
    }

    // Runs both as the first attempt made inline and as the retry timer's callback; its return
    // value tells OnServiceUp whether to start the timer. m_state is replaced only by a successful
    // read, starting from a default ServiceView, so properties the service did not send are reset.
    static gboolean TellState(gpointer data) {
        auto& self = *static_cast<ServiceClient*>(data);
        ServiceView state;
        if (!self.ReadState(state)) {
            if (++self.m_stateTries < kStateTries)
                return G_SOURCE_CONTINUE;
            // Returning G_SOURCE_REMOVE destroys the timer, so the id is cleared to keep
            // OnServiceDown and Unwatch from removing it again. Giving up sends no onState.
            self.m_retry = 0;
            return G_SOURCE_REMOVE;
        }
        self.m_retry = 0;
        self.m_state = state;
        if (self.m_events.onState)
            self.m_events.onState(self.m_state);
        return G_SOURCE_REMOVE;
    }

    static void OnServiceUp(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto& self = *static_cast<ServiceClient*>(data);
        self.m_up = true;
        if (self.m_events.onService)
            self.m_events.onService(true);
        self.m_stateTries = 0;
        // No second timer starts while one is already running. The inline try may succeed at once
        // and need no timer.
        if (self.m_retry == 0 && TellState(data) == G_SOURCE_CONTINUE)
            self.m_retry = g_timeout_add(kStateRetryMs, TellState, data);
    }

    static void OnServiceDown(GDBusConnection*, const gchar*, gpointer data) {
        auto& self = *static_cast<ServiceClient*>(data);
        self.m_up = false;
        // A pending state read is cancelled so that no onState follows the service going away.
        if (self.m_retry != 0) {
            g_source_remove(self.m_retry);
            self.m_retry = 0;
        }
        if (self.m_events.onService)
            self.m_events.onService(false);
    }
};

// With no session bus m_bus stays null. Every call then reports noService, and Watch reports the
// service as away at once.
ServiceClient::ServiceClient(bool autoStart) : m_autoStart(autoStart) {
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_bus == nullptr)
        g_error_free(error); // no session bus: no service either
}

ServiceClient::~ServiceClient() {
    Unwatch();
    if (m_bus != nullptr)
        g_object_unref(m_bus);
}

GVariant* ServiceClient::CallRaw(const char* iface, const char* method, GVariant* params,
                                 void** errorOut) {
    auto** error = reinterpret_cast<GError**>(errorOut);
    if (m_bus == nullptr) {
        // A floating params from g_variant_new is sunk and released, so a call that never reaches
        // the bus still consumes its arguments, as g_dbus_connection_call_sync would.
        if (params != nullptr)
            g_variant_unref(g_variant_ref_sink(params));
        if (error != nullptr)
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "no bus");
        return nullptr;
    }
    GError* own = nullptr;
    // No reply type is required here; ReadState and Call check the shape of the reply themselves.
    // Calls block for up to kCallTimeoutMs.
    GVariant* reply =
        g_dbus_connection_call_sync(m_bus, kBusName, kObjectPath, iface, method, params, nullptr,
                                    CallFlags(m_autoStart), kCallTimeoutMs, nullptr, &own);
    if (reply == nullptr) {
        // A caller that gives no errorOut has the error freed here.
        if (error != nullptr)
            *error = own;
        else
            g_error_free(own);
    }
    return reply;
}

bool ServiceClient::ReadState(ServiceView& state) {
    // GetAll goes through CallRaw, so it follows the same auto-start setting and timeout as method
    // calls.
    GVariant* all = CallRaw("org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", kInterface), nullptr);
    if (all == nullptr)
        return false;
    if (!g_variant_is_of_type(all, G_VARIANT_TYPE("(a{sv})"))) {
        g_variant_unref(all);
        return false;
    }
    GVariant* props = g_variant_get_child_value(all, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, props);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        ServiceField field{};
        // Properties that are unknown or rejected are skipped. Fields of state not named in the
        // reply keep what the caller put in.
        TakeProperty(state, name, value, field);
        g_variant_unref(value);
    }
    g_variant_unref(props);
    g_variant_unref(all);
    return true;
}

ServiceReply ServiceClient::Call(const char* method, GVariant* params) {
    GError* error = nullptr;
    GVariant* reply = CallRaw(kInterface, method, params, reinterpret_cast<void**>(&error));
    ServiceReply result;
    if (reply != nullptr) {
        gboolean queued = FALSE;
        // Methods that return nothing reply "()", and queued then stays false while ok is still
        // true.
        if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)")))
            g_variant_get(reply, "(b)", &queued);
        g_variant_unref(reply);
        result.ok = true;
        result.queued = queued != FALSE;
        return result;
    }
    gchar* remote = g_dbus_error_get_remote_error(error);
    // remote is null for errors raised locally, and g_strcmp0 accepts null. NotReady counts as the
    // service being away, like a name with no owner.
    if (IsNoService(error) || g_strcmp0(remote, "org.orvane.Hid1.Error.NotReady") == 0) {
        result.noService = true;
    } else {
        // Strips the remote error name from the message, so callers see only the text the service
        // sent.
        g_dbus_error_strip_remote_error(error);
        result.error = error->message;
    }
    g_free(remote);
    g_error_free(error);
    return result;
}

ServiceReply ServiceClient::SelectSlot(int slot) {
    // The cast wraps modulo 256, so -1 is sent as 255. Each slot call here does the same.
    return Call("SelectSlot", g_variant_new("(y)", static_cast<guchar>(slot)));
}
ServiceReply ServiceClient::SwitchTemporarily(int slot) {
    return Call("SwitchTemporarily", g_variant_new("(y)", static_cast<guchar>(slot)));
}
ServiceReply ServiceClient::SwitchBack() {
    return Call("SwitchBack", nullptr);
}
ServiceReply ServiceClient::Upload(bool lighting) {
    return Call("Upload", g_variant_new("(b)", lighting ? TRUE : FALSE));
}
ServiceReply ServiceClient::UploadSlot(int slot) {
    return Call("UploadSlot", g_variant_new("(y)", static_cast<guchar>(slot)));
}

ServiceReply ServiceClient::SelectAndUploadSlot(int slot) {
    return Call("SelectAndUploadSlot", g_variant_new("(y)", static_cast<guchar>(slot)));
}
ServiceReply ServiceClient::Reload() {
    return Call("Reload", nullptr);
}
void ServiceClient::ReloadSoon() {
    if (m_bus == nullptr)
        return;
    // Sent without waiting and with no callback: the reply and any error are dropped, and
    // ReloadSoon returns at once. With no bus it does nothing.
    g_dbus_connection_call(m_bus, kBusName, kObjectPath, kInterface, "Reload", nullptr, nullptr,
                           CallFlags(m_autoStart), kCallTimeoutMs, nullptr, nullptr, nullptr);
}
ServiceReply ServiceClient::Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    return Call("Post", g_variant_new("(utx)", static_cast<guint32>(message),
                                      static_cast<guint64>(wParam), static_cast<gint64>(lParam)));
}

void ServiceClient::Watch(ServiceEvents events) {
    // Existing subscriptions and the name watch are dropped first, so calling Watch again does not
    // double them. The events are stored before subscribing because the callbacks read them.
    // Watching the name reports the service's current presence through OnServiceUp or
    // OnServiceDown soon after, from the main loop.
    Unwatch();
    m_events = std::move(events);
    if (m_bus == nullptr) {
        if (m_events.onService)
            m_events.onService(false);
        return;
    }
    m_messages = g_dbus_connection_signal_subscribe(m_bus, kBusName, kInterface, "Message",
                                                    kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    Callbacks::OnMessage, this, nullptr);
    m_profiles = g_dbus_connection_signal_subscribe(m_bus, kBusName, kInterface, "ProfileChanged",
                                                    kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    Callbacks::OnProfileChanged, this, nullptr);
    // The arg0 filter passes only changes to the main interface's properties.
    m_properties = g_dbus_connection_signal_subscribe(
        m_bus, kBusName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kObjectPath,
        kInterface, G_DBUS_SIGNAL_FLAGS_NONE, Callbacks::OnPropertiesChanged, this, nullptr);
    // A service that is not there yet, or restarts, is followed as it comes
    // and goes; with auto-start the bus is asked to start it, and a start that
    // fails is told as the service being away.
    m_name = g_bus_watch_name_on_connection(
        m_bus, kBusName,
        m_autoStart ? G_BUS_NAME_WATCHER_FLAGS_AUTO_START : G_BUS_NAME_WATCHER_FLAGS_NONE,
        Callbacks::OnServiceUp, Callbacks::OnServiceDown, this, nullptr);
}

void ServiceClient::Unwatch() {
    // A pending retry is removed first so TellState cannot run after the watch ends. The ids are
    // non-zero only when Watch got past its no-bus return, so m_bus is set whenever one is
    // unsubscribed.
    if (m_retry != 0)
        g_source_remove(m_retry);
    if (m_name != 0)
        g_bus_unwatch_name(m_name);
    for (unsigned id : {m_properties, m_profiles, m_messages}) {
        if (id != 0)
            g_dbus_connection_signal_unsubscribe(m_bus, id);
    }
    // Every id is reset, so calling Unwatch again, as the destructor does, releases nothing twice.
    m_retry = m_name = m_properties = m_profiles = m_messages = 0;
    m_up = false;
}

} // namespace orv::programs
