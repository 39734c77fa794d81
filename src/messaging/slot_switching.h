// Changing the current slot, and the rule of the temporary switch.
#pragma once

#include "storage/profile_data.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// A slot the keyboard has (0..5). A request naming any other is ignored
// whole: nothing of it reaches the keyboard, whose slot byte would be the
// value's low byte.
bool IsDeviceSlot(std::int64_t slot);
// The debug line of a request dropped for naming no slot.
void ReportNoSuchSlot(std::u16string_view request, std::int64_t value);

// "PC Mode" for slot 0, "Profile <n>" for the others.
std::u16string SlotDisplayText(int slot);

// What became of the new slot's save into config.ini.
enum class SlotSave { None, Saved, Failed };

// Makes `slot` current (0..5, anything else is ignored): saved, announced to
// the configuration program, shown on screen when the settings ask for it,
// and its profile loaded into Current. The same slot again reloads only
// with `force`. The keyboard is not told. Only the settings the service
// changes itself are written (SaveSlotSettings): the others in the file may
// be newer than the ones read. A slot that could not be saved is current all
// the same.
SlotSave MakeSlotCurrent(SETTING_INFO& settings, std::int32_t slot, bool force);

// Where a temporary switch goes. `value` counts slots from 1, or is -1 to
// return; `savedSlot` (-1: none) is where the first switch remembers to
// return to, and is updated. A value that names no slot leaves it alone.
struct TemporarySwitch {
    bool act;            // false: nothing to return to, or no such slot
    std::int32_t target; // the slot to select, 0..5
};
TemporarySwitch DecideTemporarySwitch(std::int32_t value, std::int32_t currentSlot,
                                      std::int32_t& savedSlot);

} // namespace orv
