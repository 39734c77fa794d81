// The configuration program's editing logic: what each edit leaves in the
// profile file, that undo puts the file's bytes back exactly, and that an
// edit made on a view the file no longer matches is refused.
#include "editing/change_notice.h"
#include "editing/edit_history.h"
#include "editing/profile_model.h"
#include "editing/settings_model.h"
#include "device/key_names.h"
#include "device/key_tables.h"
#include "pass_through_files.h"
#include "storage/ini_file.h"
#include "storage/profile_edit.h"
#include "storage/profile_file.h"
#include "storage/settings.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::testing {
namespace {

// EXPECT rather than ASSERT, so a name the tables lack is reported and the negative index comes
// back to the caller instead of ending the test here.
int Key(const char16_t* name) {
    const int key = FindKeyByName(name);
    EXPECT_GE(key, 0) << ToUtf8(name);
    return key;
}

// Writes default settings and two profile files, slot 0 with a macro on F1 and slot 1 with its own
// defaults. Slots 2 to 4 get no file here, which the tests on creating files rely on.
class ConfigModelTest : public StorageTest {
protected:
    ConfigModelTest() {
        MakeProfilesFolder();
        auto settings = ZeroRecord<SETTING_INFO>();
        ResetSettings(*settings);
        SaveSettings(*settings);
        auto profile = ZeroRecord<PROFILE_DATA>();
        ResetProfileDefaults(*profile, true, 0);
        // A macro the editor cannot write but must keep and copy.
        BUTTON_INFO& macro = profile->Buttons[Key(u"F1")];
        macro.AssignKind = kAssignFunction;
        macro.FunctionCode = 600;
        macro.MacroHeader0 = 0x12;
        macro.MacroHeader1 = 0x34;
        // Byte i is i * 7 + 1 cut to eight bits, e.g. i = 40 gives 281 and so 25: no byte is alike
        // across a long run, so a copy that drops or shifts bytes shows in a memcmp.
        for (std::size_t i = 0; i < sizeof macro.MacroData; ++i)
            macro.MacroData[i] = static_cast<std::uint8_t>(i * 7 + 1);
        SaveProfileFile(u"Profile 0", *profile);
        // Captured before the slot 1 file is written, but that write touches another path, so
        // original is exactly slot 0's file as the fixture left it.
        original = Bytes(path);
        ResetProfileDefaults(*profile, true, 1);
        SaveProfileFile(u"Profile 1", *profile);
    }

