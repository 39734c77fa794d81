// Changing the current slot: the one place that saves it, announces it,
// shows it on screen and loads its profile.
#include "messaging/slot_switching.h"

#include "base/wstr.h"
#include "messaging/message_interface.h"
#include "messaging/messages.h"
#include "messaging/osd.h"
#include "platform/platform.h"
#include "storage/profile_file.h"
#include "storage/settings.h"

namespace orv {

bool IsDeviceSlot(std::int64_t slot) {
    return slot >= 0 && slot < kSlotCount;
}

// E.g. request "x" with value 7 writes "Orvane_Hid: x names no slot (7); ignored".
void ReportNoSuchSlot(std::u16string_view request, std::int64_t value) {
    Debug().Write(u"Orvane_Hid: " + std::u16string(request) + u" names no slot (" +
                  Widen(std::to_string(value)) + u"); ignored\n");
}

std::u16string SlotDisplayText(int slot) {
    // Slot 0 is named "PC Mode" and the others keep their number, e.g. 3 gives "Profile 3".
    return slot == 0 ? std::u16string(u"PC Mode") : FormatW(u"Profile %d", slot);
}

// A new slot is stored, saved, posted to the config window and optionally shown on screen. Forcing
// the current slot skips all that and only reloads its profile. Returns None for an invalid slot
// or an unforced repeat, and Failed when saving fails, though the profile still loads.
SlotSave MakeSlotCurrent(SETTING_INFO& settings, std::int32_t slot, bool force) {
    if (!IsDeviceSlot(slot))
        return SlotSave::None;
    SlotSave save = SlotSave::None;
    if (slot != settings.Profile) {
        settings.Profile = static_cast<std::uint8_t>(slot);
        save = SaveSlotSettings(settings) ? SlotSave::Saved : SlotSave::Failed;
        PostToConfigWindow(WM_HID_SET_SLOT, 0, slot);
        if (settings.OSD_Profile != 0)
            ShowOsd(SlotDisplayText(slot), settings.OSD_Color);
    } else if (!force) {
        return SlotSave::None;
    }
    // The current profile is cleared, loaded from the file named in the slot's profile list entry,
    // and then validated.
    std::u16string name(FieldText(settings.ProfileList[settings.Profile].ProfileName));
    ClearProfile(settings);
    LoadProfileFile(name, settings.Current);
    ValidateProfile(settings);
    return save;
}

// -1 means go back: it returns the saved slot once and clears it, or no switch when nothing is
// saved. For any other value, the current slot is remembered only when nothing is saved yet.
TemporarySwitch DecideTemporarySwitch(std::int32_t value, std::int32_t currentSlot,
                                      std::int32_t& savedSlot) {
    if (value == -1) {
        if (savedSlot == -1)
            return {false, 0};
        const std::int32_t target = savedSlot;
        savedSlot = -1;
        return {true, target};
    }
    // The value counts slots from 1.
    const std::int64_t target = std::int64_t{value} - 1;
    // E.g. a value of 0 gives target -1, which is rejected and leaves savedSlot untouched.
    if (!IsDeviceSlot(target))
        return {false, 0};
    // Only the first temporary switch remembers where to return to.
    if (savedSlot == -1)
        savedSlot = currentSlot;
    return {true, static_cast<std::int32_t>(target)};
}

} // namespace orv
