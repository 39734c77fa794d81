#include "storage/profile_edit.h"

#include "base/wstr.h"
#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_file.h"
#include "storage/paths.h"
#include "storage/profile_file.h"
#include "storage/profile_list.h"

#include <cstring>

namespace orv {

namespace {

bool ReservedDeviceName(std::u16string_view name) {
    // The platform refuses these as file names, whatever extension follows.
    std::u16string base = FoldedCopy(name.substr(0, name.find(u'.')));
    while (!base.empty() && base.back() == u' ')
        base.pop_back();
    for (const char16_t* reserved : {u"CON", u"PRN", u"AUX", u"NUL"})
        if (base == reserved)
            return true;
    return base.size() == 4 &&
           (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0) &&
           base[3] >= u'1' && base[3] <= u'9';
}

// The record a slot's profile is kept in, whether or not config.ini names one.
int RecordOf(int slot, const SlotProfile& profile) {
    return profile.record >= 0 ? profile.record : slot;
}

} // namespace

bool FindDataFolder(std::u16string& folder) {
    if (g_szDataDir[0] == 0) {
        std::u16string dataDir = DataFolder();
        if (!dataDir.empty())
            CopyToField(g_szDataDir, dataDir);
    }
    folder = std::u16string(FieldText(g_szDataDir));
    return !folder.empty();
}

SlotProfile ReadSlotProfile(int slot) {
    SlotProfile slotProfile;
    slotProfile.record = ReadSlotMapping(slot);
    if (slotProfile.record < 0) {
        slotProfile.name = FormatW(u"Profile %d", slot);
        return slotProfile;
    }
    auto item = std::make_unique<PROFILE_LIST_ITEM>();
    ReadListItem(slotProfile.record, *item);
    slotProfile.name = std::u16string(FieldText(item->ProfileName));
    return slotProfile;
}

std::unique_ptr<PROFILE_DATA> ReadProfile(std::u16string_view name) {
    auto settings = std::make_unique<SETTING_INFO>();
    ClearProfile(*settings);
    ReadProfileFile(name, settings->Current);
    auto profile = std::make_unique<PROFILE_DATA>();
    std::memcpy(profile.get(), &settings->Current, sizeof *profile);
    return profile;
}

std::string NameFault(std::u16string_view name) {
    if (name.empty())
        return "a profile name cannot be empty";
    const char16_t first = name.front(), last = name.back();
    if (first == u' ' || first == u'\t' || last == u' ' || last == u'\t')
        return "a profile name cannot start or end with a blank";
    if (last == u'.')
        return "a profile name cannot end in '.'";
    if (name.size() >= 2 && first == last && (first == u'\'' || first == u'"'))
        return "a profile name cannot be in quotes";
    for (char16_t c : name) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
            return "a profile name is a file name and cannot hold \\ / : * ? \" < > | or control "
                   "characters";
    }
    if (ReservedDeviceName(name))
        return ToUtf8(name).append(" is a device name of the platform, not a file name");
    if (ProfileFilePath(name).size() > kMaxIniPath)
        return "the name is too long: its file path would pass " + std::to_string(kMaxIniPath) +
               " characters";
    return {};
}

int SlotNamed(int slot, std::u16string_view name) {
    const int record = RecordOf(slot, ReadSlotProfile(slot));
    for (int other = 0; other < kSlotCount; ++other) {
        const SlotProfile profile = ReadSlotProfile(other);
        if (RecordOf(other, profile) != record && EqualsNoCase(profile.name, name))
            return other;
    }
    return -1;
}

SavedEdit EditSlotProfile(int slot, const std::function<void(PROFILE_DATA&)>& change) {
    // From the read to the save, and no longer: the service saving the
    // keyboard's lighting change, or another editor, waits for this edit and
    // then builds on it.
    CDataFolderLock lock;
    SavedEdit edit;
    edit.name = ReadSlotProfile(slot).name;
    auto profile = ReadProfile(edit.name);
    change(*profile);
    SaveProfileFile(edit.name, *profile);
    auto saved = ReadProfile(edit.name);
    edit.saved = std::memcmp(saved.get(), profile.get(), sizeof *profile) == 0;
    return edit;
}

LinkResult LinkProgram(PROFILE_DATA& profile, std::u16string_view path, bool add) {
    int found = -1, empty = -1;
    for (int i = kLinkExeCount - 1; i >= 0; --i) {
        std::u16string_view link = FieldText(profile.LinkExe[i]);
        if (!link.empty() && EqualsNoCase(link, path))
            found = i;
        if (link.empty())
            empty = i;
    }
    if (add) {
        if (found >= 0)
            return LinkResult::Unchanged;
        if (empty < 0)
            return LinkResult::Full;
        SetFieldText(profile.LinkExe[empty], path);
        return LinkResult::Changed;
    }
    if (found < 0)
        return LinkResult::NotLinked;
    SetFieldText(profile.LinkExe[found], u"");
    return LinkResult::Changed;
}

RenameResult RenameSlotProfile(int slot, std::u16string_view name) {
    CDataFolderLock lock;
    const SlotProfile old = ReadSlotProfile(slot);
    const int record = RecordOf(slot, old);
    const std::u16string from = ProfileFilePath(old.name), to = ProfileFilePath(name);

    // The file takes its new name first: the profile's keys, lighting and
    // links go with it in one step, and the list then names it. (The file
    // services match names without regard to case, so a change of case
    // alone needs no move.)
    const bool move = !EqualsNoCase(old.name, name) && Files().Exists(from);
    if (move && !Files().MoveEntry(from, to))
        return RenameResult::MoveFailed;
    auto item = std::make_unique<PROFILE_LIST_ITEM>();
    ReadListItem(record, *item);
    SetFieldText(item->ProfileName, name);
    if (old.record < 0)
        WriteSlotMapping(slot, record);
    WriteListItem(record, *item);
    if (ReadSlotProfile(slot).name != name) {
        // The list still names the old file: it keeps its old name too.
        if (move)
            Files().MoveEntry(to, from);
        return RenameResult::ListWriteFailed;
    }
    return RenameResult::Renamed;
}

} // namespace orv