    // The slot 0 file that most tests edit; original is compared against it to prove a refused or
    // failed edit wrote nothing.
    std::u16string path = ProfileFilePath(u"Profile 0");
    std::string original;
    EditHistory history;
};

// For each kind of assignment, key A is assigned through one model and read back through a second
// ProfileModel(0), so what is checked is what reached the file, not what the first model holds.
TEST_F(ConfigModelTest, AssignmentsAreSavedAndShownAsTheirKind) {
    const int a = Key(u"A"), b = Key(u"B"), f1 = Key(u"F1");
    struct Case {
        const char* what;
        std::function<EditResult(ProfileModel&)> edit;
        Assignment expected;
    };
    const std::vector<Case> cases = {
        {"disabled",
         [&](ProfileModel& m) { return m.AssignDisabled({a}); },
         {AssignmentKind::Disabled, -1, 0, {}}},
        {"another key",
         [&](ProfileModel& m) { return m.AssignOtherKey({a}, b); },
         {AssignmentKind::OtherKey, b, 0, {}}},
        {"a named function",
         [&](ProfileModel& m) { return m.AssignFunction({a}, 264); },
         {AssignmentKind::KeyboardFunction, -1, 264, {}}},
        {"a function known only by number",
         [&](ProfileModel& m) { return m.AssignFunction({a}, 300); },
         {AssignmentKind::KeyboardFunction, -1, 300, {}}},
        {"a program",
         [&](ProfileModel& m) { return m.AssignProgram({a}, u"C:\\Games\\Game.exe"); },
         {AssignmentKind::StartProgram, -1, 0, u"C:\\Games\\Game.exe"}},
        {"the macro of another key",
         [&](ProfileModel& m) { return m.CopyAssignment(f1, {a}); },
         {AssignmentKind::Macro, -1, 600, {}}},
        {"built-in",
         [&](ProfileModel& m) { return m.AssignBuiltIn({a}); },
         {AssignmentKind::BuiltIn, -1, 0, {}}},
    };
    for (const Case& c : cases) {
        ProfileModel model(0);
        ASSERT_EQ(c.edit(model), EditResult::Saved) << c.what;
        const Assignment shown = DescribeAssignment(ProfileModel(0).Profile().Buttons[a]);
        EXPECT_EQ(shown.kind, c.expected.kind) << c.what;
        EXPECT_EQ(shown.otherKey, c.expected.otherKey) << c.what;
        // The function code is compared only for the two kinds that carry one; for a macro it is
        // the code copied from F1, 600.
        if (c.expected.kind == AssignmentKind::KeyboardFunction ||
            c.expected.kind == AssignmentKind::Macro) {
            EXPECT_EQ(shown.function, c.expected.function) << c.what;
        }
        EXPECT_EQ(shown.programPath, c.expected.programPath) << c.what;
    }

    // The copied key carries the macro's bytes whole, and the source keeps them.
    ProfileModel model(0);
    // A copy of F1's whole record taken before the copy, so the memcmp below also proves F1 itself
    // was left as it was.
    const BUTTON_INFO source = model.Profile().Buttons[f1];
    ASSERT_EQ(model.CopyAssignment(f1, {a, b}), EditResult::Saved);
    for (int k : {a, b, f1})
        EXPECT_EQ(std::memcmp(&model.Profile().Buttons[k], &source, sizeof(BUTTON_INFO)), 0)
            << ToUtf8(g_KeyNames[k]);
    // Code 264 has a name and 300 has none, yet the cases above save both as keyboard functions,
    // so a missing name does not block an assignment.
    EXPECT_EQ(FunctionName(264), "Announce slot 1");
    EXPECT_TRUE(FunctionName(300).empty());
}

TEST_F(ConfigModelTest, BadInputChangesNothing) {
    // Searches for the first key whose matrix position is in range and whose default matrix code
    // is 0; assigning such a key as another key must be refused.
    int keyWithoutCode = -1;
    for (int k = 0; k < kKeyCount && keyWithoutCode < 0; ++k)
        if (g_KeyPositions[k] < kMatrixSize && g_DefaultKeyMatrix[g_KeyPositions[k]] == 0)
            keyWithoutCode = k;
    ASSERT_GE(keyWithoutCode, 0);
    // Strings exactly the field's character count long; the cases below expect both to be refused
    // as too long.
    const std::u16string longName(kLightNameChars, u'n');
    const std::u16string longPath(kLaunchPathChars, u'p');
    // The model is given the history so the checks after the loop can prove no refused edit left
    // an undo step.
    ProfileModel model(0, &history);
    struct Case {
        const char* what;
        std::function<EditResult()> edit;
    };
    for (const Case& c : std::vector<Case>{
             {"a key past the last",
              [&] {
                  // Key 0 is valid but kKeyCount is one past the last, and the whole edit is
                  // expected to be refused, not applied to key 0 alone.
                  return model.AssignDisabled({0, kKeyCount});
              }},
             {"no key", [&] { return model.AssignDisabled({}); }},
             {"a key that produces no code",
              [&] { return model.AssignOtherKey({0}, keyWithoutCode); }},
             {"a macro code without bytes", [&] { return model.AssignFunction({0}, 600); }},
             {"function code 0", [&] { return model.AssignFunction({0}, 0); }},
             {"an empty program", [&] { return model.AssignProgram({0}, u""); }},
             {"a program path too long", [&] { return model.AssignProgram({0}, longPath); }},
             {"a sixth colour set", [&] { return model.PaintKeys(kColorSetCount, {0}, 0); }},
             {"a colour past 24 bits", [&] { return model.FillKeys(0, 0x1000000); }},
             {"an empty set name", [&] { return model.RenameColorSet(1, u""); }},
             {"a set name too long", [&] { return model.RenameColorSet(1, longName); }},
             {"a set onto itself", [&] { return model.CopyColorSet(2, 2); }},
             {"effect 21", [&] { return model.SetEffect(21); }},
             {"option 3", [&] { return model.SetEffectOption(3); }},
             {"level 0", [&] { return model.SetEffectLevel(0); }},
             {"level 6", [&] { return model.SetEffectLevel(6); }},
             {"a lighting colour past 24 bits", [&] { return model.SetLightColor(0x1000000); }},
             {"an empty link", [&] { return model.Link(u""); }},
             {"unlinking what is not linked", [&] { return model.Unlink(u"C:\\None.exe"); }},
         }) {
        EXPECT_EQ(c.edit(), EditResult::Refused) << c.what;
    }
    // Every case was refused, so the file must still hold the fixture's bytes.
    EXPECT_EQ(Bytes(path), original);
    EXPECT_FALSE(history.CanUndo());
    // Key kKeyCount is one past the last, and PickColor gives no value for it rather than a
    // colour.
    EXPECT_FALSE(model.PickColor(0, kKeyCount).has_value());
}

// Set 2 is filled blue, A, S and D painted green, renamed and copied onto set 0; the reread checks
// sets 0 and 2 key by key and set 1 byte for byte.
TEST_F(ConfigModelTest, PaintingAndColourSets) {
    const int a = Key(u"A"), s = Key(u"S"), d = Key(u"D");
    ProfileModel model(0);
    const LIGHT_DATA untouched = model.Profile().Colors[1];
    ASSERT_EQ(model.FillKeys(2, 0x0000FF), EditResult::Saved);
    ASSERT_EQ(model.PaintKeys(2, {a, s, d}, 0x00FF00), EditResult::Saved);
    // Green again on a key that is already green writes nothing and reports Unchanged, not Saved.
    EXPECT_EQ(model.PaintKeys(2, {a}, 0x00FF00), EditResult::Unchanged);
    ASSERT_EQ(model.RenameColorSet(2, u"Game"), EditResult::Saved);
    // Source first, target second: set 0 takes set 2's colours and its name.
    ASSERT_EQ(model.CopyColorSet(2, 0), EditResult::Saved);

    const ProfileModel reread(0);
    for (int set : {0, 2}) {
        // FieldText turns the fixed-size name field into text, so set 0 must carry the name "Game"
        // copied from set 2.
        EXPECT_EQ(std::u16string(FieldText(reread.Profile().Colors[set].LightName)), u"Game");
        for (int k = 0; k < kKeyCount; ++k) {
            const bool painted = k == a || k == s || k == d;
            EXPECT_EQ(reread.PickColor(set, k), painted ? 0x00FF00u : 0x0000FFu) << set << ' ' << k;
        }
    }
    EXPECT_EQ(std::memcmp(&reread.Profile().Colors[1], &untouched, sizeof untouched), 0);
}

TEST_F(ConfigModelTest, LightingAndLinks) {
    // The lighting values are read back through a fresh model, so they are checked as saved in the
    // file.
    ProfileModel model(0);
    ASSERT_EQ(model.SetEffect(kEffectPerKeyColours), EditResult::Saved);
    ASSERT_EQ(model.SetEffectOption(2), EditResult::Saved);
    ASSERT_EQ(model.SetEffectLevel(1), EditResult::Saved);
    ASSERT_EQ(model.SetLightColor(0x0080FF), EditResult::Saved);
    const LIGHT_INFO light = ProfileModel(0).Profile().Light;
    EXPECT_EQ(light.Effect, kEffectPerKeyColours);
    EXPECT_EQ(light.EffectOption, 2);
    EXPECT_EQ(light.EffectLevel, 1);
    EXPECT_EQ(light.Color, 0x0080FFu);

    // Fills every link entry with paths G0, G1 and so on, one digit per entry.
    for (int i = 0; i < kLinkExeCount; ++i)
        ASSERT_EQ(model.Link(u"C:\\Games\\G" + std::u16string(1, u'0' + i) + u".exe"),
                  EditResult::Saved);
    // The same path in other letter case counts as already linked, so nothing is written.
    EXPECT_EQ(model.Link(u"c:\\games\\g1.EXE"), EditResult::Unchanged);
    // Every entry is taken, so one more link is refused.
    EXPECT_EQ(model.Link(u"C:\\Games\\Sixth.exe"), EditResult::Refused);
    // Unlink also ignores letter case; entry 3 held G3 and must read back empty.
    ASSERT_EQ(model.Unlink(u"C:\\GAMES\\G3.exe"), EditResult::Saved);
    EXPECT_EQ(std::u16string(FieldText(ProfileModel(0).Profile().LinkExe[3])), u"");

    // A program that two slots link goes to the lower slot.
    ProfileModel slot2(2), slot4(4);
    ASSERT_EQ(slot4.Link(u"C:\\Games\\G1.exe"), EditResult::Saved);
    ASSERT_EQ(slot2.Link(u"c:\\games\\g1.exe"), EditResult::Saved);
    ASSERT_EQ(slot2.Link(u"C:\\Games\\Only2.exe"), EditResult::Saved);
    // G1 is linked in slots 0, 2 and 4 and is reported once with its slots in ascending order;
    // Only2.exe is linked in one slot and is no clash.
    const std::vector<LinkClash> clashes = FindLinkClashes();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].path, u"C:\\Games\\G1.exe");
    EXPECT_EQ(clashes[0].slots, (std::vector<int>{0, 2, 4}));
}

