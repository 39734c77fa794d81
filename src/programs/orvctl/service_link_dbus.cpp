// orvctl's link to the Linux service: the session bus, name org.orvane.Hid,
// through the typed client the configuration window uses too. The verbs call
// the methods the service offers for them; watch follows its Message signals
// (what it posts to the windows clients stand for, and its broadcasts) and
// its property changes, without standing for any window itself, so it takes
// nothing from the suite's programs. orvctl never starts the service.
#include "i18n/translate.h"
#include "service_link.h"

#include "backends/linux/linux_files.h"
#include "backends/linux/linux_platform.h"
#include "client/bug_report.h"
#include "client/service_client.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <iostream>
#include <utility>

namespace orv::ctl {
namespace {

// The service answers at once, busy with the keyboard or not: a call that
// takes longer than this finds a service that is stuck.
constexpr int kCallTimeoutMs = 5000;
// The UUID of the GNOME Shell extension the package ships (packaging/linux/gnome-shell).
constexpr char kGnomeExtension[] = "orvane-foreground@orvane.org";
// Its states as GNOME Shell tells them (org.gnome.Shell.Extensions).
constexpr double kExtensionEnabled = 1;
constexpr double kExtensionError = 3;
constexpr double kExtensionOutOfDate = 4;
// Registered message numbers start here; the one the suite broadcasts is "QUIV_DEV_SYNC".
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

bool IsNoService(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

class DBusLink : public IServiceLink {
public:
    DBusLink() = default;
    ~DBusLink() override {
        if (m_bus != nullptr)
            g_object_unref(m_bus);
    }
    DBusLink(const DBusLink&) = delete;
    DBusLink& operator=(const DBusLink&) = delete;

    bool ReadState(ServiceState& state) override {
        if (!m_client.ReadState(state))
            return false;
        if (!state.foregroundSource.empty() && state.foregroundSource != "gnome")
            state.foregroundHint = GnomeHint();
        return true;
    }

    Reply SelectSlot(int slot) override { return Done("SelectSlot", m_client.SelectSlot(slot)); }
    Reply TemporarySlot(int slot) override {
        return Done("SwitchTemporarily", m_client.SwitchTemporarily(slot));
    }
    Reply ReturnSlot() override { return Done("SwitchBack", m_client.SwitchBack()); }
    Reply Upload(bool lighting) override { return Done("Upload", m_client.Upload(lighting)); }
    Reply UploadSlot(int slot) override { return Done("UploadSlot", m_client.UploadSlot(slot)); }
    std::optional<Reply> SelectAndUploadSlot(int slot) override {
        return Done("SelectAndUploadSlot", m_client.SelectAndUploadSlot(slot));
    }
    Reply Reload() override { return Done("Reload", m_client.Reload()); }

    ExitCode Watch(const std::function<void(const WatchEvent&)>& onEvent) override;

private:
    // What keeps GNOME's source off, on GNOME's Wayland session (GNOME
    // Shell on the bus, a Wayland session), where the service sees native
    // programs only through the shell's extension; empty elsewhere (on
    // GNOME's X11 session the X display shows every window).
    std::string GnomeHint() {
        const char* type = g_getenv("XDG_SESSION_TYPE");
        const char* display = g_getenv("WAYLAND_DISPLAY");
        if (m_bus == nullptr ||
            (g_strcmp0(type, "wayland") != 0 && (display == nullptr || *display == '\0')))
            return {};
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
            "GetExtensionInfo", g_variant_new("(s)", kGnomeExtension), G_VARIANT_TYPE("(a{sv})"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
        const std::string enable =
            std::string("enable the GNOME extension with: gnome-extensions enable ") +
            kGnomeExtension;
        if (reply == nullptr) {
            const bool noShell = IsNoService(error);
            g_error_free(error);
            return noShell ? std::string() : enable;
        }
        GVariant* info = g_variant_get_child_value(reply, 0);
        double state = 0;
        const gchar* failure = nullptr;
        const bool known = g_variant_n_children(info) > 0;
        g_variant_lookup(info, "state", "d", &state);
        g_variant_lookup(info, "error", "&s", &failure);
        std::string hint;
        if (!known) {
            // Installed while this session runs: a shell on Wayland looks
            // for extensions only as it starts. Enabling it first is
            // harmless when it is already on.
            hint = enable + ", then log out and in again";
        } else if (state == kExtensionError) {
            hint = std::string("the GNOME extension failed: ") + (failure ? failure : "");
        } else if (state == kExtensionOutOfDate) {
            hint = "the GNOME extension is not made for this version of GNOME Shell";
        } else if (state != kExtensionEnabled) {
            hint = enable;
        }
        g_variant_unref(info);
        g_variant_unref(reply);
        return hint;
    }

    static Reply Done(const char* method, const programs::ServiceReply& reply) {
        if (reply.ok)
            return {kExitOk, reply.queued};
        if (reply.noService)
            return {kExitNoService};
        const std::string refused =
            /* TRANSLATORS: %1 is the name of the service's method ("Upload"), %2 its reason. */
            i18n::Format(_("the service refused %1: %2"), {method, reply.error});
        std::cerr << "orvctl: " << refused << "\n";
        return {kExitFailed};
    }

    programs::ServiceClient m_client{false};
    // The session bus, for what orvctl asks the desktop itself (the shared
    // connection the client uses too); null without one.
    GDBusConnection* m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
};

void Emit(const std::function<void(const WatchEvent&)>& onEvent, WatchEvent::Kind kind,
          std::int64_t value, const std::string& text = {}) {
    WatchEvent event;
    event.kind = kind;
    event.value = value;
    event.text = text;
    onEvent(event);
}

gboolean OnInterrupt(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

ExitCode DBusLink::Watch(const std::function<void(const WatchEvent&)>& onEvent) {
    if (!m_client.HasBus()) {
        std::cerr << "orvctl: " << _("no session bus to listen on") << "\n";
        return kExitFailed;
    }
    programs::ServiceEvents events;
    events.onService = [&](bool up) {
        Emit(onEvent, up ? WatchEvent::kServiceUp : WatchEvent::kServiceDown, 0);
    };
    // The service's state, as a starting point for what follows.
    events.onState = [&](const ServiceState& state) {
        Emit(onEvent, WatchEvent::kSlot, state.slot);
        Emit(onEvent, WatchEvent::kPlugged, state.plugged ? 1 : 0);
        Emit(onEvent, WatchEvent::kFirmware, 0, state.firmware);
        if (!state.activity.empty())
            Emit(onEvent, WatchEvent::kActivity, 0, state.activity);
    };
    events.onChange = [&](programs::ServiceField field, const ServiceState& state) {
        using programs::ServiceField;
        switch (field) {
        case ServiceField::Slot:
            Emit(onEvent, WatchEvent::kSlot, state.slot);
            break;
        case ServiceField::Plugged:
            Emit(onEvent, WatchEvent::kPlugged, state.plugged);
            break;
        case ServiceField::Firmware:
            Emit(onEvent, WatchEvent::kFirmware, 0, state.firmware);
            break;
        case ServiceField::Progress:
            Emit(onEvent, WatchEvent::kProgress, state.progress);
            break;
        case ServiceField::Activity:
            Emit(onEvent, WatchEvent::kActivity, 0, state.activity);
            break;
        default:
            break;
        }
    };
    events.onProfileChanged = [&](int slot) { Emit(onEvent, WatchEvent::kProfileChanged, slot); };
    events.onMessage = [&](const std::string& window, std::uint32_t message, std::uint64_t wParam,
                           std::int64_t lParam) {
        WatchEvent event;
        event.msg = message;
        if (window == "*" && message >= kFirstRegisteredMessage) {
            event.kind = WatchEvent::kSync;
            event.code = wParam;
            event.value = lParam;
        } else {
            event.kind = WatchEvent::kMessage;
            event.text = window;
            event.wParam = wParam;
            event.lParam = lParam;
        }
        onEvent(event);
    };
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    m_client.Watch(std::move(events));
    guint interrupt = g_unix_signal_add(SIGINT, OnInterrupt, loop);
    guint terminate = g_unix_signal_add(SIGTERM, OnInterrupt, loop);
    g_main_loop_run(loop);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    m_client.Unwatch();
    g_main_loop_unref(loop);
    return kExitOk;
}

} // namespace

std::unique_ptr<IServiceLink> OpenServiceLink() {
    return std::make_unique<DBusLink>();
}

std::unique_ptr<INativeFiles> OpenNativeFiles() {
    return MakePosixNativeFiles(linux_::PosixPath, false);
}

int PrintReport(const ServiceState* state, bool json) {
    const programs::BugReport report = programs::GatherBugReport(state, "orvctl", ORV_VERSION);
    std::cout << (json ? programs::BugReportJson(report) : programs::BugReportText(report));
    return kExitOk;
}

int RunPlatformVerb(const std::string&, const std::vector<std::string>&) {
    return kVerbUnknown;
}

const char* PlatformVerbsUsage() {
    return "";
}

} // namespace orv::ctl

int main(int argc, char** argv) {
    orv::i18n::Init(orv::i18n::Output::Terminal, "..");
    orv::linux_::InstallLinuxPlatform();
    return orv::ctl::Main(std::vector<std::string>(argv + 1, argv + argc));
}
