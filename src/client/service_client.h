// The typed client of the Linux service's bus interface (org.orvane.Hid1),
// shared by orvctl and the configuration window: its state, its methods, and
// what it announces, delivered on the main context the watch was started on.
#pragma once

#include "client/service_view.h"

#include <cstdint>
#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace orv::programs {

// How a call went. `noService` when no service answers (none runs, it could
// not be started, or it is not ready yet); `error` the service's refusal.
struct ServiceReply {
    bool ok = false;
    bool queued = false; // taken while busy with the keyboard, done after that work
    bool noService = false;
    std::string error;
};

// One property the service announced a change of.
enum class ServiceField {
    Slot,
    Plugged,
    Firmware,
    Progress,
    Activity,
    ProfileNames,
    CurrentProfile,
    Access,
    ForegroundSource,
};

struct ServiceEvents {
    // The service took its name (true) or left the bus, or could not be started (false).
    std::function<void(bool up)> onService;
    // The whole state, read once the service is up and serving.
    std::function<void(const ServiceView&)> onState;
    // One property changed; `state` holds it and everything known before.
    std::function<void(ServiceField, const ServiceView&)> onChange;
    std::function<void(int slot)> onProfileChanged;
    // What the service posts to the suite's windows (`window` as registered)
    // or broadcasts (`window` "*").
    std::function<void(const std::string& window, std::uint32_t message, std::uint64_t wParam,
                       std::int64_t lParam)>
        onMessage;
};

class ServiceClient {
public:
    // With `autoStart` the bus starts the service (bus activation) on the
    // first call and on Watch; without it only a running service answers.
    explicit ServiceClient(bool autoStart);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    bool HasBus() const { return m_bus != nullptr; }

    // False (and `state` untouched) when no service answers.
    bool ReadState(ServiceView& state);

    ServiceReply SelectSlot(int slot);
    ServiceReply SwitchTemporarily(int slot);
    ServiceReply SwitchBack();
    ServiceReply Upload(bool lighting);
    ServiceReply UploadSlot(int slot);
    // Makes the slot current and writes its profile's lighting into it, as
    // one request: nothing (a linked program's switch) comes between.
    ServiceReply SelectAndUploadSlot(int slot);
    ServiceReply Reload();
    // Reload without waiting for the service's answer: a window that has
    // saved an edit goes on drawing it while the service reads the files.
    // Calls made after it still reach the service after it.
    void ReloadSoon();
    // Posts a message to the service's window, as the suite does on Windows
    // (only those the service takes from the bus: docs/dbus.md).
    ServiceReply Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

    // Follows the service on the thread-default main context until Unwatch
    // (or destruction): its coming and going, its state, its changes.
    void Watch(ServiceEvents events);
    void Unwatch();

    // The state as the watch last saw it.
    const ServiceView& State() const { return m_state; }
    bool ServiceUp() const { return m_up; }

private:
    struct Callbacks;
    ServiceReply Call(const char* method, GVariant* params);
    GVariant* CallRaw(const char* iface, const char* method, GVariant* params, void** error);

    GDBusConnection* m_bus = nullptr;
    bool m_autoStart;
    ServiceEvents m_events;
    ServiceView m_state;
    bool m_up = false;
    unsigned m_messages = 0, m_profiles = 0, m_properties = 0, m_name = 0, m_retry = 0;
    int m_stateTries = 0;
};

} // namespace orv::programs
