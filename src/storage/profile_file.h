// Profile files: one INI file per profile, "<data folder>Profiles\<name>.ini",
// section "GROUP", holding the linked programs as text and the lighting, the
// colour sets and the key table as checksummed structure values.
#pragma once

#include "storage/profile_data.h"

#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr char16_t kProfileGroup[] = u"GROUP";

// The profile file of a name: in `folder` when one is given (it ends in a
// separator), else in the folder "Profiles\" of the data folder. The name is
// used as it is.
std::u16string ProfileFilePath(std::u16string_view name, std::u16string_view folder = {});

// Records the name in the file (creating the file when missing), then reads
// the whole profile. A missing or malformed structure value leaves its part
// of the record as the caller prepared it.
void LoadProfileFile(std::u16string_view name, PROFILE_DATA& profile,
                     std::u16string_view folder = {});

// As LoadProfileFile, without writing anything: a missing file reads as
// empty and is not created.
void ReadProfileFile(std::u16string_view name, PROFILE_DATA& profile,
                     std::u16string_view folder = {});

// Writes every value of the profile; true when they are all on disk.
bool SaveProfileFile(std::u16string_view name, const PROFILE_DATA& profile,
                     std::u16string_view folder = {});

// Whether a profile of this name can have a file in `folder` (as in
// ProfileFilePath) at all: a name holding a character that every platform
// refuses or a separator, or one whose path passes the longest the service
// uses, names none, and every save of it fails.
bool ProfileNameHasFile(std::u16string_view name, std::u16string_view folder = {});

// The parts of the lighting that the keyboard changes by itself.
enum class LightingPart { Effect, Option, Level };

// The keyboard changed one part of the lighting of profile `name`: that part
// alone, as `current` holds it, goes into the file as the file is at that
// moment, in one read-change-write under the data folder's lock, so every
// other value on disk stays, whoever wrote it. A file that does not exist
// gets the whole of `current`. `light` receives the lighting as now saved.
// True when it is on disk.
bool SaveLightingChange(std::u16string_view name, const PROFILE_DATA& current, LightingPart part,
                        LIGHT_INFO& light);

// Why the bytes of a file are not a whole profile (no section GROUP, or a
// structure value missing or malformed); empty when they are one.
std::u16string ProfileFileFault(std::string_view bytes);

// Each structure value of a profile file's bytes, in the file's order of
// keys, as a look at the file finds it; nothing is read into a record.
struct ProfileValueCheck {
    std::u16string key;
    enum class State { Whole, Missing, WrongLength, NotHex, WrongSum } state;
};
std::vector<ProfileValueCheck> CheckProfileValues(std::string_view bytes);

// Reads only the five linked programs; never creates the file.
void LoadLinkTable(std::u16string_view name, std::u16string_view folder, LINK_EXE_TABLE& links);

} // namespace orv
