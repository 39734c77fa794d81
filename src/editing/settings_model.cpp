/*
 * Reads and writes one setting at a time in the "Setting" section of the settings file, each under
 * its own key, using a per-setting table of key, highest value and out-of-range fallback.
 * ReadSetting brings what the file holds into range. WriteSetting refuses values out of range,
 * writes under the data folder lock, reads the value back to check it, then records undo history
 * and sends a change notice when given them.
 */
#include "editing/settings_model.h"

#include "base/wstr.h"
#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/ini_text.h"
#include "storage/settings.h"

namespace orv {

namespace {

constexpr char16_t kSection[] = u"Setting";

struct SettingInfo {
    const char16_t* key;
    int max;
    int outOfRange; // what the service takes a value out of range for
};

SettingInfo Info(Setting setting) {
    switch (setting) {
    case Setting::PollingRate:
        return {u"PollingRate", 3, 3};
    case Setting::KeyMode:
        return {u"KeyMode", 1, 0};
    case Setting::OsdColor:
        return {u"OSD_Color", 2, 0};
    case Setting::OsdOnSlotChange:
        return {u"OSD_Profile", 1, 1};
    case Setting::OsdOnEffectChange:
        return {u"OSD_Effect", 1, 1};
    case Setting::SyncMode:
        return {u"SyncMode", 1, 0};
    }
    return {u"", 0, 0};
}

// The byte-wide settings are read as their low byte, as the service does.
bool ByteWide(Setting setting) {
    return setting != Setting::OsdOnSlotChange && setting != Setting::OsdOnEffectChange;
}

} // namespace

int SettingMax(Setting setting) {
    return Info(setting).max;
}

int ReadSetting(Setting setting) {
    const SettingInfo info = Info(setting);
    int value = CIniFile(SettingsFilePath()).ReadInt(kSection, info.key, 0);
    if (ByteWide(setting))
        value &= 0xFF;
    // For example, a PollingRate of 0x105 is masked to 5, which exceeds 3, so it reads as 3. A
    // KeyMode of -1 masks to 255 and reads as 0. An OSD_Profile of -1 is not masked, so it is
    // negative and reads as 1.
    return value >= 0 && value <= info.max ? value : info.outOfRange;
}

EditResult WriteSetting(Setting setting, int value, EditHistory* history,
                        const ChangeNotices* notices) {
    const SettingInfo info = Info(setting);
    if (value < 0 || value > info.max)
        return EditResult::Refused;
    CDataFolderLock lock;
    const CIniFile ini(SettingsFilePath());
    // A key missing from the file reads as this, which no write produces.
    const std::u16string missing = u"\n";
    const std::u16string before = ini.ReadString(kSection, info.key, missing);
    const std::u16string after = FormatW(u"%d", value);
    if (before == after)
        return EditResult::Unchanged;
    std::string bytes;
    // Checked before the write, so undo can tell whether this write created the section. A file
    // that cannot be read counts as having no section.
    const bool sectionBefore = Files().ReadAll(ini.Path(), bytes) == ReadResult::Ok &&
                               ini::Document::Parse(bytes).HasSection(kSection);
    // A zero from WriteInt, or a read-back that differs from the formatted text, both report
    // Failed.
    if (ini.WriteInt(kSection, info.key, value) == 0 ||
        ini.ReadString(kSection, info.key, {}) != after)
        return EditResult::Failed;
    if (history != nullptr) {
        const bool added = before == missing;
        // A key that was missing is recorded with an empty old value and flagged as added, so undo
        // removes it. The section is removed too if this write created it.
        history->Record(ValueChange{ini.Path(), kSection, info.key, added ? u"" : before, after,
                                    added, added && !sectionBefore});
    }
    if (notices != nullptr)
        notices->Tell({ChangeNotice::kNoSlot, kChangedSettings, {}, ChangeNotice::kAllSets});
    return EditResult::Saved;
}

} // namespace orv
