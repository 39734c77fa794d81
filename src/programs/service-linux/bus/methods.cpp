/*
 * Carries the bus interface's method calls to the service. ServiceMethod picks a handler by method
 * name. Each handler checks its arguments and builds a LinuxWindowSystem::Request, aimed either at
 * the service's window or broadcast to every top-level window. It then posts the request through
 * the window system's queue, answering with an error when there is no window or the queue refuses.
 * Typed actions also carry a closure that runs on the service's thread and reaches the service
 * only then. Window registrations go to the ClientWindows member, not the queue. On every path a
 * handler answers its invocation once, with a value or an error.
 */
#include "programs/service-linux/bus/bus_service.h"

#include "app/hid_app.h"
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
    // A slot at or above kSlotCount, such as 6, is answered with the error, and the caller returns
    // at once without answering again.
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
    // Names are compared exactly. ReportForeground and EndForeground share one handler, which
    // tells them apart by call.method. A name not listed is answered with UnknownMethod, carrying
    // the name as its message.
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

// Plugging and uploading both count as busy.
bool BusService::KeyboardBusy() const {
    return m_board.Snapshot().activity != Activity::Idle;
}

// PlanRequest from requests.h decides how the request joins the queue. NoWindow and Refused are
// answered here; any other outcome returns true and leaves the invocation for the caller to
// answer.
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

void BusService::Forward(const LinuxWindowSystem::Request& request,
                         GDBusMethodInvocation* invocation, bool answerQueued) {
    // Read before the post: once posted, the work may have begun.
    const bool busy = KeyboardBusy();
    // On false the error has already been sent.
    if (!PostRequest(request, invocation))
        return;
    // With answerQueued the caller learns whether the keyboard was busy when the request was
    // queued; without it the reply is empty.
    g_dbus_method_invocation_return_value(invocation,
                                          answerQueued ? g_variant_new("(b)", busy) : nullptr);
}

bool BusService::ToServiceWindow(LinuxWindowSystem::Request& request,
                                 GDBusMethodInvocation* invocation) const {
    // kNoWindow while the service has no window yet; the error is sent here, and callers stop on
    // false.
    request.wnd = m_board.ServiceWindow();
    if (request.wnd != kNoWindow)
        return true;
    g_dbus_method_invocation_return_dbus_error(invocation, kErrorNotReady,
                                               "the service's window is not there");
    return false;
}

LinuxWindowSystem::Request BusService::Sync(WParam code, LParam value) {
    // A broadcast of the registered sync message: code names the kind of sync, value its argument.
    return {kBroadcast, Windows().RegisterMsg(kSyncMessageName), code, value};
}

void BusService::CallService(LinuxWindowSystem::Request request,
                             std::function<void(IServiceApi&)> action,
                             GDBusMethodInvocation* invocation) {
    // Looked up when the call runs, on the service's thread: the window may
    // have gone meanwhile, and then the call goes with it.
    request.call = [&app = m_app, action = std::move(action)] {
        if (IServiceApi* service = app.Service())
            action(*service);
    };
    // Answered with the busy flag, like every typed action.
    Forward(request, invocation, true);
}

void BusService::CallServiceWindow(MsgId msg, WParam wParam,
                                   std::function<void(IServiceApi&)> action,
                                   GDBusMethodInvocation* invocation) {
    // The action's argument goes in wParam with lParam 0, as the suite's own message for it
    // carries.
    LinuxWindowSystem::Request request{kNoWindow, msg, wParam, 0};
    if (ToServiceWindow(request, invocation))
        CallService(request, std::move(action), invocation);
}

void BusService::OnPost(const MethodCall& call) {
    guint32 msg;
    guint64 wParam;
    gint64 lParam;
    // The arguments are a 32-bit message, an unsigned 64-bit wParam and a signed 64-bit lParam,
    // cast to the platform's types.
    g_variant_get(call.params, "(utx)", &msg, &wParam, &lParam);
    // Only messages IsClientRequest accepts may reach the service's window; they are answered with
    // an empty reply.
    if (!IsClientRequest(msg)) {
        g_dbus_method_invocation_return_dbus_error(call.invocation, kErrorInvalid,
                                                   "not a message the suite posts to the service");
        return;
    }
    LinuxWindowSystem::Request request{kNoWindow, msg, static_cast<WParam>(wParam),
                                       static_cast<LParam>(lParam)};
    if (ToServiceWindow(request, call.invocation))
        Forward(request, call.invocation, false);
}