// Two models on two files share one history. After each of the fourteen edits the bytes of both
// files are recorded, then every step is undone and redone against those records.
TEST_F(ConfigModelTest, UndoAndRedoPutBackTheFilesBytes) {
    const int a = Key(u"A"), f1 = Key(u"F1");
    const std::u16string path1 = ProfileFilePath(u"Profile 1");
    ProfileModel model(0, &history), other(1, &history);
    using State = std::pair<std::string, std::string>;
    std::vector<State> states = {{original, Bytes(path1)}};
    for (const std::function<EditResult()>& edit : std::vector<std::function<EditResult()>>{
             [&] { return model.AssignOtherKey({a}, Key(u"B")); },
             [&] {
                 return model.CopyAssignment(f1, {Key(u"F2"), Key(u"F3")});
             },
             [&] { return other.PaintKeys(0, {a}, 0x0000FF); },
             [&] { return model.AssignProgram({Key(u"F4")}, u"C:\\Tools\\Run.exe"); },
             [&] { return model.AssignDisabled({Key(u"Menu")}); },
             [&] { return model.PaintKeys(0, {a}, 0x123456); },
             [&] { return other.SetEffect(3); },
             [&] { return model.FillKeys(3, 0xABCDEF); },
             [&] { return model.RenameColorSet(4, u"Night"); },
             [&] { return model.CopyColorSet(3, 1); },
             [&] { return model.SetEffect(kEffectOneColour); },
             [&] { return model.SetLightColor(0x00FF00); },
             [&] { return model.Link(u"C:\\Games\\Linked.exe"); },
             [&] { return model.ResetToDefaults(); },
         }) {
        ASSERT_EQ(edit(), EditResult::Saved);
        states.emplace_back(Bytes(path), Bytes(path1));
        // An edit that saved yet left both files as they were would make its undo impossible to
        // tell apart from no undo.
        ASSERT_NE(states.back(), states[states.size() - 2]);
    }
    // Walks the records backwards: after each undo both files must equal the pair recorded before
    // that step, whichever of the two files the step touched.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_EQ(history.Undo(), EditResult::Saved);
        EXPECT_EQ((State{Bytes(path), Bytes(path1)}), states[i - 1]) << "undo to " << i - 1;
    }
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(Bytes(path), original);
    // With nothing left to undo, Undo reports Refused.
    EXPECT_EQ(history.Undo(), EditResult::Refused);
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_EQ(history.Redo(), EditResult::Saved);
        EXPECT_EQ((State{Bytes(path), Bytes(path1)}), states[i]) << "redo to " << i;
    }
    EXPECT_EQ(history.Redo(), EditResult::Refused);

    // A new edit after an undo ends the redo branch; views take up an undo.
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    // Reload takes up the file as the undo left it before the next edit is made on that view.
    model.Reload();
    ASSERT_EQ(model.FillKeys(0, 0), EditResult::Saved);
    EXPECT_FALSE(history.CanRedo());
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    // The new edit's undo goes back to the state the first undo above reached, states[size - 2],
    // and the redo of the last original step is gone.
    EXPECT_EQ(Bytes(path), states[states.size() - 2].first);
}

