#include "programs/service-linux/bus/bus_service.h"

#include "backends/linux/linux_platform.h"
#include "bus/dbus_interface.h"
#include "messaging/messages.h"
#include "platform/platform.h"
#include "programs/service-linux/bus/requests.h"
#include "storage/settings.h"

#include <cstring>

namespace orv::linux_ {

namespace {

// The slot a method names; a slot the keyboard does not have is answered
// with an error, and false.
bool SlotArgument(GVariant* params, GDBusMethodInvocation* invocation, guchar& slot) {
    g_variant_get(params, "(y)", &slot);
    if (slot < kSlotCount)
        return true;
    g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalid, "slots are 0 to 5");
    return false;
}

} // namespace

void BusService::ServiceMethod(const MethodCall& call) {
    using Handler = void (BusService::*)(const MethodCall&);
    struct Method {
        const char* name;
        Handler handler;
    };
    static constexpr Method kMethods[] = {
        {"Post", &BusService::OnPost},
        {"Sync", &BusService::OnSync},
        {"RegisterWindow", &BusService::OnRegisterWindow},
        {"UnregisterWindow", &BusService::OnUnregisterWindow},
        {"SelectSlot", &BusService::OnSelectSlot},
        {"SwitchTemporarily", &BusService::OnSwitchTemporarily},
        {"SwitchBack", &BusService::OnSwitchBack},
        {"ReportForeground", &BusService::DesktopSourceMethod},
        {"EndForeground", &BusService::DesktopSourceMethod},
        {"Upload", &BusService::OnUpload},
        {"UploadSlot", &BusService::OnUploadSlot},
        {"SelectAndUploadSlot", &BusService::OnSelectAndUploadSlot},
        {"Reload", &BusService::OnReload},
    };
    for (const Method& method : kMethods) {
        if (std::strcmp(method.name, call.method) == 0) {
            (this->*method.handler)(call);
            return;
        }
    }
    g_dbus_method_invocation_return_dbus_error(
        call.invocation, "org.freedesktop.DBus.Error.UnknownMethod", call.method);
}

bool BusService::KeyboardBusy() const {
    return m_board.Snapshot().activity != Activity::Idle;
}

bool BusService::PostRequest(const LinuxWindowSystem::Request& request,
                             GDBusMethodInvocation* invocation) {
    switch (LinuxWindows().PostRequest(request, PlanRequest)) {
    case LinuxWindowSystem::RequestPosted::NoWindow:
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                   "the service's window is not there");
        return false;
    case LinuxWindowSystem::RequestPosted::Refused:
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorBusy,
                                                   "busy: too many requests queued");
        return false;
    default:
        return true;
    }
}

void BusService::QueueForService(MsgId msg, WParam wParam, LParam lParam,
                                 GDBusMethodInvocation* invocation, bool answerQueued) {
    // Read before the post: once posted, the work may have begun.
    const bool busy = KeyboardBusy();
    const WndHandle main = m_board.ServiceWindow();
    if (main == kNoWindow) {
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                   "the service's window is not there");
        return;
    }
    if (!PostRequest({main, msg, wParam, lParam}, invocation))
        return;
    g_dbus_method_invocation_return_value(invocation,
                                          answerQueued ? g_variant_new("(b)", busy) : nullptr);
}

void BusService::BroadcastSync(WParam code, LParam value, GDBusMethodInvocation* invocation,
                               bool answerQueued) {
    const bool busy = KeyboardBusy();
    if (!PostRequest({kBroadcast, Windows().RegisterMsg(kSyncMessageName), code, value},
                     invocation))
        return;
    g_dbus_method_invocation_return_value(invocation,
                                          answerQueued ? g_variant_new("(b)", busy) : nullptr);
}

void BusService::OnPost(const MethodCall& call) {
    guint32 msg;
    guint64 wParam;
    gint64 lParam;
    g_variant_get(call.params, "(utx)", &msg, &wParam, &lParam);
    if (!IsClientRequest(msg)) {
        g_dbus_method_invocation_return_dbus_error(call.invocation, kErrorInvalid,
                                                   "not a message the suite posts to the service");
        return;
    }
    QueueForService(msg, static_cast<WParam>(wParam), static_cast<LParam>(lParam), call.invocation,
                    false);
}

void BusService::OnSync(const MethodCall& call) {
    guint32 code;
    gint64 value;
    g_variant_get(call.params, "(ux)", &code, &value);
    // As the suite does it: to every top-level window, the service's included.
    BroadcastSync(code, static_cast<LParam>(value), call.invocation, false);
}

void BusService::OnRegisterWindow(const MethodCall& call) {
    const gchar* title = nullptr;
    g_variant_get(call.params, "(&s)", &title);
    AnswerWindow(call.invocation, m_windows.Register(call.sender, title));
}

void BusService::OnUnregisterWindow(const MethodCall& call) {
    const gchar* title = nullptr;
    g_variant_get(call.params, "(&s)", &title);
    AnswerWindow(call.invocation, m_windows.Unregister(call.sender, title)
                                      ? nullptr
                                      : "no window of this client has that title");
}

void BusService::AnswerWindow(GDBusMethodInvocation* invocation, const char* problem) {
    if (problem == nullptr)
        g_dbus_method_invocation_return_value(invocation, nullptr);
    else
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalid, problem);
}

void BusService::OnSelectSlot(const MethodCall& call) {
    guchar slot = 0;
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    // What the configuration program broadcasts to select a slot: the
    // suite's programs hear of it, and the service selects it.
    BroadcastSync(kSyncSelectSlot, slot, call.invocation);
}

void BusService::OnSwitchTemporarily(const MethodCall& call) {
    guchar slot = 0;
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    BroadcastSync(kSyncTemporarySwitch, LParam{slot} + 1, call.invocation);
}

void BusService::OnSwitchBack(const MethodCall& call) {
    BroadcastSync(kSyncTemporarySwitch, -1, call.invocation);
}

void BusService::OnUpload(const MethodCall& call) {
    gboolean lighting;
    g_variant_get(call.params, "(b)", &lighting);
    QueueForService(WM_HID_UPLOAD, lighting ? 1 : 0, 0, call.invocation, true);
}

void BusService::OnUploadSlot(const MethodCall& call) {
    guchar slot = 0;
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    QueueForService(WM_HID_UPLOAD_SLOT, slot, 0, call.invocation, true);
}

void BusService::OnSelectAndUploadSlot(const MethodCall& call) {
    GDBusMethodInvocation* invocation = call.invocation;
    guchar slot = 0;
    if (!SlotArgument(call.params, invocation, slot))
        return;
    // The selection and the upload in one request, delivered together:
    // a switch to a linked program's slot between the two (the watcher's
    // tick) would have the upload write that slot's lighting into this one.
    const bool busy = KeyboardBusy();
    const WndHandle main = m_board.ServiceWindow();
    if (main == kNoWindow) {
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                                   "the service's window is not there");
        return;
    }
    if (!PostRequest({kBroadcast, Windows().RegisterMsg(kSyncMessageName), kSyncSelectSlot, slot,
                      main, WM_HID_UPLOAD_SLOT, slot},
                     invocation))
        return;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", busy));
}

void BusService::OnReload(const MethodCall& call) {
    QueueForService(WM_HID_RELOAD, 0, 0, call.invocation, true);
}

} // namespace orv::linux_