void BusService::OnSync(const MethodCall& call) {
    guint32 code;
    gint64 value;
    g_variant_get(call.params, "(ux)", &code, &value);
    // As the suite does it: to every top-level window, the service's included.
    Forward(Sync(code, static_cast<LParam>(value)), call.invocation, false);
}

void BusService::OnRegisterWindow(const MethodCall& call) {
    const gchar* title = nullptr;
    g_variant_get(call.params, "(&s)", &title);
    // The sender is the caller's unique bus name, so a client registers and removes only its own
    // titles; Register's null or reason goes straight to AnswerWindow.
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
    // Null means success and an empty reply; any text becomes a kErrorInvalid error with that
    // text.
    if (problem == nullptr)
        g_dbus_method_invocation_return_value(invocation, nullptr);
    else
        g_dbus_method_invocation_return_dbus_error(invocation, kErrorInvalid, problem);
}

// The service's own actions are typed calls. Each is known to the request
// queue by the message a suite program would send for it, so that it
// coalesces with that message as with itself; where the suite's programs
// hear of the action (a slot selection, a switch), that message is a
// broadcast and still reaches them.

void BusService::OnSelectSlot(const MethodCall& call) {
    guchar slot = 0;
    // Checked before anything is queued, so a bad slot posts nothing.
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    CallService(
        Sync(kSyncSelectSlot, slot), [slot](IServiceApi& service) { service.SelectSlot(slot); },
        call.invocation);
}

void BusService::OnSwitchTemporarily(const MethodCall& call) {
    guchar slot = 0;
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    CallService(
        Sync(kSyncTemporarySwitch, LParam{slot} + 1),
        [slot](IServiceApi& service) { service.SwitchTemporarily(slot); }, call.invocation);
}

void BusService::OnSwitchBack(const MethodCall& call) {
    CallService(
        Sync(kSyncTemporarySwitch, -1), [](IServiceApi& service) { service.SwitchBack(); },
        call.invocation);
}

void BusService::OnUpload(const MethodCall& call) {
    gboolean lighting;
    g_variant_get(call.params, "(b)", &lighting);
    // Any nonzero gboolean counts as true, and it is sent as wParam 1 or 0.
    const bool withLighting = lighting != FALSE;
    CallServiceWindow(
        WM_HID_UPLOAD, withLighting ? 1u : 0u,
        [withLighting](IServiceApi& service) { service.Upload(withLighting); }, call.invocation);
}

void BusService::OnUploadSlot(const MethodCall& call) {
    guchar slot = 0;
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    CallServiceWindow(
        WM_HID_UPLOAD_SLOT, slot, [slot](IServiceApi& service) { service.UploadSlot(slot); },
        call.invocation);
}

void BusService::OnSelectAndUploadSlot(const MethodCall& call) {
    guchar slot = 0;
    if (!SlotArgument(call.params, call.invocation, slot))
        return;
    // Built first only to find the service's window: without one the call is refused before the
    // selection is queued.
    LinuxWindowSystem::Request upload{kNoWindow, WM_HID_UPLOAD_SLOT, slot, 0};
    if (!ToServiceWindow(upload, call.invocation))
        return;
    // The selection and the upload in one call: a switch to a linked
    // program's slot between the two (the watcher's tick) would have the
    // upload write that slot's lighting into this one.
    LinuxWindowSystem::Request request = Sync(kSyncSelectSlot, slot);
    // The upload rides on the selection's request as its follow-up message, and the closure does
    // both in the same order, so one queued item carries the pair.
    request.thenWnd = upload.wnd;
    request.thenMsg = upload.msg;
    request.thenWParam = upload.wParam;
    CallService(
        request,
        [slot](IServiceApi& service) {
            service.SelectSlot(slot);
            service.UploadSlot(slot);
        },
        call.invocation);
}

void BusService::OnReload(const MethodCall& call) {
    // The reload message carries no argument, so wParam is 0.
    CallServiceWindow(
        WM_HID_RELOAD, 0, [](IServiceApi& service) { service.Reload(); }, call.invocation);
}

} // namespace orv::linux_