// An outside lighting change makes the view stale: the next edit and the next undo are both
// refused as Stale without writing, the view takes up the outside effect, and later edits build on
// it.
TEST_F(ConfigModelTest, AnEditOnAStaleViewIsRefusedAndTheFileTakenUp) {
    ProfileModel model(0, &history);
    ASSERT_EQ(model.PaintKeys(0, {0}, 0x111111), EditResult::Saved);

    // The keyboard's lighting key changed the effect behind the window.
    auto current = ZeroRecord<PROFILE_DATA>();
    // The outside save starts from the model's own profile, so the file then differs from the view
    // in the effect alone.
    std::memcpy(current.get(), &model.Profile(), sizeof *current);
    current->Light.Effect = 7;
    LIGHT_INFO light{};
    ASSERT_TRUE(SaveLightingChange(u"Profile 0", *current, LightingPart::Effect, light));
    const std::string outside = Bytes(path);
    EXPECT_FALSE(model.Current());

    EXPECT_EQ(model.PaintKeys(0, {1}, 0x222222), EditResult::Stale);
    EXPECT_EQ(Bytes(path), outside);
    EXPECT_EQ(model.Profile().Light.Effect, 7); // taken up
    // The paint's undo is refused because the file now holds bytes other than those the paint
    // wrote.
    EXPECT_EQ(history.Undo(), EditResult::Stale);
    EXPECT_EQ(Bytes(path), outside);

    // Once taken up, edits build on the outside change.
    ASSERT_EQ(model.PaintKeys(0, {1}, 0x222222), EditResult::Saved);
    EXPECT_EQ(ProfileModel(0).Profile().Light.Effect, 7);
    // Undoing the paint made after taking up the change goes back to the outside bytes, not to
    // those from before the first paint.
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    EXPECT_EQ(Bytes(path), outside);
    // The undo changed the file behind the view, so the view is reloaded before the rename below.
    model.Reload();

    // Another program renames the profile: the view follows the slot.
    ASSERT_EQ(RenameSlotProfile(0, u"Work"), RenameResult::Renamed);
    // The first edit after the outside rename is Stale and takes up the new name; the same edit
    // tried again is Saved.
    EXPECT_EQ(model.FillKeys(0, 0), EditResult::Stale);
    EXPECT_EQ(model.Name(), u"Work");
    EXPECT_EQ(model.FillKeys(0, 0), EditResult::Saved);
}

// Another program's write that lands between the last look and the switch
// of an undo: the file keeps that write, and the undo is refused.
class SlipInFiles final : public PassThroughFiles {
public:
    using PassThroughFiles::PassThroughFiles;
    // Bytes put into the file after the compare and before the replacement, on the next call
    // alone; empty means no slip-in.
    std::string theirs; // written just before the next switch, once

    // Compares the file with expected first, unless forced, and returns Changed without writing on
    // a mismatch. Then it writes theirs, if set, before writing bytes, and hands back in replaced
    // the content it overwrote whenever that was not the expected content.
    ReplaceOutcome ReplaceChecked(std::u16string_view path, std::string_view expected,
                                  std::string_view bytes, bool force,
                                  std::string& replaced) override {
        replaced.clear();
        std::string now;
        m_inner.ReadAll(path, now);
        if (!force && now != expected)
            return ReplaceOutcome::Changed;
        if (!theirs.empty()) {
            // std::exchange empties theirs, so the slip-in happens on one call only.
            now = std::exchange(theirs, {});
            m_inner.ReplaceContent(path, now);
        }
        if (!m_inner.ReplaceContent(path, bytes))
            return ReplaceOutcome::Failed;
        // replaced stays empty when the content overwritten was the expected one; otherwise the
        // caller learns what it wrote over.
        if (now != expected)
            replaced = now;
        return ReplaceOutcome::Done;
    }
};

// The racing files stand in for the platform's files during the one undo alone; the test expects
// that undo to report Stale, to leave the slipped-in bytes in the file and to stay undoable.
TEST_F(ConfigModelTest, AWriteThatSlipsInAtTheSwitchOfAnUndoIsKept) {
    ProfileModel model(0, &history);
    ASSERT_EQ(model.FillKeys(0, 0x0A0B0C), EditResult::Saved);
    const std::string painted = Bytes(path);
    SlipInFiles racing(files());
    Platform platform = CurrentPlatform();
    platform.files = &racing;
    InstallPlatform(platform);
    // Differs from the painted bytes the undo expects, so the replacement reports them back in
    // replaced.
    racing.theirs = painted + "theirs";
    const EditResult result = history.Undo();
    // The host files are put back before any check, so a failing check does not leave the racing
    // files installed.
    platform.files = host.files.get();
    InstallPlatform(platform);
    EXPECT_EQ(result, EditResult::Stale);
    EXPECT_EQ(Bytes(path), painted + "theirs");
    EXPECT_TRUE(history.CanUndo());
}

// A long session of paint clicks: each step changes a few bytes of a file
// of hundreds of KB. The history keeps the newest steps within its bound,
// about one copy of the file per step, and every step it kept undoes to the
// file's exact bytes.
TEST_F(ConfigModelTest, AThousandEditsStayWithinTheHistorysBound) {
    constexpr int kEdits = 1000;
    // A key's colour in one structure value, and the value's sum at its end.
    const std::size_t value = original.size() / 2;
    auto edit = [&](std::string& bytes, int n) {
        bytes[value + static_cast<std::size_t>(n) * 37 % 1800] ^= 0x5A;
        bytes[value + 1800 + static_cast<std::size_t>(n % 8)] += 1;
    };
    // The exact bytes after edits 1 to n, replayed from original, to compare with what the undos
    // leave.
    auto version = [&](int n) {
        std::string bytes = original;
        for (int i = 1; i <= n; ++i)
            edit(bytes, i);
        return bytes;
    };
    std::string before = original, after;
    for (int n = 1; n <= kEdits; ++n) {
        after = before;
        edit(after, n);
        // Steps are recorded straight into the history with their before and after bytes; the file
        // itself is not written in the loop.
        history.Record({{path, before, after, false}});
        // Checked after every step, so the bound must hold throughout, not only once old steps are
        // dropped at the end.
        ASSERT_LE(history.HeldBytes(), EditHistory::kMaxBytes);
        before = std::move(after);
    }
    // The file is written once with the last version, so the undos below start from the bytes the
    // newest step recorded as after.
    ASSERT_TRUE(Files().ReplaceContent(path, before));
    EXPECT_LE(history.Steps(), EditHistory::kMaxSteps);
    // Whole copies before and after would have kept half as many.
    EXPECT_GT(history.Steps(), EditHistory::kMaxBytes / original.size() * 9 / 10);

    int undone = 0;
    while (history.CanUndo()) {
        ASSERT_EQ(history.Undo(), EditResult::Saved) << undone;
        ++undone;
        // Only the first two undos and the last are compared, since version(n) replays n edits on
        // each call.
        if (undone <= 2 || !history.CanUndo()) {
            ASSERT_EQ(Bytes(path), version(kEdits - undone)) << undone;
        }
    }
    // Every step the history kept was undone exactly once.
    EXPECT_EQ(static_cast<std::size_t>(undone), history.Steps());
    EXPECT_EQ(history.Undo(), EditResult::Refused);
    // Past the oldest kept step, the redo gives the version one edit later; e.g. with 700 steps
    // kept the file holds version 300 and the redo gives version 301.
    ASSERT_EQ(history.Redo(), EditResult::Saved);
    EXPECT_EQ(Bytes(path), version(kEdits - undone + 1));
}

