// Editing the data folder's profiles beside the service (orvctl, and the
// configuration program): which profile each slot shows, read without the
// repairs a service start makes, the rules a profile's name follows, and
// the edits themselves, each under the data folder's lock so that the
// service's own saves (a lighting change made on the keyboard) wait for
// them and build on them.
#pragma once

#include "storage/profile_data.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

// Sets g_szDataDir to the data folder (DataFolder) unless the caller set
// it; false when there is none. `folder` receives it either way.
bool FindDataFolder(std::u16string& folder);

struct SlotProfile {
    int record = -1;     // its list record, or -1 when config.ini names none
    std::u16string name; // its name, also the name of its file
};

// The record and name of a slot as the service would take them: a slot
// without a record has record `slot` named "Profile <slot>".
SlotProfile ReadSlotProfile(int slot);

// The profile of a name as the service loads it into a cleared record,
// without writing anything.
std::unique_ptr<PROFILE_DATA> ReadProfile(std::u16string_view name);

// Why a name cannot name a profile file; empty when it can.
std::string NameFault(std::u16string_view name);

// The slot whose profile already has this name (matched without regard to
// case, as the file names are), other than `slot` and the slots that show
// the same record; -1 when there is none.
int SlotNamed(int slot, std::u16string_view name);

struct SavedEdit {
    bool saved = false;  // false: what was read back is not what was written
    std::u16string name; // the profile that was edited
};

// Reads the slot's profile, changes it and saves it, all under the data
// folder's lock, and reads it back to know the save landed.
SavedEdit EditSlotProfile(int slot, const std::function<void(PROFILE_DATA&)>& change);

enum class LinkResult {
    Changed,   // linked, or unlinked
    Unchanged, // linked already
    Full,      // every link is taken
    NotLinked, // nothing to unlink
};

// Links `path` to the profile (add) or unlinks it. The service matches
// linked programs without regard to case, and so does this.
LinkResult LinkProgram(PROFILE_DATA& profile, std::u16string_view path, bool add);

enum class RenameResult {
    Renamed,
    MoveFailed,      // the profile file could not take the new name
    ListWriteFailed, // config.ini could not take it; the file has its old name again
};

// Gives the slot's profile a new name: its file first (keys, lighting and
// links go with it in one step), then the list entry, under the data
// folder's lock. A change of case alone moves no file. The caller checks the
// name first (NameFault, SlotNamed, and that no other file has it).
RenameResult RenameSlotProfile(int slot, std::u16string_view name);

} // namespace orv
