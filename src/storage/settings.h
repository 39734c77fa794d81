// The settings file config.ini (section "Setting") and the two registry
// values that mirror the attached keyboard for the rest of the suite.
#pragma once

#include "storage/profile_data.h"

#include <string>
#include <string_view>

namespace orv {

// Below the current-user root; opened for reading and writing, never created.
inline constexpr char16_t kRegistryKeyPath[] = u"SOFTWARE\\Orvane";

// The data folder followed by "config.ini".
std::u16string SettingsFilePath();

bool SettingsFileExists();

// Reads the "Setting" keys and then the profile list; brings nothing into
// range (ValidateSettings does).
void LoadSettings(SETTING_INFO& settings);

// Writes the nine settings the service keeps (a new config.ini gets them
// all); "Plug" and "FWVersion" have writers of their own. True when they
// are on disk.
bool SaveSettings(const SETTING_INFO& settings);

// Writes the three settings the service changes itself ("Profile", and
// "KeyMode" and "PollingRate" as the suite's messages set them), not the
// ones it only reads: those in the file may be newer than the ones the
// service read. True when they are on disk.
bool SaveSlotSettings(const SETTING_INFO& settings);

bool SaveFirmwareVersion(std::u16string_view version);
void WriteRegistryFirmwareVersion(std::u16string_view version);

// "Plug" in config.ini, then "DevicePlug" in the registry; true when the
// file took it.
bool SavePlugState(int plugged);

} // namespace orv