// With writes failing, the edit reports Failed, the file and history stay untouched, and the
// model's colour matches a fresh read, so no unsaved change remains in the view.
TEST_F(ConfigModelTest, AFailedWriteLeavesNoHistory) {
    ProfileModel model(0, &history);
    files().failWrites = true;
    EXPECT_EQ(model.FillKeys(0, 0x010203), EditResult::Failed);
    files().failWrites = false;
    EXPECT_EQ(Bytes(path), original);
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(model.PickColor(0, 0), ProfileModel(0).PickColor(0, 0));
}

// Export copies the profile file's bytes as they are. Import is refused, with a reason, for a file
// that is not a profile and for one that does not exist, and an accepted import is undoable.
TEST_F(ConfigModelTest, ImportExportAndDuplicateKeepTheWindowsFilesAsTheyAre) {
    const std::u16string exported = u"C:\\Users\\tester\\Exported.ini";
    const std::u16string notAProfile = u"C:\\Users\\tester\\Notes.ini";
    PutText(notAProfile, u"[Notes]\r\nA=1\r\n");
    ProfileModel model(0, &history), other(1, &history);

    // With the same false argument, a second export onto the existing file is refused and the file
    // keeps slot 1's bytes.
    ASSERT_EQ(other.Export(exported, false), EditResult::Saved);
    EXPECT_EQ(Bytes(exported), Bytes(ProfileFilePath(u"Profile 1")));
    EXPECT_EQ(model.Export(exported, false), EditResult::Refused);
    EXPECT_EQ(Bytes(exported), Bytes(ProfileFilePath(u"Profile 1")));

    std::string why;
    EXPECT_EQ(model.Import(notAProfile, why), EditResult::Refused);
    // A refusal of an import also fills why with a reason.
    EXPECT_FALSE(why.empty());
    why.clear();
    EXPECT_EQ(model.Import(u"C:\\Users\\tester\\Missing.ini", why), EditResult::Refused);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(Bytes(path), original);
    EXPECT_FALSE(history.CanUndo());

    // The import is expected to copy the file byte for byte, and the model then holds the same
    // profile as slot 1's model.
    ASSERT_EQ(model.Import(exported, why), EditResult::Saved) << why;
    EXPECT_EQ(Bytes(path), Bytes(exported));
    EXPECT_EQ(std::memcmp(&model.Profile(), &other.Profile(), sizeof(PROFILE_DATA)), 0);
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    EXPECT_EQ(Bytes(path), original);

    // Duplicating takes keys, lighting and colours, and leaves the links.
    model.Reload();
    // The link added first lets the check below show that the copy from slot 1 keeps slot 0's
    // links.
    ASSERT_EQ(model.Link(u"C:\\Games\\Mine.exe"), EditResult::Saved);
    ASSERT_EQ(model.CopyProfileFrom(1), EditResult::Saved);
    const ProfileModel copy(0);
    EXPECT_EQ(
        std::memcmp(copy.Profile().Buttons, other.Profile().Buttons, sizeof copy.Profile().Buttons),
        0);
    EXPECT_EQ(std::memcmp(&copy.Profile().Light, &other.Profile().Light, sizeof(LIGHT_INFO)), 0);
    EXPECT_EQ(
        std::memcmp(copy.Profile().Colors, other.Profile().Colors, sizeof copy.Profile().Colors),
        0);
    EXPECT_EQ(std::u16string(FieldText(copy.Profile().LinkExe[0])), u"C:\\Games\\Mine.exe");
    // Copying a slot's profile onto the same slot is refused.
    EXPECT_EQ(model.CopyProfileFrom(0), EditResult::Refused);
}

// The rename here is undone and redone with the edits around it. An outside rename made after its
// redo makes its undo Stale.
TEST_F(ConfigModelTest, RenamingIsUndoneBackToTheSameFiles) {
    const std::u16string config = SettingsFilePath();
    // The slot has its list entry, as once any program named its profile.
    ASSERT_EQ(RenameSlotProfile(0, u"Profile 0"), RenameResult::Renamed);
    // The rename above gave the slot its list entry, so original is taken again after it.
    original = Bytes(path);
    ProfileModel model(0, &history);
    ASSERT_EQ(model.PaintKeys(0, {0}, 0x010101), EditResult::Saved);
    const std::string list = Bytes(config);
    std::string why;
    // Each bad name is refused with a reason. CON is a reserved device name on Windows, and the
    // two that follow another slot's naming are refused in either letter case.
    for (const char16_t* bad : {u"", u"a:b", u"Profile 1", u"PROFILE 2", u"CON"}) {
        EXPECT_EQ(model.Rename(bad, why), EditResult::Refused) << ToUtf8(bad);
        EXPECT_FALSE(why.empty()) << ToUtf8(bad);
    }
    ASSERT_EQ(model.Rename(u"Work", why), EditResult::Saved) << why;
    EXPECT_EQ(model.Name(), u"Work");
    EXPECT_EQ(ReadSlotProfile(0).name, u"Work");
    // A fresh model on slot 0 reads the renamed file and finds the colour painted before the
    // rename.
    EXPECT_EQ(ProfileModel(0).PickColor(0, 0), 0x010101u);
    ASSERT_EQ(model.PaintKeys(0, {1}, 0x020202), EditResult::Saved);

    // Undo runs back through the rename to the file's first bytes.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(history.Undo(), EditResult::Saved) << i;
    // Three undos take back the second paint, the rename and the first paint. Bytes gives
    // "<missing>" for a file that is absent, so the file named Work is expected to be gone and
    // config.ini to hold the list it held before.
    EXPECT_EQ(Bytes(path), original);
    EXPECT_EQ(Bytes(ProfileFilePath(u"Work")), "<missing>");
    EXPECT_EQ(Bytes(config), list);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(history.Redo(), EditResult::Saved) << i;
    EXPECT_EQ(ReadSlotProfile(0).name, u"Work");

    // Another program renamed it since: the undo of the rename is refused.
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    ASSERT_EQ(RenameSlotProfile(0, u"Play"), RenameResult::Renamed);
    EXPECT_EQ(history.Undo(), EditResult::Stale);
    EXPECT_EQ(ReadSlotProfile(0).name, u"Play");
}

