#include "programs/service-linux/bus/requests.h"

#include "messaging/messages.h"
#include "platform/platform.h"

#include <algorithm>
#include <initializer_list>

namespace orv::linux_ {

bool IsClientRequest(MsgId msg) {
    switch (msg) {
    case WM_HID_UPLOAD:
    case WM_HID_RELOAD:
    case WM_HID_SET_SLOT:
    case WM_HID_SET_OPTION:
    case WM_HID_UPLOAD_SLOT:
    case WM_HID_IGNORED_669:
    case WM_HID_SHOW_PROGRESS:
    case WM_HID_REOPEN:
        return true;
    default:
        // The suite broadcasts it; posted to the service alone it is the same.
        return msg == Windows().RegisterMsg(kSyncMessageName);
    }
}

namespace {

using Request = LinuxWindowSystem::Request;
using RequestPlan = LinuxWindowSystem::RequestPlan;

// A broadcast of the suite's registered message with `code`.
bool IsSync(const Request& request, std::initializer_list<WParam> codes) {
    if (request.wnd != kBroadcast || request.msg != Windows().RegisterMsg(kSyncMessageName))
        return false;
    return std::find(codes.begin(), codes.end(), request.wParam) != codes.end();
}

bool IsSlotSelection(const Request& request) {
    return request.thenWnd == kNoWindow && IsSync(request, {kSyncSelectSlot, kSyncSelectSlotToo});
}

// A request that changes nothing another one depends on: one carried out
// before it or after it does the same.
bool IsInert(const Request& request) {
    if (request.thenWnd != kNoWindow)
        return false;
    if (request.wnd == kBroadcast)
        return request.msg == Windows().RegisterMsg(kSyncMessageName) &&
               !IsSync(request, {kSyncSelectSlot, kSyncSelectSlotToo, kSyncTemporarySwitch});
    return request.msg == WM_HID_RELOAD || request.msg == WM_HID_IGNORED_669;
}

} // namespace

RequestPlan PlanRequest(const std::vector<Request>& waiting, const Request& request) {
    for (std::size_t i = waiting.size(); i-- > 0;) {
        if (waiting[i] == request)
            return {RequestPlan::Merge, i};
        if (!IsInert(waiting[i]))
            break;
    }
    if (IsSlotSelection(request)) {
        for (std::size_t i = waiting.size(); i-- > 0;) {
            if (IsSlotSelection(waiting[i]))
                return {RequestPlan::Replace, i};
            if (!IsInert(waiting[i]))
                break;
        }
    }
    if (waiting.size() >= kMaxWaitingRequests)
        return {RequestPlan::Refuse, 0};
    return {RequestPlan::Queue, 0};
}

} // namespace orv::linux_
