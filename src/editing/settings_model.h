// The configuration window's settings page: the values of config.ini that
// the window offers, each set on its own so that the service's writes to the
// same file (the current slot) are never overwritten or undone with it.
#pragma once

#include "editing/change_notice.h"
#include "editing/edit_history.h"

#include <string>

namespace orv {

enum class Setting { PollingRate, KeyMode, OsdColor, OsdOnSlotChange, OsdOnEffectChange, SyncMode };

// The highest value a setting takes; every one starts at 0.
int SettingMax(Setting setting);

// The setting as config.ini holds it now, brought into its range as the
// service would read it.
int ReadSetting(Setting setting);

// Writes the one value under the data folder's lock; Unchanged when the file
// holds it already. With `history`, the step is recorded for undo (a value
// that was missing before is removed again); `notices` hear of a value saved.
EditResult WriteSetting(Setting setting, int value, EditHistory* history,
                        const ChangeNotices* notices = nullptr);

} // namespace orv