// Every file of the data folder with its bytes; a missing file is absent.
using Snapshot = std::map<std::string, std::string>;

// The names of the files that two snapshots do not hold alike.
std::string Differing(const Snapshot& a, const Snapshot& b) {
    // Names whose bytes differ or that b lacks; the path is cut after its last '/', and with no
    // '/' the whole path stays, since npos + 1 wraps to 0.
    std::string names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes)
            names += name.substr(name.rfind('/') + 1) + "; ";
    // Names that a lacks are marked missing; called as Differing(now, before), they are files that
    // were there before and are gone now.
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            names += name.substr(name.rfind('/') + 1) + " (missing); ";
    return names;
}

// An edit that added a file, a list entry or a value: its undo removes
// them again, and its redo brings back the very same bytes.
TEST_F(ConfigModelTest, UndoingAnEditRemovesWhatItAdded) {
    // The exported file lies outside the data folder, so the snapshots do not include it.
    const std::u16string exported = u"C:\\Users\\tester\\Exported.ini";
    ASSERT_EQ(ProfileModel(1).Export(exported, false), EditResult::Saved);
    auto snapshot = [&] {
        Snapshot all;
        // HostPath maps the platform's data folder to a real folder so std::filesystem can walk
        // it.
        const std::filesystem::path root = host.files->HostPath(kDataDir);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    };
    struct Case {
        const char* what;
        std::function<EditResult()> edit;
    };
    std::string why;
    const std::vector<Case> cases = {
        // Slot 0 has a file but no list entry in config.ini.
        {"a rename that gives the slot its list entry",
         [&] { return ProfileModel(0, &history).Rename(u"Work", why); }},
        // Slot 3 has neither: the rename also writes the name into a new file.
        {"a rename of a profile without a file",
         [&] { return ProfileModel(3, &history).Rename(u"Spare", why); }},
        {"a paint that makes the profile's file",
         [&] { return ProfileModel(3, &history).PaintKeys(0, {0}, 0x0000FF); }},
        {"an import that makes the profile's file",
         [&] { return ProfileModel(4, &history).Import(exported, why); }},
        {"a setting missing from config.ini",
         [&] { return WriteSetting(Setting::SyncMode, 1, &history); }},
    };
    // Removes SyncMode from config.ini so the last case writes a value that was missing; a result
    // of 0 would mean nothing was removed.
    ASSERT_NE(CIniFile(SettingsFilePath()).RemoveKey(u"Setting", u"SyncMode"), 0);
    for (const Case& c : cases) {
        // Each case is edited, undone, redone and undone again; every undo must give back the
        // folder as before and the redo the very same bytes as after.
        const Snapshot before = snapshot();
        ASSERT_EQ(c.edit(), EditResult::Saved) << c.what << ": " << why;
        const Snapshot after = snapshot();
        // An edit that saved but changed no file would pass the undo checks without testing
        // anything.
        ASSERT_NE(after, before) << c.what;
        ASSERT_EQ(history.Undo(), EditResult::Saved) << c.what;
        EXPECT_EQ(Differing(snapshot(), before), "") << c.what;
        ASSERT_EQ(history.Redo(), EditResult::Saved) << c.what;
        EXPECT_EQ(Differing(snapshot(), after), "") << c.what;
        ASSERT_EQ(history.Undo(), EditResult::Saved) << c.what;
        EXPECT_EQ(Differing(snapshot(), before), "") << c.what;
        // The last undo left the folder as before, and clearing the history keeps the next case's
        // undos from reaching into this one.
        history.Clear();
    }

    // A file the edit made, changed by another program since, stays; so
    // does one that another program made before a redo.
    const std::u16string path3 = ProfileFilePath(u"Profile 3");
    // Slot 3 has no file at first, so the paint creates it and its undo would delete it.
    ProfileModel model(3, &history);
    ASSERT_EQ(model.PaintKeys(0, {0}, 0x00FF00), EditResult::Saved);
    const std::string painted = Bytes(path3);
    ASSERT_TRUE(EditSlotProfile(3, [](PROFILE_DATA& p) { p.Light.Effect = 4; }).saved);
    const std::string theirs = Bytes(path3);
    // The file holds another program's change, so the undo is Stale and the file keeps that
    // change.
    EXPECT_EQ(history.Undo(), EditResult::Stale);
    EXPECT_EQ(Bytes(path3), theirs);
    // Putting back the bytes the paint wrote lets the undo go ahead and delete the file.
    Put(path3, painted);
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    EXPECT_EQ(Bytes(path3), "<missing>");
    // Another program creates the file before the redo, so the redo is Stale and leaves that file
    // as it is.
    ASSERT_TRUE(EditSlotProfile(3, [](PROFILE_DATA& p) { p.Light.Effect = 6; }).saved);
    const std::string made = Bytes(path3);
    EXPECT_EQ(history.Redo(), EditResult::Stale);
    EXPECT_EQ(Bytes(path3), made);
}

