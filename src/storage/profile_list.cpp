/*
 * Keeps the profile list in config.ini: key "Mode_<slot+1>" of section "ProfileData" maps each
 * device slot to a record number n, and section "MyXlistIconInfo<n>" holds that record's name,
 * icon name and colour. The internal helpers all work on an open CIniSession. Each public
 * single-item call wraps one helper in OnSettingsFile, so it becomes a locked read-change-commit
 * of its own. LoadProfileList instead runs every slot in one session and commits once. Writing a
 * record also stores its name as "CurrentProfileName" in the GROUP section of that profile's own
 * file.
 */
#include "storage/profile_list.h"

#include "base/wstr.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/profile_file.h"
#include "storage/settings.h"

#include <cstring>
#include <type_traits>

namespace orv {

namespace {

constexpr char16_t kListNumber[] = u"MyXlistNumber";
constexpr char16_t kProfileData[] = u"ProfileData";
// Default for a missing "Mode_" key, and also for a missing "TotalListNumber", which then counts
// as below kSlotCount.
constexpr int kNoRecord = -1;

// Slots are zero-based and keys one-based: slot 0 reads "Mode_1".
std::u16string ModeKey(int slot) {
    return FormatW(u"Mode_%d", slot + 1);
}
constexpr char16_t kRecordSection[] = u"MyXlistIconInfo";

// The number is appended directly, with no separator: n = 2 gives "MyXlistIconInfo2".
std::u16string RecordSection(int n) {
    return kRecordSection + FormatW(u"%d", n);
}

void WriteListCount(CIniSession& ini) {
    // Stores kSlotCount, not a count of the records actually present.
    ini.WriteInt(kListNumber, u"TotalListNumber", kSlotCount);
}

int ReadSlotMapping(CIniSession& ini, int slot) {
    return ini.ReadInt(kProfileData, ModeKey(slot), kNoRecord);
}

void WriteSlotMapping(CIniSession& ini, int slot, int n) {
    ini.WriteInt(kProfileData, ModeKey(slot), n);
}

void ReadListItem(CIniSession& ini, int n, PROFILE_LIST_ITEM& item) {
    // Zeroing first means a missing key leaves an empty name or icon and colour 0. ProfileID is
    // taken from n, never from the file.
    std::memset(&item, 0, sizeof item);
    item.ProfileID = n;
    std::u16string section = RecordSection(n);
    SetFieldText(item.ProfileName, ini.ReadString(section, u"ProfileName", u""));
    SetFieldText(item.ProfileIconName, ini.ReadString(section, u"ProfileIconName", u""));
    item.ProfileColor = ini.ReadInt(section, u"ProfileColor", 0);
}

void WriteListItem(CIniSession& ini, int n, const PROFILE_LIST_ITEM& item) {
    std::u16string section = RecordSection(n);
    std::u16string_view name = FieldText(item.ProfileName);
    // The stored ProfileID is always n; item.ProfileID is ignored.
    ini.WriteInt(section, u"ProfileID", n);
    ini.WriteString(section, u"ProfileName", name);
    ini.WriteString(section, u"ProfileIconName", FieldText(item.ProfileIconName));
    ini.WriteInt(section, u"ProfileColor", item.ProfileColor);
    // This goes straight to the profile file at the default location, outside the session and its
    // Commit, so it is on disk even when the config.ini commit later fails.
    CIniFile(ProfileFilePath(name)).WriteString(kProfileGroup, u"CurrentProfileName", name);
}

// Each public call is one operation of its own on config.ini.
template <typename Op> auto OnSettingsFile(Op op) {
    // The lock covers both the operation and the commit. Reading calls therefore also return a
    // value taken under the lock.
    CDataFolderLock lock;
    CIniSession ini{CIniFile(SettingsFilePath())};
    // The return type of op picks the branch. Read-only helpers still end in a Commit.
    if constexpr (std::is_void_v<decltype(op(ini))>) {
        op(ini);
        ini.Commit();
    } else {
        auto result = op(ini);
        ini.Commit();
        return result;
    }
}

} // namespace

void LoadProfileList(SETTING_INFO& settings) {
    // One session: later slots see the records that earlier slots added, and
    // config.ini is replaced once, after the profile files have their names.
    CDataFolderLock lock;
    CIniSession ini{CIniFile(SettingsFilePath())};
    // Only a count that is missing or too small gets rewritten; a larger one stays as it is.
    if (ini.ReadInt(kListNumber, u"TotalListNumber", kNoRecord) < kSlotCount)
        WriteListCount(ini);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        PROFILE_LIST_ITEM& item = settings.ProfileList[slot];
        int n = ReadSlotMapping(ini, slot);
        // A mapped slot reads record n, which may differ from the slot number. An unmapped slot,
        // such as slot 4 with no "Mode_5", gets Mode_5 = 4 and record 4 written from the entry the
        // caller already holds in ProfileList[4].
        if (n != kNoRecord) {
            ReadListItem(ini, n, item);
        } else {
            WriteSlotMapping(ini, slot, slot);
            WriteListItem(ini, slot, item);
        }
    }
    ini.Commit();
}

void WriteListCount() {
    OnSettingsFile([](CIniSession& ini) { WriteListCount(ini); });
}

int ReadSlotMapping(int slot) {
    return OnSettingsFile([&](CIniSession& ini) { return ReadSlotMapping(ini, slot); });
}

void WriteSlotMapping(int slot, int n) {
    OnSettingsFile([&](CIniSession& ini) { WriteSlotMapping(ini, slot, n); });
}

void ReadListItem(int n, PROFILE_LIST_ITEM& item) {
    OnSettingsFile([&](CIniSession& ini) { ReadListItem(ini, n, item); });
}

void WriteListItem(int n, const PROFILE_LIST_ITEM& item) {
    OnSettingsFile([&](CIniSession& ini) { WriteListItem(ini, n, item); });
}

bool IsProfileListSection(std::u16string_view section) {
    constexpr std::u16string_view record = kRecordSection;
    // Matches "ProfileData" in any case, or any section starting with "MyXlistIconInfo" (any case)
    // plus at least one more character. The bare prefix does not match, and the suffix is not
    // checked for digits.
    return EqualsNoCase(section, kProfileData) ||
           (section.size() > record.size() &&
            EqualsNoCase(section.substr(0, record.size()), record));
}

} // namespace orv
