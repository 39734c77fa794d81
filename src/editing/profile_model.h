// The editing logic of the configuration program, without any toolkit: one
// slot's profile as the window shows it, every edit saved to the profile file
// at once under the data folder's lock, an undo history of the files' bytes,
// and refusal of an edit made on a view of the file that is no longer current
// (the keyboard's lighting keys or orvctl changed it since).
#pragma once

#include "editing/change_notice.h"
#include "editing/edit_history.h"
#include "storage/profile_data.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// What a key does, in the terms the window offers.
enum class AssignmentKind {
    BuiltIn,          // the key's own function
    Disabled,         // does nothing
    OtherKey,         // produces the key code of another of the 111 keys
    KeyboardFunction, // a function code the service knows, or one kept as a number
    StartProgram,     // starts LaunchPath
    Macro,            // carries macro bytes, shown and kept but not written
};

struct Assignment {
    AssignmentKind kind = AssignmentKind::BuiltIn;
    int otherKey = -1;          // OtherKey: the key index whose code it produces
    std::int32_t function = 0;  // KeyboardFunction, Macro: the function code
    std::u16string programPath; // StartProgram
};

// The function code that starts the key's program.
constexpr std::int32_t kStartProgramFunction = 223;

// How the window shows a key's assignment.
Assignment DescribeAssignment(const BUTTON_INFO& key);

// The plain English name (UTF-8) of a function code the service gives a
// role, or empty for a code that is only kept (the window shows its number).
// The names are in the translators' template: a window shows them through
// its catalog.
std::string FunctionName(std::int32_t function);

// The function codes that have a plain name, in the order the window lists them.
const std::vector<std::int32_t>& NamedFunctions();

// Effects whose meaning is known; the window shows the others by number.
constexpr int kEffectOneColour = 16;
constexpr int kEffectPerKeyColours = 19;

// A program linked in more than one slot: the lowest of them wins.
struct LinkClash {
    std::u16string path;    // as the lowest slot links it
    std::vector<int> slots; // ascending; slots.front() is the one that wins
};

// Every program that several slots link, matched without regard to case.
std::vector<LinkClash> FindLinkClashes();

class ProfileModel {
public:
    // The profile that `slot` shows, as it is on disk now. Edits go into
    // `history` when one is given, and what each changed in the file (or a
    // reload found changed) to `notices`.
    explicit ProfileModel(int slot, EditHistory* history = nullptr,
                          const ChangeNotices* notices = nullptr);
    ~ProfileModel();
    ProfileModel(const ProfileModel&) = delete;
    ProfileModel& operator=(const ProfileModel&) = delete;

    int Slot() const { return m_slot; }
    const std::u16string& Name() const { return m_name; }
    const PROFILE_DATA& Profile() const { return *m_profile; }

    // Takes up what the file holds now (after ProfileChanged, say). The
    // history stays: an undo whose file no longer matches is refused.
    void Reload();
    // Whether the file still holds what the window shows.
    bool Current();

    // Key assignments; `keys` are key indexes 0..110.
    EditResult AssignBuiltIn(const std::vector<int>& keys);
    EditResult AssignDisabled(const std::vector<int>& keys);
    EditResult AssignOtherKey(const std::vector<int>& keys, int otherKey);
    EditResult AssignFunction(const std::vector<int>& keys, std::int32_t function);
    EditResult AssignProgram(const std::vector<int>& keys, std::u16string_view path);
    // The whole assignment of `from`, macro bytes included, onto `keys`.
    EditResult CopyAssignment(int from, const std::vector<int>& keys);

    // Per-key colours (0xBBGGRR) of colour set `set` 0..4; set 0 is the one
    // the keyboard shows.
    EditResult PaintKeys(int set, const std::vector<int>& keys, std::uint32_t color);
    EditResult FillKeys(int set, std::uint32_t color);
    std::optional<std::uint32_t> PickColor(int set, int key) const;
    EditResult RenameColorSet(int set, std::u16string_view name);
    EditResult CopyColorSet(int from, int to); // colours and name

    // Lighting: effect, option and level within kLightingLimits, colour 0xBBGGRR.
    EditResult SetEffect(int effect);
    EditResult SetEffectOption(int option);
    EditResult SetEffectLevel(int level);
    EditResult SetLightColor(std::uint32_t color);

    // Linked programs: Unchanged when already linked, Refused when all five
    // links are taken or (unlink) the program is not linked.
    EditResult Link(std::u16string_view path);
    EditResult Unlink(std::u16string_view path);

    // Lighting and colour sets back to the slot's defaults; links and keys too.
    EditResult ResetToDefaults();

    // The keys, lighting and colour sets of the profile `slot` shows; the
    // links stay, since a program linked in both slots would only ever
    // start the lower one.
    EditResult CopyProfileFrom(int slot);

    // Gives the profile a new name (its file and its list entry); Refused,
    // with `why` set, for a name that cannot name a profile file or that
    // another slot or file has already.
    EditResult Rename(std::u16string_view name, std::string& why);

    // Replaces the profile file with the file at `source`, byte for byte;
    // Refused, with `why` set, when that is not a whole profile.
    EditResult Import(std::u16string_view source, std::string& why);
    // Whether Import would take the file at `source`: false, with `why`
    // set, when it is not a whole profile (asked before asking the user).
    static bool Importable(std::u16string_view source, std::string& why);
    // Writes the profile file, byte for byte, to `destination`; Refused when
    // a file is there and not `replace`.
    EditResult Export(std::u16string_view destination, bool replace);

private:
    EditResult Edit(ChangeNotice what, const std::function<bool(PROFILE_DATA&)>& change);
    // Reads the slot's file; whether anything differs from what was read before.
    bool Load();
    void Tell(unsigned parts, std::vector<int> keys = {},
              int colourSet = ChangeNotice::kAllSets) const;
    std::string ReadBytes();
    // Records the edit of the profile file from `before`, if it changed it.
    void RecordFile(const std::string& before, bool beforeMissing);

    int m_slot;
    std::u16string m_name, m_path;
    std::unique_ptr<PROFILE_DATA> m_profile;
    std::string m_seen; // the file's bytes that m_profile was read from
    bool m_seenMissing = false;
    EditHistory* m_history;
    const ChangeNotices* m_notices;
};

} // namespace orv
