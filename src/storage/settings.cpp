/*
 * Reads and writes the "Setting" section of config.ini in the data folder, and mirrors the plug
 * state and firmware version into the registry. Batched writers take the data folder lock, collect
 * their writes in a CIniSession and report that session's Commit. Single-value writers write
 * straight through a CIniFile under the lock. LoadSettings reads the settings and then loads the
 * profile list.
 */
#include "storage/settings.h"

#include "base/wstr.h"
#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/paths.h"
#include "storage/profile_list.h"

namespace orv {

namespace {

constexpr char16_t kSetting[] = u"Setting";

} // namespace

std::u16string SettingsFilePath() {
    // No separator is added here, so the data folder text must already end in one.
    return std::u16string(FieldText(g_szDataDir)) + u"config.ini";
}

bool SettingsFileExists() {
    return Files().Exists(SettingsFilePath());
}

void LoadSettings(SETTING_INFO& settings) {
    // The profile list may add records of its own to the file.
    CDataFolderLock lock;
    CIniSession ini{CIniFile(SettingsFilePath())};
    // Keeps only the low eight bits: a stored 300 reads as 44, and a missing key reads as 0. The
    // three OSD_Profile, OSD_Effect and UI_Autorun values are read whole instead.
    auto byte = [&](const char16_t* key) {
        return static_cast<std::uint8_t>(ini.ReadInt(kSetting, key, 0) & 0xFF);
    };
    settings.Plug = byte(u"Plug");
    settings.Profile = byte(u"Profile");
    settings.KeyMode = byte(u"KeyMode");
    settings.PollingRate = byte(u"PollingRate");
    settings.Language = byte(u"Language");
    settings.OSD_Color = byte(u"OSD_Color");
    settings.OSD_Profile = ini.ReadInt(kSetting, u"OSD_Profile", 0);
    settings.OSD_Effect = ini.ReadInt(kSetting, u"OSD_Effect", 0);
    settings.UI_Autorun = ini.ReadInt(kSetting, u"UI_Autorun", 0);
    settings.SyncMode = byte(u"SyncMode");
    // LoadProfileList opens its own lock and session and commits its own changes. The session
    // above only reads and is never committed.
    LoadProfileList(settings);
}

namespace {

// What the service changes itself when it changes the slot.
void WriteSlotSettings(CIniSession& ini, const SETTING_INFO& settings) {
    // Shared by SaveSettings and SaveSlotSettings, so both always write these three together.
    ini.WriteInt(kSetting, u"Profile", settings.Profile);
    ini.WriteInt(kSetting, u"KeyMode", settings.KeyMode);
    ini.WriteInt(kSetting, u"PollingRate", settings.PollingRate);
}

} // namespace

bool SaveSettings(const SETTING_INFO& settings) {
    CDataFolderLock lock;
    CIniSession ini{CIniFile(SettingsFilePath())};
    WriteSlotSettings(ini, settings);
    ini.WriteInt(kSetting, u"Language", settings.Language);
    ini.WriteInt(kSetting, u"OSD_Color", settings.OSD_Color);
    ini.WriteInt(kSetting, u"OSD_Profile", settings.OSD_Profile);
    ini.WriteInt(kSetting, u"OSD_Effect", settings.OSD_Effect);
    ini.WriteInt(kSetting, u"UI_Autorun", settings.UI_Autorun);
    ini.WriteInt(kSetting, u"SyncMode", settings.SyncMode);
    // True only when the commit of every value above succeeds.
    return ini.Commit();
}

bool SaveSlotSettings(const SETTING_INFO& settings) {
    CDataFolderLock lock;
    CIniSession ini{CIniFile(SettingsFilePath())};
    WriteSlotSettings(ini, settings);
    return ini.Commit();
}

bool SaveFirmwareVersion(std::u16string_view version) {
    CDataFolderLock lock;
    // One direct write, with no session; a nonzero result counts as stored.
    return CIniFile(SettingsFilePath()).WriteString(kSetting, u"FWVersion", version) != 0;
}

void WriteRegistryFirmwareVersion(std::u16string_view version) {
    // The result of the registry write is not checked.
    Registry().SetString(kRegistryKeyPath, u"FWVersion", version);
}

bool SavePlugState(int plugged) {
    bool saved = false;
    {
        // The inner block releases the lock before the registry write. The registry is written
        // even when the file write failed, and the return value reflects the file alone.
        CDataFolderLock lock;
        saved = CIniFile(SettingsFilePath()).WriteInt(kSetting, u"Plug", plugged) != 0;
    }
    Registry().SetDword(kRegistryKeyPath, u"DevicePlug", static_cast<std::uint32_t>(plugged));
    return saved;
}

} // namespace orv
