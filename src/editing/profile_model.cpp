/*
 * Keeps one slot's profile as the window shows it, together with the exact bytes it was read from,
 * so that any later disagreement with the disk can be spotted. Most edits go through Edit: under
 * the data folder's lock it checks that the file still matches, applies a change to a copy, saves
 * it, reads the result back, records the old and new bytes for undo and tells listeners what
 * changed. Rename and Import change the files directly but follow the same
 * check-save-reload-record order. The free functions describe a key's assignment, name function
 * codes, and find programs linked by more than one slot.
 */
#include "editing/profile_model.h"

#include "base/wstr.h"
#include "device/key_tables.h"
#include "platform/platform.h"
#include "storage/data_lock.h"
#include "storage/ini_text.h"
#include "storage/profile_edit.h"
#include "storage/profile_file.h"
#include "storage/profile_list.h"
#include "storage/settings.h"

#include <algorithm>
#include <cstring>

namespace orv {

namespace {

// Produces the key code held in MacroData rather than one of its own: how a
// key is made to act as another key.
constexpr std::int32_t kOtherKeyFunction = kFunctionKeyInMacroData;
// Colours are three bytes (0xBBGGRR), so a value above this has bits outside them, and every
// colour edit refuses it.
constexpr std::uint32_t kMaxColor = 0xFFFFFF;
// A whole profile file is some 400 KB of text; anything far larger is not one.
constexpr std::size_t kMaxImportBytes = 8u << 20;

// Marks the names for the translators' template (po/); a window shows them
// in the desktop's language, looked up by the English name.
#define N_(text) text

// One row of the table below: a function code and the English name that the window looks up in its
// catalog.
struct NamedFunction {
    std::int32_t code;
    const char* name; // UTF-8
};

// The codes the service gives a role, named by what the service does with
// them; the rest are kept and shown as numbers.
const NamedFunction kNamedFunctions[] = {
    {kStartProgramFunction, N_("Start the key's program")},
    {384, N_("Start the key's program, at most twice a second")},
    {257, N_("Slot key 1 (follow the keyboard's slot)")},
    {258, N_("Slot key 2 (follow the keyboard's slot)")},
    {259, N_("Slot key 3 (follow the keyboard's slot)")},
    {260, N_("Slot key 4 (follow the keyboard's slot)")},
    {263, N_("Announce slot 0")},
    {264, N_("Announce slot 1")},
    {265, N_("Announce slot 2")},
    {266, N_("Announce slot 3")},
    {267, N_("Announce slot 4")},
    {268, N_("Announce slot 5")},
    {289, N_("Hold signal 0")},
    {290, N_("Hold signal 1")},
    {291, N_("Hold signal 2")},
    {353, N_("Latched signal 0")},
    {354, N_("Latched signal 1")},
    {355, N_("Latched signal 2")},
    {400, N_("Hold signal (press and release)")},
    {401, N_("Signal 0")},
    {402, N_("Signal 1")},
    {403, N_("Signal 2")},
    {404, N_("Signal 3")},
    {405, N_("Signal 5")},
    {406, N_("Signal 4")},
    {407, N_("Signal 6")},
};

// A key index from 0 up to kKeyCount - 1.
bool ValidKey(int key) {
    return key >= 0 && key < kKeyCount;
}
bool ValidSet(int set) {
    return set >= 0 && set < kColorSetCount;
}

// An empty list is refused too, so an edit naming no keys ends as Refused rather than Unchanged.
bool ValidKeys(const std::vector<int>& keys) {
    if (keys.empty())
        return false;
    for (int key : keys)
        if (!ValidKey(key))
            return false;
    return true;
}

// The key code a key produces when nothing is assigned to it; 0 for none.
std::uint8_t DefaultKeyCode(int key) {
    // The matrix position is checked against kMatrixSize before the table lookup; a key whose
    // position lies outside the matrix has no default code and gets 0. Callers must pass a valid
    // key index.
    const int position = g_KeyPositions[key];
    return position < kMatrixSize ? g_DefaultKeyMatrix[position] : 0;
}

// Any failed read gives an empty string, so ListChanges sees a missing config.ini as an empty one.
std::string FileBytes(std::u16string_view path) {
    std::string bytes;
    if (Files().ReadAll(path, bytes) != ReadResult::Ok)
        bytes.clear();
    return bytes;
}

// The profile list's values that a rename changed or added in config.ini.
std::vector<ValueChange> ListChanges(const std::u16string& path, std::string_view before,
                                     std::string_view after) {
    // Only values present after the rename are walked, so removed values are never listed. The
    // comparison uses the raw, still-quoted text, so a change of quoting alone is listed. When a
    // section and key pair turns up more than once (compared without case), only its first
    // occurrence counts.
    const ini::Document was = ini::Document::Parse(before), is = ini::Document::Parse(after);
    std::vector<ValueChange> changes;
    for (const auto& entry : is.Keys()) {
        const std::u16string& section = entry.first;
        const std::u16string& key = entry.second;
        const auto value = is.Find(section, key);
        const auto old = was.Find(section, key);
        if (!IsProfileListSection(section) || !value || value == old ||
            std::any_of(changes.begin(), changes.end(), [&](const ValueChange& c) {
                return EqualsNoCase(c.section, section) && EqualsNoCase(c.key, key);
            }))
            continue;
        // The last two flags say whether the key is new and whether its whole section is new, so
        // an undo knows what to remove.
        changes.push_back(
            {path, section, key, old ? std::u16string(ini::StripQuotes(*old)) : std::u16string(),
             std::u16string(ini::StripQuotes(*value)), !old, !old && !was.HasSection(section)});
    }
    return changes;
}

} // namespace

// A default Assignment means BuiltIn. An unknown AssignKind is shown as KeyboardFunction with its
// raw code, so nothing is lost.
Assignment DescribeAssignment(const BUTTON_INFO& key) {
    Assignment a;
    if (key.AssignKind == kAssignBuiltIn)
        return a;
    if (key.AssignKind == kAssignDisabled) {
        a.kind = AssignmentKind::Disabled;
        return a;
    }
    a.function = key.FunctionCode;
    a.kind = AssignmentKind::KeyboardFunction;
    if (key.AssignKind != kAssignFunction)
        return a; // an unknown kind: kept, shown by its code
    // Codes from kFirstMacroFunction through kLastMacroFunction, inclusive, are macros.
    if (key.FunctionCode >= kFirstMacroFunction && key.FunctionCode <= kLastMacroFunction) {
        a.kind = AssignmentKind::Macro;
    } else if (key.FunctionCode == kStartProgramFunction || key.FunctionCode == 384) {
        a.kind = AssignmentKind::StartProgram;
        a.programPath = std::u16string(FieldText(key.LaunchPath));
    } else if (key.FunctionCode == kOtherKeyFunction) {
        // The key with the lowest index whose default code matches wins. A code of 0, or one that
        // no key produces, leaves the kind as KeyboardFunction.
        const std::uint8_t code = key.MacroData[kMacroDataKeyCodeByte];
        for (int k = 0; k < kKeyCount && code != 0; ++k) {
            if (DefaultKeyCode(k) == code) {
                a.kind = AssignmentKind::OtherKey;
                a.otherKey = k;
                break;
            }
        }
    }
    return a;
}

// A linear search of the table that returns the first matching name; unlisted codes give an empty
// string.
std::string FunctionName(std::int32_t function) {
    for (const NamedFunction& f : kNamedFunctions)
        if (f.code == function)
            return f.name;
    return {};
}

const std::vector<std::int32_t>& NamedFunctions() {
    // Built once, on the first call, in table order; later calls return the same vector.
    static const std::vector<std::int32_t> codes = [] {
        std::vector<std::int32_t> list;
        for (const NamedFunction& f : kNamedFunctions)
            list.push_back(f.code);
        return list;
    }();
    return codes;
}

namespace {

// What an edit changes, for its listeners; the model adds its slot.
ChangeNotice Changed(unsigned parts, std::vector<int> keys = {},
                     int colourSet = ChangeNotice::kAllSets) {
    // Tell and Edit put the model's own slot in place of kNoSlot.
    return {ChangeNotice::kNoSlot, parts, std::move(keys), colourSet};
}

} // namespace

// The lock makes sure the slot's name and the file's bytes come from the same moment.
ProfileModel::ProfileModel(int slot, EditHistory* history, const ChangeNotices* notices)
    : m_slot(slot), m_history(history), m_notices(notices) {
    CDataFolderLock lock;
    Load();
}

ProfileModel::~ProfileModel() = default;

// This sets m_seenMissing as a side effect: a failed read marks the file missing and leaves the
// bytes empty. An empty file and a missing one therefore differ only in that flag.
std::string ProfileModel::ReadBytes() {
    std::string bytes;
    m_seenMissing = Files().ReadAll(m_path, bytes) != ReadResult::Ok;
    if (m_seenMissing)
        bytes.clear();
    return bytes;
}

// It saves the old name, bytes and missing flag before reading again, and reports a change if any
// of the three differ.
bool ProfileModel::Load() {
    const std::u16string name = m_name;
    const std::string seen = m_seen;
    const bool seenMissing = m_seenMissing;
    m_name = ReadSlotProfile(m_slot).name;
    m_path = ProfileFilePath(m_name);
    m_seen = ReadBytes();
    m_profile = ReadProfile(m_name);
    return m_name != name || m_seen != seen || m_seenMissing != seenMissing;
}

// Does nothing when no listeners were given.
void ProfileModel::Tell(unsigned parts, std::vector<int> keys, int colourSet) const {
    if (m_notices != nullptr)
        m_notices->Tell({m_slot, parts, std::move(keys), colourSet});
}

// Listeners hear about the whole profile, and only when Load found something different.
void ProfileModel::Reload() {
    CDataFolderLock lock;
    // Who changed the file, and what, is not known: all of it may have.
    if (Load())
        Tell(kChangedProfile);
}

// The missing flag is saved first because ReadBytes overwrites it. m_seen itself is left
// untouched, so an edit that finds the file stale still needs Reload to pick up the new bytes.
bool ProfileModel::Current() {
    CDataFolderLock lock;
    const bool wasMissing = m_seenMissing;
    const std::string bytes = ReadBytes();
    return bytes == m_seen && wasMissing == m_seenMissing && ReadSlotProfile(m_slot).name == m_name;
}

EditResult ProfileModel::Edit(ChangeNotice what, const std::function<bool(PROFILE_DATA&)>& change) {
    // From the check to the save under the lock: the service's own save of a
    // lighting change waits for this one, and one that came before it is
    // seen here and refused rather than overwritten.
    CDataFolderLock lock;
    // A stale view is reloaded and the edit is dropped, so the user sees the other writer's change
    // before trying again.
    if (!Current()) {
        Reload();
        return EditResult::Stale;
    }
    // These are taken before the save, because Load overwrites both and the undo record needs the
    // old ones.
    const std::string before = m_seen;
    const bool beforeMissing = m_seenMissing;
    auto profile = std::make_unique<PROFILE_DATA>();
    // The change works on a copy, so a refused or unchanged edit leaves m_profile as it was.
    std::memcpy(profile.get(), m_profile.get(), sizeof *profile);
    // Each edit's lambda checks its own arguments here, so bad input ends as Refused with nothing
    // written.
    if (!change(*profile))
        return EditResult::Refused;
    // A byte-for-byte comparison. For example, Link on a program that is already linked leaves the
    // profile equal, so the result is Unchanged and nothing is saved.
    if (std::memcmp(profile.get(), m_profile.get(), sizeof *profile) == 0)
        return EditResult::Unchanged;
    // Even when the save reports failure, Load below reads whatever reached the disk.
    const bool saved = SaveProfileFile(m_name, *profile);
    // Whatever part did land can still be undone, and is shown.
    const bool changed = Load();
    RecordFile(before, beforeMissing);
    if (changed)
        Tell(what.parts, std::move(what.keys), what.colourSet);
    // Failed when the save reported failure or the profile read back differs from the one that was
    // meant to be written.
    if (!saved || std::memcmp(profile.get(), m_profile.get(), sizeof *profile) != 0)
        return EditResult::Failed;
    return EditResult::Saved;
}

// Nothing is recorded when no history was given, when the file is missing after the edit, or when
// its bytes did not change.
void ProfileModel::RecordFile(const std::string& before, bool beforeMissing) {
    // A file the edit made is removed again by its undo.
    if (m_history != nullptr && !m_seenMissing && (m_seen != before || beforeMissing))
        m_history->Record({{m_path, before, m_seen, beforeMissing}});
}

// Every part that a reset touches is listed, links included, so listeners redraw all of them.
EditResult ProfileModel::ResetToDefaults() {
    return Edit(Changed(kChangedKeys | kChangedLighting | kChangedColours | kChangedLinks),
                [&](PROFILE_DATA& p) {
                    ResetProfileDefaults(p, true, m_slot);
                    return true;
                });
}

// Out-of-range slots and the model's own slot are refused before any file is read.
EditResult ProfileModel::CopyProfileFrom(int slot) {
    if (slot < 0 || slot >= kSlotCount || slot == m_slot)
        return EditResult::Refused;
    CDataFolderLock lock;
    // The source is read under the lock, so it comes from the same moment as the check Edit makes.
    const auto source = ReadProfile(ReadSlotProfile(slot).name);
    // Links are not copied, so the notice leaves out kChangedLinks.
    return Edit(Changed(kChangedKeys | kChangedLighting | kChangedColours), [&](PROFILE_DATA& p) {
        std::memcpy(p.Buttons, source->Buttons, sizeof p.Buttons);
        p.Light = source->Light;
        std::memcpy(p.Colors, source->Colors, sizeof p.Colors);
        return true;
    });
}

// The checks run in order: the name's own fault, a stale view, the same name, another slot's name,
// then an existing file.
EditResult ProfileModel::Rename(std::u16string_view name, std::string& why) {
    why = NameFault(name);
    if (!why.empty())
        return EditResult::Refused;
    CDataFolderLock lock;
    if (!Current()) {
        Reload();
        return EditResult::Stale;
    }
    // Only an exact match counts, so a change of case alone, say "Work" to "work", goes on to be
    // renamed.
    if (name == m_name)
        return EditResult::Unchanged;
    if (const int other = SlotNamed(m_slot, name); other >= 0) {
        why = "slot " + std::to_string(other) + "'s profile has that name";
        return EditResult::Refused;
    }
    // A change of case alone skips this check, because the existing file is this profile's own.
    if (!EqualsNoCase(name, m_name) && Files().Exists(ProfileFilePath(name))) {
        why = "a profile file of that name exists";
        return EditResult::Refused;
    }
    // The before values are captured here; the after fields are filled in only when the rename
    // succeeds.
    RenameChange change{m_slot, m_name, std::u16string(name), m_seen, {}, m_seenMissing, {}};
    const std::u16string config = SettingsFilePath();
    // Read before the rename, so ListChanges can compare config.ini before and after.
    const std::string listBefore = FileBytes(config);
    const RenameResult result = RenameSlotProfile(m_slot, name);
    // Reloaded whatever the result, so a partly done rename is still shown.
    if (Load())
        Tell(kChangedName);
    if (result != RenameResult::Renamed) {
        why = result == RenameResult::MoveFailed ? "the profile file could not take the name"
                                                 : "the profile list could not take the name";
        return EditResult::Failed;
    }
    if (m_history != nullptr) {
        change.after = m_name;
        change.fileAfter = m_seen;
        // The undo record also carries the profile list's values that the rename changed or added
        // in config.ini.
        change.list = ListChanges(config, listBefore, FileBytes(config));
        m_history->Record(std::move(change));
    }
    return EditResult::Saved;
}

namespace {

// The whole profile at `source`, or false with `why` set.
bool ReadImport(std::u16string_view source, std::string& bytes, std::string& why) {
    // Reads at most kMaxImportBytes; a read failure, whatever its error code, becomes a single
    // message.
    std::uint32_t error = 0;
    if (Files().ReadAllUpTo(source, kMaxImportBytes, bytes, error) != ReadResult::Ok) {
        why = "the file cannot be read";
        return false;
    }
    // An empty fault means the bytes make a whole profile.
    if (const std::u16string fault = ProfileFileFault(bytes); !fault.empty()) {
        why = ToUtf8(fault);
        return false;
    }
    return true;
}

} // namespace

// Static and lock-free: it touches no model state, only the file at `source`.
bool ProfileModel::Importable(std::u16string_view source, std::string& why) {
    std::string bytes;
    return ReadImport(source, bytes, why);
}

// The source is read and checked before the lock is taken, so a slow or bad source never holds it.
EditResult ProfileModel::Import(std::u16string_view source, std::string& why) {
    std::string bytes;
    if (!ReadImport(source, bytes, why))
        return EditResult::Refused;
    CDataFolderLock lock;
    if (!Current()) {
        Reload();
        return EditResult::Stale;
    }
    // Identical bytes on an existing file need no write and no undo entry.
    if (bytes == m_seen && !m_seenMissing)
        return EditResult::Unchanged;
    const std::string before = m_seen;
    const bool beforeMissing = m_seenMissing;
    // With no file to compare against, the bytes are written outright; otherwise ReplaceWholeFile
    // is given `before` as what the file is expected to hold.
    const ReplaceOutcome outcome =
        beforeMissing ? (Files().ReplaceContent(m_path, bytes) ? ReplaceOutcome::Done
                                                               : ReplaceOutcome::Failed)
                      : ReplaceWholeFile(m_path, before, bytes);
    Reload();
    // Changed means the file no longer held `before`; nothing is recorded, and Reload has already
    // picked up the other writer's bytes.
    if (outcome == ReplaceOutcome::Changed)
        return EditResult::Stale;
    // Recorded before the failure check, so whatever part did land can still be undone.
    RecordFile(before, beforeMissing);
    if (outcome == ReplaceOutcome::Failed || m_seen != bytes)
        return EditResult::Failed;
    return EditResult::Saved;
}

// It copies the file as it is on disk now, not m_seen, and makes no staleness check.
EditResult ProfileModel::Export(std::u16string_view destination, bool replace) {
    // Under the lock throughout: the destination may be a file of ours.
    CDataFolderLock lock;
    std::string bytes;
    if (Files().ReadAll(m_path, bytes) != ReadResult::Ok)
        return EditResult::Failed;
    if (Files().Exists(destination)) {
        if (!replace)
            return EditResult::Refused;
        return Files().ReplaceContent(destination, bytes) ? EditResult::Saved : EditResult::Failed;
    }
    return Files().CreateNew(destination, bytes) ? EditResult::Saved : EditResult::Failed;
}

// MacroData is left as it is; only the kind, the code and the program path are cleared.
EditResult ProfileModel::AssignBuiltIn(const std::vector<int>& keys) {
    return Edit(Changed(kChangedKeys, keys), [&](PROFILE_DATA& p) {
        if (!ValidKeys(keys))
            return false;
        for (int k : keys) {
            p.Buttons[k].AssignKind = kAssignBuiltIn;
            p.Buttons[k].FunctionCode = 0;
            SetFieldText(p.Buttons[k].LaunchPath, u"");
        }
        return true;
    });
}

EditResult ProfileModel::AssignDisabled(const std::vector<int>& keys) {
    return Edit(Changed(kChangedKeys, keys), [&](PROFILE_DATA& p) {
        if (!ValidKeys(keys))
            return false;
        for (int k : keys) {
            p.Buttons[k].AssignKind = kAssignDisabled;
            p.Buttons[k].FunctionCode = 0;
            SetFieldText(p.Buttons[k].LaunchPath, u"");
        }
        return true;
    });
}

// otherKey needs a nonzero default code; otherwise DescribeAssignment could not find it again and
// would show a bare function code.
EditResult ProfileModel::AssignOtherKey(const std::vector<int>& keys, int otherKey) {
    return Edit(Changed(kChangedKeys, keys), [&](PROFILE_DATA& p) {
        if (!ValidKeys(keys) || !ValidKey(otherKey) || DefaultKeyCode(otherKey) == 0)
            return false;
        for (int k : keys) {
            p.Buttons[k].AssignKind = kAssignFunction;
            p.Buttons[k].FunctionCode = kOtherKeyFunction;
            p.Buttons[k].MacroData[kMacroDataKeyCodeByte] = DefaultKeyCode(otherKey);
        }
        return true;
    });
}

EditResult ProfileModel::AssignFunction(const std::vector<int>& keys, std::int32_t function) {
    return Edit(Changed(kChangedKeys, keys), [&](PROFILE_DATA& p) {
        // Macro codes name bytes this editor does not write; a macro is
        // copied from a key that has one instead.
        if (!ValidKeys(keys) || function < 1 || function >= kFirstMacroFunction)
            return false;
        for (int k : keys) {
            p.Buttons[k].AssignKind = kAssignFunction;
            p.Buttons[k].FunctionCode = function;
        }
        return true;
    });
}

EditResult ProfileModel::AssignProgram(const std::vector<int>& keys, std::u16string_view path) {
    return Edit(Changed(kChangedKeys, keys), [&](PROFILE_DATA& p) {
        // The path must be non-empty and shorter than kLaunchPathChars.
        if (!ValidKeys(keys) || path.empty() || path.size() >= kLaunchPathChars)
            return false;
        for (int k : keys) {
            p.Buttons[k].AssignKind = kAssignFunction;
            p.Buttons[k].FunctionCode = kStartProgramFunction;
            SetFieldText(p.Buttons[k].LaunchPath, path);
        }
        return true;
    });
}

EditResult ProfileModel::CopyAssignment(int from, const std::vector<int>& keys) {
    return Edit(Changed(kChangedKeys, keys), [&](PROFILE_DATA& p) {
        if (!ValidKey(from) || !ValidKeys(keys))
            return false;
        // Copied before the loop, so `from` may also be one of `keys`.
        const BUTTON_INFO source = p.Buttons[from];
        for (int k : keys)
            p.Buttons[k] = source;
        return true;
    });
}

EditResult ProfileModel::PaintKeys(int set, const std::vector<int>& keys, std::uint32_t color) {
    return Edit(Changed(kChangedColours, keys, set), [&](PROFILE_DATA& p) {
        // The notice names the one set and the keys painted, so listeners can redraw just those.
        if (!ValidSet(set) || !ValidKeys(keys) || color > kMaxColor)
            return false;
        for (int k : keys)
            p.Colors[set].KeyColor[k] = color;
        return true;
    });
}

EditResult ProfileModel::FillKeys(int set, std::uint32_t color) {
    return Edit(Changed(kChangedColours, {}, set), [&](PROFILE_DATA& p) {
        if (!ValidSet(set) || color > kMaxColor)
            return false;
        // Every key of the set is covered, including keys not on a US board.
        for (std::uint32_t& c : p.Colors[set].KeyColor)
            c = color;
        return true;
    });
}

// Answers from the loaded profile without reading the disk, so it may lag behind a change that
// Reload has not taken up yet.
std::optional<std::uint32_t> ProfileModel::PickColor(int set, int key) const {
    if (!ValidSet(set) || !ValidKey(key))
        return std::nullopt;
    return m_profile->Colors[set].KeyColor[key];
}

EditResult ProfileModel::RenameColorSet(int set, std::u16string_view name) {
    return Edit(Changed(kChangedColours, {}, set), [&](PROFILE_DATA& p) {
        // The name must be non-empty and shorter than kLightNameChars.
        if (!ValidSet(set) || name.empty() || name.size() >= kLightNameChars)
            return false;
        SetFieldText(p.Colors[set].LightName, name);
        return true;
    });
}

EditResult ProfileModel::CopyColorSet(int from, int to) {
    return Edit(Changed(kChangedColours, {}, to), [&](PROFILE_DATA& p) {
        // Copying a set onto itself is refused, which gives Refused rather than Unchanged.
        if (!ValidSet(from) || !ValidSet(to) || from == to)
            return false;
        p.Colors[to] = p.Colors[from];
        return true;
    });
}

EditResult ProfileModel::SetEffect(int effect) {
    return Edit(Changed(kChangedLighting), [&](PROFILE_DATA& p) {
        // Each value is range-checked before it is narrowed to a byte.
        if (!kLightingLimits.effect.Holds(effect))
            return false;
        p.Light.Effect = static_cast<std::uint8_t>(effect);
        return true;
    });
}

EditResult ProfileModel::SetEffectOption(int option) {
    return Edit(Changed(kChangedLighting), [&](PROFILE_DATA& p) {
        if (!kLightingLimits.option.Holds(option))
            return false;
        p.Light.EffectOption = static_cast<std::uint8_t>(option);
        return true;
    });
}

EditResult ProfileModel::SetEffectLevel(int level) {
    return Edit(Changed(kChangedLighting), [&](PROFILE_DATA& p) {
        if (!kLightingLimits.level.Holds(level))
            return false;
        p.Light.EffectLevel = static_cast<std::uint8_t>(level);
        return true;
    });
}

EditResult ProfileModel::SetLightColor(std::uint32_t color) {
    return Edit(Changed(kChangedLighting), [&](PROFILE_DATA& p) {
        if (color > kMaxColor)
            return false;
        p.Light.Color = color;
        return true;
    });
}

EditResult ProfileModel::Link(std::u16string_view path) {
    return Edit(Changed(kChangedLinks), [&](PROFILE_DATA& p) {
        // A full link table gives Refused; a program that is already linked leaves the profile
        // equal, so Edit returns Unchanged.
        return !path.empty() && path.size() < kTextChars &&
               LinkProgram(p, path, true) != LinkResult::Full;
    });
}

EditResult ProfileModel::Unlink(std::u16string_view path) {
    return Edit(Changed(kChangedLinks), [&](PROFILE_DATA& p) {
        // Any outcome other than Changed, such as a program that is not linked, gives Refused.
        return LinkProgram(p, path, false) == LinkResult::Changed;
    });
}

std::vector<LinkClash> FindLinkClashes() {
    // Slots skipped as duplicates keep their zeroed table.
    LINK_EXE_TABLE tables[kSlotCount] = {};
    std::vector<LinkClash> clashes;
    std::vector<std::u16string> names;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Slots that show one profile link the same programs by nature.
        const std::u16string name = ReadSlotProfile(slot).name;
        // Slot names are compared without regard to case, so a later slot showing the same profile
        // is not counted a second time.
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::u16string& seen) { return EqualsNoCase(seen, name); }))
            continue;
        names.push_back(name);
        LoadLinkTable(name, {}, tables[slot]);
        // Slots are visited in ascending order, so each clash's slot list stays ascending and its
        // path keeps the spelling of the first slot that linked it.
        for (const auto& entry : tables[slot]) {
            const std::u16string_view link = FieldText(entry);
            if (link.empty())
                continue;
            LinkClash* clash = nullptr;
            for (LinkClash& c : clashes)
                if (EqualsNoCase(c.path, link))
                    clash = &c;
            if (clash == nullptr) {
                clashes.push_back({std::u16string(link), {slot}});
            } else if (clash->slots.back() != slot) {
                clash->slots.push_back(slot);
            }
        }
    }
    // Only paths linked by two or more slots stay; for example, slots 0 and 2 both linking the
    // same program give one clash with slots {0, 2}.
    std::erase_if(clashes, [](const LinkClash& c) { return c.slots.size() < 2; });
    return clashes;
}

} // namespace orv