// For each setting, its maximum and then 0 are written; either may already be stored, so Unchanged
// is allowed there. A further 0 must be Unchanged, and max + 1 and -1 Refused.
TEST_F(ConfigModelTest, SettingsAreWrittenOneValueAtATime) {
    for (Setting setting :
         {Setting::PollingRate, Setting::KeyMode, Setting::OsdColor, Setting::OsdOnSlotChange,
          Setting::OsdOnEffectChange, Setting::SyncMode}) {
        const int max = SettingMax(setting);
        for (int value : {max, 0}) {
            const EditResult result = WriteSetting(setting, value, &history);
            EXPECT_TRUE(result == EditResult::Saved || result == EditResult::Unchanged);
            EXPECT_EQ(ReadSetting(setting), value);
        }
        EXPECT_EQ(WriteSetting(setting, 0, &history), EditResult::Unchanged);
        EXPECT_EQ(WriteSetting(setting, max + 1, &history), EditResult::Refused);
        EXPECT_EQ(WriteSetting(setting, -1, &history), EditResult::Refused);
    }
}

// Two setting writes are undone back to config.ini's exact bytes. The service writing another
// value in between does not block the undo, while another program writing the same value back
// does.
TEST_F(ConfigModelTest, UndoingASettingKeepsTheServicesWritesAndRefusesOverOthers) {
    const std::u16string config = SettingsFilePath();
    const std::string before = Bytes(config);
    const int rate = ReadSetting(Setting::PollingRate);
    // (rate + 1) % 4 gives another value, e.g. a rate of 3 becomes 0; 1 - x below switches between
    // 0 and 1.
    ASSERT_EQ(WriteSetting(Setting::PollingRate, (rate + 1) % 4, &history), EditResult::Saved);
    ASSERT_EQ(WriteSetting(Setting::SyncMode, 1 - ReadSetting(Setting::SyncMode), &history),
              EditResult::Saved);
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    EXPECT_EQ(Bytes(config), before);

    // The service switching slots in between does not make the undo stale,
    // and keeps its slot.
    ASSERT_EQ(history.Redo(), EditResult::Saved);
    ASSERT_TRUE(CIniFile(config).WriteInt(u"Setting", u"Profile", 3));
    ASSERT_EQ(history.Undo(), EditResult::Saved);
    EXPECT_EQ(ReadSetting(Setting::PollingRate), rate);
    // The undo rewrote the polling rate only, so the slot the service wrote stays 3.
    EXPECT_EQ(CIniFile(config).ReadInt(u"Setting", u"Profile", -1), 3);

    // Another program setting the same value since: the undo is refused.
    const int mode = ReadSetting(Setting::KeyMode);
    ASSERT_EQ(WriteSetting(Setting::KeyMode, 1 - mode, &history), EditResult::Saved);
    ASSERT_TRUE(CIniFile(config).WriteInt(u"Setting", u"KeyMode", mode));
    // The value is already back as the undo would set it, yet the undo is Stale, writes nothing
    // and stays on the history.
    EXPECT_EQ(history.Undo(), EditResult::Stale);
    EXPECT_EQ(ReadSetting(Setting::KeyMode), mode);
    EXPECT_TRUE(history.CanUndo());
}

} // namespace
} // namespace orv::testing

