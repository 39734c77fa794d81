// The main window's side of the suite's message protocol: the registered
// message, the small requests, and the key program's start.
#include "app/hid_wnd.h"
#include "messaging/launcher.h"
#include "messaging/messages.h"
#include "messaging/slot_switching.h"
#include "platform/platform.h"

namespace orv {

// Casting to int32 turns a wire value of 0xFFFFFFFF back into -1. An out-of-range select is
// reported and still returns true. Only the temporary switch can return false, and then Dispatch
// returns 1 without passing the message on to CWnd::WindowProc.
bool CHidWnd::OnSyncMessage(WParam code, LParam value) {
    // Values are 32-bit on the wire: -1 may come as 0xFFFFFFFF.
    auto slot = static_cast<std::int32_t>(value);
    if (code == kSyncSelectSlot || code == kSyncSelectSlotToo) {
        if (!IsDeviceSlot(slot)) {
            ReportNoSuchSlot(u"QUIV_DEV_SYNC select", slot);
            return true;
        }
        SelectSlot(static_cast<int>(slot));
    } else if (code == kSyncTemporarySwitch) {
        return OnTemporarySwitch(slot);
    }
    return true;
}

// The switch-back request (-1) is taken before the range check. Other values are 1-based: 3
// selects slot 2, and 0 gives slot -1, which is reported. The int64 subtraction keeps INT32_MIN
// from overflowing.
bool CHidWnd::OnTemporarySwitch(std::int32_t value) {
    if (value == -1)
        return SwitchBack();
    // 1..6 name slots 0..5.
    if (!IsDeviceSlot(std::int64_t{value} - 1)) {
        ReportNoSuchSlot(u"QUIV_DEV_SYNC temporary switch", std::int64_t{value} - 1);
        return false;
    }
    SwitchTemporarily(value - 1);
    return true;
}

void CHidWnd::SelectSlot(int slot) {
    if (Stopping() || !IsDeviceSlot(slot))
        return;
    // Force is false, so choosing the slot already current does not reload its profile. The
    // keyboard is told only after the settings side has changed.
    SelectSlot(static_cast<std::int32_t>(slot), false);
    m_Driver.SetDeviceSlot(static_cast<std::uint32_t>(slot));
    Publish();
}

void CHidWnd::SwitchTemporarily(int slot) {
    if (Stopping() || !IsDeviceSlot(slot))
        return;
    // The target is passed 1-based, as on the wire. When `act` is false, nothing is selected, sent
    // or published.
    const TemporarySwitch next = DecideTemporarySwitch(slot + 1, m_Settings.Profile, m_nSavedSlot);
    if (!next.act)
        return;
    SelectSlot(next.target, false);
    m_Driver.SetDeviceSlot(static_cast<std::uint32_t>(next.target));
    Publish();
}

bool CHidWnd::SwitchBack() {
    if (Stopping())
        return false;
    const TemporarySwitch next = DecideTemporarySwitch(-1, m_Settings.Profile, m_nSavedSlot);
    if (!next.act)
        return false;
    SelectSlot(next.target, false);
    m_Driver.SetDeviceSlot(static_cast<std::uint32_t>(next.target));
    Publish();
    return true;
}

LResult CHidWnd::OnSetSlot(WParam wParam) {
    // The slot comes from the low byte of wParam. Profile is set directly, without the saving,
    // announcing and profile load that SelectSlot(slot, force) does.
    auto slot = static_cast<std::uint8_t>(wParam & 0xFF);
    if (!IsDeviceSlot(slot)) {
        ReportNoSuchSlot(u"WM_HID_SET_SLOT", slot);
        return 1;
    }
    m_Settings.Profile = slot;
    m_Driver.SetDeviceSlot(static_cast<std::uint32_t>(wParam));
    return 1;
}

LResult CHidWnd::OnSetOption(WParam wParam, LParam lParam) {
    auto value = static_cast<std::uint32_t>(lParam);
    // A wParam of 0 sets the polling rate and any other value sets the key mode. The setting keeps
    // only the low byte.
    if (wParam == 0) {
        m_Settings.PollingRate = static_cast<std::uint8_t>(value & 0xFF);
        m_Driver.SetPollingRate(value);
    } else {
        m_Settings.KeyMode = static_cast<std::uint8_t>(value & 0xFF);
        m_Driver.SetKeyMode(value);
    }
    return 1;
}

void CHidWnd::Broadcast(WParam code, LParam value) {
    // The registered sync message goes to kBroadcast, with `code` as wParam and `value` as lParam.
    Windows().PostMsg(kBroadcast, m_uSyncMsg, code, value);
}

LResult CHidWnd::OnLaunchProgram(WParam wParam, LParam lParam) {
    LaunchKeyProgram(m_Settings.Current, wParam, lParam);
    return 1;
}

} // namespace orv