namespace orv::testing {
namespace {

// Keeps every notice it is told, in order, so a test can count and read them.
struct Recorder final : ChangeListener {
    void OnChanged(const ChangeNotice& notice) override { told.push_back(notice); }
    std::vector<ChangeNotice> told;
};

// Each edit on slot 0 must give exactly one notice with the right parts and keys; a repeat, a
// refused edit and a reload of a current view must give none. The test then covers another slot,
// outside changes and settings.
TEST_F(ConfigModelTest, EditsTellTheirListenersWhatTheyChanged) {
    ChangeNotices notices;
    Recorder recorder;
    notices.Listen(&recorder);
    const int a = Key(u"A"), b = Key(u"B"), f1 = Key(u"F1");
    struct Case {
        const char* what;
        std::function<EditResult(ProfileModel&)> edit;
        unsigned parts;
        std::vector<int> keys; // empty: all of them
        int set;
    };
    // kAllSets stands where the edit touches every set or no set; colourSet is compared only for
    // edits that change colours.
    const int all = ChangeNotice::kAllSets;
    const std::vector<Case> cases = {
        {"assign",
         [&](ProfileModel& m) {
             return m.AssignDisabled({a, b});
         },
         kChangedKeys,
         {a, b},
         all},
        {"copy",
         [&](ProfileModel& m) { return m.CopyAssignment(f1, {b}); },
         kChangedKeys,
         {b},
         all},
        {"paint",
         [&](ProfileModel& m) { return m.PaintKeys(2, {a}, 0x123456); },
         kChangedColours,
         {a},
         2},
        {"fill", [&](ProfileModel& m) { return m.FillKeys(3, 0x654321); }, kChangedColours, {}, 3},
        {"copy set", [&](ProfileModel& m) { return m.CopyColorSet(3, 4); }, kChangedColours, {}, 4},
        {"effect", [&](ProfileModel& m) { return m.SetEffect(7); }, kChangedLighting, {}, all},
        {"link", [&](ProfileModel& m) { return m.Link(u"/usr/bin/game"); }, kChangedLinks, {}, all},
        {"reset",
         [&](ProfileModel& m) { return m.ResetToDefaults(); },
         kChangedKeys | kChangedLighting | kChangedColours | kChangedLinks,
         {},
         all},
        {"rename",
         [&](ProfileModel& m) {
             std::string why;
             return m.Rename(u"Raid", why);
         },
         kChangedName,
         {},
         all},
    };
    ProfileModel model(0, &history, &notices);
    for (const Case& c : cases) {
        recorder.told.clear();
        ASSERT_EQ(c.edit(model), EditResult::Saved) << c.what;
        ASSERT_EQ(recorder.told.size(), 1u) << c.what;
        const ChangeNotice& told = recorder.told.front();
        EXPECT_EQ(told.slot, 0) << c.what;
        EXPECT_EQ(told.parts, c.parts) << c.what;
        EXPECT_EQ(told.keys, c.keys) << c.what;
        if ((c.parts & kChangedColours) != 0) {
            EXPECT_EQ(told.colourSet, c.set) << c.what;
        }

        // The same edit again changes no byte, and a bad one none: nobody is told.
        recorder.told.clear();
        // The result of the repeat is not checked: whether Unchanged or Saved with no byte
        // changed, no notice may follow.
        c.edit(model);
        EXPECT_EQ(model.AssignDisabled({-1}), EditResult::Refused);
        // The file matches the view here, so the reload has nothing to tell.
        model.Reload();
        EXPECT_TRUE(recorder.told.empty()) << c.what;
    }

    // Another slot's model tells of its own slot.
    recorder.told.clear();
    ProfileModel other(1, &history, &notices);
    // Copying the profile tells of keys, lighting and colours, not of links, since the copy leaves
    // the links as they were.
    ASSERT_EQ(other.CopyProfileFrom(0), EditResult::Saved);
    ASSERT_EQ(recorder.told.size(), 1u);
    EXPECT_EQ(recorder.told[0].slot, 1);
    EXPECT_EQ(recorder.told[0].parts, kChangedKeys | kChangedLighting | kChangedColours);

    // A file changed behind the model: the stale edit or a reload takes it up
    // and tells of the whole profile, not knowing what changed.
    for (bool reload : {false, true}) {
        // A temporary model writes effect 9 and then 8, so the file changes on each pass behind
        // the long-lived model.
        ASSERT_EQ(ProfileModel(0).SetEffect(reload ? 8 : 9), EditResult::Saved);
        recorder.told.clear();
        if (reload)
            model.Reload();
        else
            EXPECT_EQ(model.PaintKeys(0, {a}, 0x1), EditResult::Stale);
        ASSERT_EQ(recorder.told.size(), 1u) << reload;
        // kChangedProfile with an empty key list: the whole profile, as the model cannot know what
        // the other writer changed.
        EXPECT_EQ(recorder.told[0].parts, kChangedProfile) << reload;
        EXPECT_TRUE(recorder.told[0].keys.empty()) << reload;
    }

    // A setting saved tells of the settings; a listener that stopped hears nothing.
    recorder.told.clear();
    const int sync = ReadSetting(Setting::SyncMode);
    ASSERT_EQ(WriteSetting(Setting::SyncMode, 1 - sync, &history, &notices), EditResult::Saved);
    ASSERT_EQ(recorder.told.size(), 1u);
    // A setting belongs to no slot, so the notice carries kNoSlot.
    EXPECT_EQ(recorder.told[0].slot, ChangeNotice::kNoSlot);
    EXPECT_EQ(recorder.told[0].parts, kChangedSettings);
    // After Forget, neither the setting write nor the profile edit reaches the recorder, so its
    // count stays at 1.
    notices.Forget(&recorder);
    ASSERT_EQ(WriteSetting(Setting::SyncMode, sync, &history, &notices), EditResult::Saved);
    ASSERT_EQ(model.SetEffect(3), EditResult::Saved);
    EXPECT_EQ(recorder.told.size(), 1u);
}

TEST(ChangeNoticeTest, MergedNoticesCoverWhatEitherChanged) {
    const int all = ChangeNotice::kAllSets, none = ChangeNotice::kNoSlot;
    struct Case {
        const char* what;
        ChangeNotice first, later, merged;
    };
    // Empty merges change nothing. Keys gather into one list, and an empty list stands for every
    // key. Two colour sets become every set, the set comes from the notice with colours, and two
    // slots become kNoSlot.
    const std::vector<Case> cases = {
        {"into nothing", {}, {2, kChangedKeys, {4}, all}, {2, kChangedKeys, {4}, all}},
        {"nothing into", {2, kChangedKeys, {4}, all}, {}, {2, kChangedKeys, {4}, all}},
        {"keys gather",
         {2, kChangedKeys, {4, 5}, all},
         {2, kChangedKeys, {5, 6}, all},
         {2, kChangedKeys, {4, 5, 6}, all}},
        {"every key stays every key",
         {2, kChangedKeys, {}, all},
         {2, kChangedKeys, {6}, all},
         {2, kChangedKeys, {}, all}},
        {"a key after every key",
         {2, kChangedColours, {3}, 1},
         {2, kChangedColours, {}, 1},
         {2, kChangedColours, {}, 1}},
        {"two sets are every set",
         {2, kChangedColours, {3}, 1},
         {2, kChangedColours, {3}, 2},
         {2, kChangedColours, {3}, all}},
        {"the set of the colours only",
         {2, kChangedLighting, {}, all},
         {2, kChangedColours, {3}, 4},
         {2, kChangedLighting | kChangedColours, {3}, 4}},
        {"two slots are none",
         {2, kChangedName, {}, all},
         {3, kChangedName, {}, all},
         {none, kChangedName, {}, all}},
    };
    for (const Case& c : cases) {
        // Merge changes the notice it is called on, so the first notice is copied before the later
        // one is merged into it.
        ChangeNotice merged = c.first;
        merged.Merge(c.later);
        EXPECT_EQ(merged.slot, c.merged.slot) << c.what;
        EXPECT_EQ(merged.parts, c.merged.parts) << c.what;
        EXPECT_EQ(merged.keys, c.merged.keys) << c.what;
        EXPECT_EQ(merged.colourSet, c.merged.colourSet) << c.what;
    }
}

} // namespace
} // namespace orv::testing
