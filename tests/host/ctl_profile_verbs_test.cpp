// orvctl's profile verbs on a data folder laid out as a service start leaves
// it: each edit read back through the storage code, what the running service
// is asked to do, export and import, and wrong words that change no file.
#include "profile_verbs.h"

#include "editing/profile_model.h"
#include "device/key_names.h"
#include "device/key_tables.h"
#include "storage/ini_file.h"
#include "storage/profile_file.h"
#include "storage/profile_list.h"
#include "storage/settings.h"

#include "storage_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace orv {
namespace {

using testing::kDataDir;
using testing::ZeroRecord;

// Stands in for the running service and counts what orvctl asks of it. Tests assign a fresh
// FakeService before each run, so the counts start at zero.
class FakeService : public ctl::IServiceHooks {
public:
    // -1 means no service runs.
    int CurrentSlot() override { return current; }
    // Each reload is counted; `answers` decides whether the service seems to have done it.
    bool Reload() override {
        ++reloads;
        return answers;
    }
    bool UploadCurrent() override {
        // Records the slot that was current at the time of the call, so a test can tell which slot
        // went to the keyboard.
        uploads.push_back(current);
        return answers;
    }

    int current = -1;
    bool answers = true;
    int reloads = 0;
    std::vector<int> uploads; // the slot current at each upload
};

// The system's own look at the user's files, below the host's folder of
// drives; a write the fault injection refuses is refused as a read-only
// folder refuses it.
class HostNativeFiles : public ctl::INativeFiles {
public:
    // Wraps the POSIX native files, with core paths mapped to host paths through HostPath. The
    // lambda holds `files` by reference, so the HostFileSystem must outlive this object. Only
    // WriteWhole and WriteRefusal look at failWrites, so reads still work while writes are
    // refused.
    explicit HostNativeFiles(host::HostFileSystem& files)
        : m_files(files),
          m_real(ctl::MakePosixNativeFiles(
              [&files](std::u16string_view p) { return files.HostPath(p); }, true)) {}
    std::u16string Shown(std::u16string_view path) override { return m_real->Shown(path); }
    ctl::EntryKind Kind(std::u16string_view path, bool follow, std::uint32_t& error) override {
        return m_real->Kind(path, follow, error);
    }
    bool RealPath(std::u16string_view path, std::u16string& real, std::uint32_t& error) override {
        return m_real->RealPath(path, real, error);
    }
    ReadResult ReadRegular(std::u16string_view path, std::size_t most, std::string& bytes,
                           std::uint32_t& error) override {
        return m_real->ReadRegular(path, most, bytes, error);
    }
    std::uint32_t WriteWhole(std::u16string_view path, std::string_view bytes,
                             bool replace) override {
        // EACCES is what makes the error read "Permission denied", as the read-only test checks.
        return m_files.failWrites ? EACCES : m_real->WriteWhole(path, bytes, replace);
    }
    std::string NameFault(std::u16string_view folder, std::u16string_view name) override {
        return m_real->NameFault(folder, name);
    }
    std::string LaunchFault(std::u16string_view path) override { return m_real->LaunchFault(path); }
    std::uint32_t WriteRefusal(std::u16string_view folder) override {
        return m_files.failWrites ? EACCES : m_real->WriteRefusal(folder);
    }

private:
    host::HostFileSystem& m_files;
    std::unique_ptr<ctl::INativeFiles> m_real;
};

// The exit code and all text written to each stream by one verb.
struct Outcome {
    int rc;
    std::string out, err;
};

// Each test starts from a data folder as a service start leaves it.
class ProfileVerbsTest : public testing::StorageTest {
protected:
    // The settings are reset, saved and loaded back, then every slot gets a default profile file
    // named "Profile N".
    ProfileVerbsTest() {
        MakeProfilesFolder();
        auto settings = ZeroRecord<SETTING_INFO>();
        ResetSettings(*settings);
        SaveSettings(*settings);
        LoadSettings(*settings);
        auto profile = ZeroRecord<PROFILE_DATA>();
        for (int slot = 0; slot < kSlotCount; ++slot) {
            ResetProfileDefaults(*profile, true, slot);
            SaveProfileFile(FormatW(u"Profile %d", slot), *profile);
        }
    }

    // Every run uses the shared `service` and `native`, so a test sets the fake's state before
    // calling Run.
    Outcome Run(std::vector<std::string> words) {
        std::ostringstream out, err;
        int rc = ctl::RunProfileVerb(words, service, native, out, err);
        return {rc, out.str(), err.str()};
    }
    // Reads a slot back through the storage code, not through the verb under test.
    std::unique_ptr<PROFILE_DATA> Read(int slot) {
        auto profile = ZeroRecord<PROFILE_DATA>();
        ReadProfileFile(FormatW(u"Profile %d", slot), *profile);
        return profile;
    }
    static std::u16string ProfilePath(int slot) {
        return ProfileFilePath(FormatW(u"Profile %d", slot));
    }
    // Every file below a folder (the data folder unless named), with its bytes.
    std::map<std::string, std::string> Snapshot(std::u16string_view folder = kDataDir) {
        std::map<std::string, std::string> files;
        const std::filesystem::path root = host.files->HostPath(folder);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // Returns text, so a check compares it with "1" for a one-line message.
    static std::string Count(const std::string& text, char c) {
        return std::to_string(std::count(text.begin(), text.end(), c));
    }

    FakeService service;
    // Built from the host files of the StorageTest base, which exist before this member is
    // initialized.
    HostNativeFiles native{*host.files};
};

// Every name folds to a distinct form, so no two names match as one when matched without regard to
// case.
TEST(KeyNames, NameEveryKeyOnceAndLineUpWithTheDefaultKeyCodes) {
    std::set<std::u16string> folded;
    for (const char16_t* name : g_KeyNames)
        folded.insert(FoldedCopy(name));
    EXPECT_EQ(folded.size(), static_cast<std::size_t>(kKeyCount));

    // A name table shifted by one against the key tables would still be 111
    // unique names; the default key code under each name catches it.
    const std::pair<const char16_t*, int> cases[] = {
        {u"Esc", 0x29},        {u"f12", 0x45},       {u"Backquote", 0x35},
        {u"0", 0x27},          {u"Backspace", 0x2A}, {u"NumMinus", 0x56},
        {u"Tab", 0x2B},        {u"NumPlus", 0x57},   {u"a", 0x04},
        {u"Enter", 0x28},      {u"Num6", 0x5E},      {u"LeftShift", 0xE1},
        {u"RIGHTSHIFT", 0xE5}, {u"Up", 0x52},        {u"NumEnter", 0x58},
        {u"LeftCtrl", 0xE0},   {u"Space", 0x2C},     {u"Fn", kKeyCodeIgnored},
        {u"NumDecimal", 0x63}, {u"NonUsHash", 0x32}, {u"NonUsBackslash", 0x64},
        {u"NumComma", 0x85},
    };
    // Lookups of "f12", "a" and "RIGHTSHIFT" show that FindKeyByName ignores case; a trailing
    // blank or an empty name finds nothing.
    for (auto [name, code] : cases) {
        const int key = FindKeyByName(name);
        ASSERT_GE(key, 0) << ToUtf8(name);
        EXPECT_EQ(g_DefaultKeyMatrix[g_KeyPositions[key]], code) << ToUtf8(name);
    }
    EXPECT_EQ(FindKeyByName(u"Esc "), -1);
    EXPECT_EQ(FindKeyByName(u""), -1);
}

TEST(KeysVerb, ListsTheNamesInIndexOrder) {
    std::ostringstream out, err;
    // The keys verb prints one name per line in index order, and any extra word is bad input.
    EXPECT_EQ(ctl::RunKeysVerb({}, out, err), ctl::kExitOk);
    std::istringstream lines(out.str());
    std::string line;
    int index = 0;
    while (std::getline(lines, line))
        EXPECT_EQ(line, ToUtf8(g_KeyNames[index++]));
    EXPECT_EQ(index, kKeyCount);
    EXPECT_EQ(ctl::RunKeysVerb({"extra"}, out, err), ctl::kExitBadInput);
}

TEST_F(ProfileVerbsTest, SetLightingChangesTheGivenFieldsWithRedInTheLowByte) {
    const LIGHT_INFO before = Read(2)->Light;
    // "1A2B3C" is stored as 0x3C2B1A, with red 0x1A in the low byte and blue 0x3C in the high
    // byte. Fields that were not named keep their old values.
    Outcome r = Run({"set-lighting", "2", "--effect", "20", "--level", "1", "--color", "1A2B3C"});
    ASSERT_EQ(r.rc, ctl::kExitOk) << r.err;
    const LIGHT_INFO after = Read(2)->Light;
    EXPECT_EQ(after.Effect, 20);
    EXPECT_EQ(after.EffectOption, before.EffectOption);
    EXPECT_EQ(after.EffectLevel, 1);
    EXPECT_EQ(after.Color, 0x3C2B1Au);
    EXPECT_EQ(std::memcmp(after.Reserved2, before.Reserved2, sizeof before.Reserved2), 0);
    // The file is written with a UTF-16 little-endian byte-order mark.
    EXPECT_EQ(Bytes(ProfilePath(2)).substr(0, 2), "\xFF\xFE");

    // A second run that names only --option leaves the stored colour as it was.
    ASSERT_EQ(Run({"set-lighting", "2", "--option", "2"}).rc, ctl::kExitOk);
    EXPECT_EQ(Read(2)->Light.EffectOption, 2);
    EXPECT_EQ(Read(2)->Light.Color, 0x3C2B1Au);
}

// orvctl and the configuration program take the same lighting values.
TEST_F(ProfileVerbsTest, SetLightingAndTheEditorShareTheLightingLimits) {
    // Each option with its allowed range and the editor's matching setter.
    struct Case {
        const char* option;
        LightingRange range;
        EditResult (ProfileModel::*set)(int);
    };
    for (const Case& c : {Case{"--effect", {0, 20}, &ProfileModel::SetEffect},
                          Case{"--option", {0, 2}, &ProfileModel::SetEffectOption},
                          Case{"--level", {1, 5}, &ProfileModel::SetEffectLevel}}) {
        // The values tried are lo-1, lo, hi and hi+1; for --effect that is -1, 0, 20 and 21, and
        // only 0 and 20 are accepted by both orvctl and ProfileModel.
        for (int value : {c.range.lo - 1, c.range.lo, c.range.hi, c.range.hi + 1}) {
            const bool valid = value >= c.range.lo && value <= c.range.hi;
            EXPECT_EQ(Run({"set-lighting", "2", c.option, std::to_string(value)}).rc,
                      valid ? ctl::kExitOk : ctl::kExitBadInput)
                << c.option << ' ' << value;
            ProfileModel model(2);
            EXPECT_EQ((model.*c.set)(value) != EditResult::Refused, valid)
                << c.option << ' ' << value;
        }
    }
}

TEST_F(ProfileVerbsTest, SetKeyColorChangesOneKeyOrEveryKeyOfOneSet) {
    auto before = Read(3);
    // "#FF8000" lands as 0x0080FF, on Space in set 4 only; sets 0 to 3 are compared whole with
    // memcmp.
    ASSERT_EQ(Run({"set-key-color", "3", "space", "#FF8000", "--set", "4"}).rc, ctl::kExitOk);
    auto after = Read(3);
    const int space = FindKeyByName(u"Space");
    for (int key = 0; key < kKeyCount; ++key)
        EXPECT_EQ(after->Colors[4].KeyColor[key],
                  key == space ? 0x0080FFu : before->Colors[4].KeyColor[key]);
    EXPECT_EQ(std::memcmp(after->Colors, before->Colors, 4 * sizeof(LIGHT_DATA)), 0);

    // Without --set, --all writes set 0: "0000ff" becomes 0xFF0000 on every key, and set 4's Space
    // is left alone.
    ASSERT_EQ(Run({"set-key-color", "3", "--all", "0000ff"}).rc, ctl::kExitOk);
    after = Read(3);
    for (std::uint32_t color : after->Colors[0].KeyColor)
        EXPECT_EQ(color, 0xFF0000u);
    EXPECT_EQ(after->Colors[4].KeyColor[space], 0x0080FFu);
}

TEST_F(ProfileVerbsTest, AssignSetsKindFunctionAndPath) {
    const int f1 = FindKeyByName(u"F1");
    // "launch" stores a function assignment with code 223 and the path, non-ASCII characters
    // included. Key names match in any case ("f1" and "F1").
    ASSERT_EQ(Run({"assign", "1", "f1", "launch", "C:\\Games\\Très\\run.exe"}).rc, ctl::kExitOk);
    BUTTON_INFO key = Read(1)->Buttons[f1];
    EXPECT_EQ(key.AssignKind, kAssignFunction);
    EXPECT_EQ(key.FunctionCode, 223);
    EXPECT_EQ(std::u16string(FieldText(key.LaunchPath)), u"C:\\Games\\Très\\run.exe");

    ASSERT_EQ(Run({"assign", "1", "F1", "function", "263"}).rc, ctl::kExitOk);
    key = Read(1)->Buttons[f1];
    EXPECT_EQ(key.AssignKind, kAssignFunction);
    EXPECT_EQ(key.FunctionCode, 263);

    ASSERT_EQ(Run({"assign", "1", "F1", "disable"}).rc, ctl::kExitOk);
    key = Read(1)->Buttons[f1];
    EXPECT_EQ(key.AssignKind, kAssignDisabled);
    EXPECT_EQ(key.FunctionCode, 0);

    // "default" goes back to the built-in assignment and clears the launch path.
    ASSERT_EQ(Run({"assign", "1", "F1", "default"}).rc, ctl::kExitOk);
    key = Read(1)->Buttons[f1];
    EXPECT_EQ(key.AssignKind, kAssignBuiltIn);
    EXPECT_EQ(key.LaunchPath[0], 0);
}

TEST_F(ProfileVerbsTest, ShowNamesKeysAndColoursAsTheyAreTyped) {
    ASSERT_EQ(Run({"assign", "4", "Num5", "function", "401"}).rc, ctl::kExitOk);
    ASSERT_EQ(Run({"set-key-color", "4", "Esc", "123456", "--set", "1"}).rc, ctl::kExitOk);
    ASSERT_EQ(Run({"link", "4", "C:\\Games\\game.exe"}).rc, ctl::kExitOk);
    // Colours are shown as they were typed (RRGGBB), not in their stored byte order. The lighting
    // line is slot 4's default.
    Outcome r = Run({"show", "4"});
    ASSERT_EQ(r.rc, ctl::kExitOk) << r.err;
    EXPECT_NE(r.out.find("slot 4: Profile 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lighting: effect 6 option 1 level 5 color FFFF00\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("color set 1 \"NEW\": Esc=123456 F1=000000"), std::string::npos);
    EXPECT_NE(r.out.find("key Num5: function 401\n"), std::string::npos);
    EXPECT_NE(r.out.find("link 0: C:\\Games\\game.exe\n"), std::string::npos);
}

TEST_F(ProfileVerbsTest, LinkFillsTheFirstFreeEntryAndUnlinkClearsIt) {
    // Trace: a.exe takes entry 0 and b.exe entry 1. "c:\A.exe" matches entry 0 without regard to
    // case, so it is kept once. Unlinking "C:\A.EXE" frees entry 0, and c.exe takes that first
    // free entry.
    ASSERT_EQ(Run({"link", "0", "C:\\a.exe"}).rc, ctl::kExitOk);
    ASSERT_EQ(Run({"link", "0", "C:\\b.exe"}).rc, ctl::kExitOk);
    ASSERT_EQ(Run({"link", "0", "c:\\A.exe"}).rc, ctl::kExitOk); // already linked: kept once
    ASSERT_EQ(Run({"unlink", "0", "C:\\A.EXE"}).rc, ctl::kExitOk);
    ASSERT_EQ(Run({"link", "0", "C:\\c.exe"}).rc, ctl::kExitOk);
    LINK_EXE_TABLE links;
    LoadLinkTable(u"Profile 0", {}, links);
    EXPECT_EQ(std::u16string(FieldText(links[0])), u"C:\\c.exe");
    EXPECT_EQ(std::u16string(FieldText(links[1])), u"C:\\b.exe");
    EXPECT_EQ(links[2][0], 0);
    // d, e and f fill entries 2 to 4, so a sixth program is refused.
    for (const char* exe : {"C:\\d.exe", "C:\\e.exe", "C:\\f.exe"})
        ASSERT_EQ(Run({"link", "0", exe}).rc, ctl::kExitOk);
    Outcome full = Run({"link", "0", "C:\\g.exe"});
    EXPECT_EQ(full.rc, ctl::kExitBadInput);
    EXPECT_NE(full.err.find("5 programs already"), std::string::npos) << full.err;
}

TEST_F(ProfileVerbsTest, RenameMovesTheFileAndNamesItInTheList) {
    ASSERT_EQ(Run({"set-lighting", "5", "--effect", "9"}).rc, ctl::kExitOk);
    // The file moves to the new name; the list entry and CurrentProfileName follow it, and the
    // content (effect 9) stays.
    Outcome r = Run({"rename", "5", "Ночь"});
    ASSERT_EQ(r.rc, ctl::kExitOk) << r.err;
    EXPECT_FALSE(files().Exists(ProfilePath(5)));
    PROFILE_LIST_ITEM item;
    ReadListItem(ReadSlotMapping(5), item);
    EXPECT_EQ(std::u16string(FieldText(item.ProfileName)), u"Ночь");
    const std::u16string path = ProfileFilePath(u"Ночь");
    EXPECT_EQ(CIniFile(path).ReadString(kProfileGroup, u"CurrentProfileName", u""), u"Ночь");
    auto profile = ZeroRecord<PROFILE_DATA>();
    ReadProfileFile(u"Ночь", *profile);
    EXPECT_EQ(profile->Light.Effect, 9);

    // A change of case alone keeps the file and renames the record.
    ASSERT_EQ(Run({"rename", "5", "НОЧЬ"}).rc, ctl::kExitOk);
    ReadListItem(ReadSlotMapping(5), item);
    EXPECT_EQ(std::u16string(FieldText(item.ProfileName)), u"НОЧЬ");
    ReadProfileFile(u"НОЧЬ", *profile);
    EXPECT_EQ(profile->Light.Effect, 9);
}

TEST_F(ProfileVerbsTest, ExportAndImportKeepTheFileByteForByte) {
    files().MakeDirectory(u"C:\\out");
    ASSERT_EQ(Run({"assign", "2", "Q", "function", "1000"}).rc, ctl::kExitOk);
    // Export copies the slot's file byte for byte, and import puts the same bytes back.
    const std::string original = Bytes(ProfilePath(2));
    ASSERT_EQ(Run({"export", "2", "C:\\out\\p2.ini"}).rc, ctl::kExitOk);
    EXPECT_EQ(Bytes(u"C:\\out\\p2.ini"), original);

    ASSERT_EQ(Run({"set-lighting", "2", "--effect", "0"}).rc, ctl::kExitOk);
    ASSERT_NE(Bytes(ProfilePath(2)), original);
    ASSERT_EQ(Run({"import", "2", "C:\\out\\p2.ini"}).rc, ctl::kExitOk);
    EXPECT_EQ(Bytes(ProfilePath(2)), original);

    // Into another slot, an 8-bit file as another machine may have written it.
    std::string ansi = "[GROUP]\r\nCurrentProfileName=Other\r\n";
    auto profile = ZeroRecord<PROFILE_DATA>();
    ResetProfileDefaults(*profile, true, 3);
    ansi += "LIGHT_INFO=" + ToUtf8(ini::EncodeStruct(&profile->Light, sizeof profile->Light));
    // One key per colour set, then the buttons in twelve parts of 10 records each, the last of a
    // single record.
    for (int i = 0; i < kColorSetCount; ++i)
        ansi += "\r\nLIGHT_DATA_" + std::to_string(i) + "=" +
                ToUtf8(ini::EncodeStruct(&profile->Colors[i], sizeof(LIGHT_DATA)));
    for (int part = 0; part < 12; ++part)
        ansi += "\r\nBUTTON_INFO_PART" + std::to_string(part + 1) + "=" +
                ToUtf8(ini::EncodeStruct(&profile->Buttons[part * 10],
                                         (part == 11 ? 1 : 10) * sizeof(BUTTON_INFO)));
    Put(u"C:\\out\\ansi.ini", ansi);
    ASSERT_EQ(Run({"import", "0", "C:\\out\\ansi.ini"}).rc, ctl::kExitOk);
    // An 8-bit file is imported as it is, without conversion to UTF-16, and still reads as a
    // profile.
    EXPECT_EQ(Bytes(ProfilePath(0)), ansi);
    EXPECT_EQ(Read(0)->Light.Effect, 6);
}

TEST_F(ProfileVerbsTest, ExportWritesOnlyItsOwnFileAndNeverIntoTheDataFolder) {
    files().MakeDirectory(u"C:\\out");
    // The out folder holds what an export must not harm: an existing file, other programs' .tmp
    // files, a link to a file, a dangling link, a link to the data folder and a named pipe.
    const std::string out = files().HostPath(u"C:\\out");
    Put(u"C:\\out\\old.ini", "old");
    Put(u"C:\\out\\old.ini.tmp", "another program's");
    Put(u"C:\\out\\new.ini.tmp", "another program's too");
    Put(u"C:\\out\\aim.ini", "aim");
    std::filesystem::create_symlink(out + "/aim.ini", out + "/link.ini");
    std::filesystem::create_symlink(out + "/gone.ini", out + "/dangling.ini");
    std::filesystem::create_symlink(files().HostPath(kDataDir), out + "/data");
    ASSERT_EQ(mkfifo((out + "/fifo").c_str(), 0600), 0);
    const std::string slot3 = ToUtf8(ProfilePath(3));
    struct Case {
        std::vector<std::string> words;
        const char* says;
    };
    const Case refused[] = {
        {{"export", "1", "C:\\out\\old.ini"}, "C:\\out\\old.ini exists; --force replaces it"},
        {{"export", "1", "C:\\out\\link.ini"}, "is a symbolic link to"},
        {{"export", "1", "C:\\out\\dangling.ini", "--force"}, "is a symbolic link to nothing"},
        {{"export", "1", "C:\\out\\fifo", "--force"}, "is a named pipe (FIFO), not a file"},
        {{"export", "1", slot3, "--force"}, "is inside the data folder"},
        {{"export", "1", "C:\\out\\..\\users\\tester\\AppData\\Roaming\\ORVANE\\x.ini"},
         "is inside the data folder"},
        {{"export", "1", "C:\\out\\data\\Profiles\\Profile 3.ini", "--force"},
         "is inside the data folder"},
        {{"export", "1", "C:\\out\\data"}, "is inside the data folder"},
        {{"export", "1", "C:\\out\\a?.ini"}, "holds \" ? * | < >"},
    };
    const auto data = Snapshot();
    const auto outside = Snapshot(u"C:\\out");
    for (const Case& c : refused) {
        Outcome r = Run(c.words);
        EXPECT_EQ(r.rc, ctl::kExitBadInput) << c.words[2] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.words[2] << ": " << r.err;
        // Every refusal is a single line and changes nothing, neither in the out folder nor in the
        // data folder.
        EXPECT_EQ(Count(r.err, '\n'), "1") << r.err;
        EXPECT_EQ(Snapshot(u"C:\\out"), outside) << c.words[2];
        EXPECT_EQ(Snapshot(), data) << c.words[2];
    }

    const std::string profile1 = Bytes(ProfilePath(1));
    // With --force, an existing file and a link to a file are both replaced.
    for (const char* file : {"C:\\out\\old.ini", "C:\\out\\link.ini"}) {
        Outcome r = Run({"export", "1", file, "--force"});
        ASSERT_EQ(r.rc, ctl::kExitOk) << r.err;
        EXPECT_EQ(r.out, std::string("slot 1: exported to ") + file + "\n");
    }
    ASSERT_EQ(Run({"export", "1", "C:\\out\\new.ini"}).rc, ctl::kExitOk);
    EXPECT_EQ(Bytes(u"C:\\out\\old.ini"), profile1);
    EXPECT_EQ(Bytes(u"C:\\out\\new.ini"), profile1);
    // A link stays a link; the file it links to takes the profile.
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/link.ini"));
    EXPECT_EQ(Bytes(u"C:\\out\\aim.ini"), profile1);
    EXPECT_EQ(Bytes(u"C:\\out\\old.ini.tmp"), "another program's");
    EXPECT_EQ(Bytes(u"C:\\out\\new.ini.tmp"), "another program's too");
    // The exact set of names shows that the export left no other file in the folder.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"aim.ini", "dangling.ini", "data", "fifo", "link.ini",
                                            "new.ini", "new.ini.tmp", "old.ini", "old.ini.tmp"}));
    EXPECT_EQ(Snapshot(), data);
}

TEST_F(ProfileVerbsTest, TheServiceTakesUpEditsThatConcernIt) {
    struct Case {
        std::vector<std::string> words;
        int current;
        int reloads;
        std::vector<int> uploads;
    };
    // An edit of the current slot reloads the service; an edit of another slot, or with no service
    // running, asks nothing. --upload on the current slot also uploads it. A link or a rename of
    // another slot still reloads once, and show asks nothing.
    const Case cases[] = {
        {{"set-lighting", "1", "--effect", "3"}, 1, 1, {}},
        {{"set-lighting", "1", "--effect", "3"}, 2, 0, {}},
        {{"set-lighting", "1", "--effect", "3"}, -1, 0, {}},
        {{"set-key-color", "2", "A", "00FF00", "--upload"}, 2, 1, {2}},
        {{"assign", "0", "A", "disable", "--upload"}, 0, 1, {0}},
        {{"rename", "3", "Another", "--upload"}, 3, 1, {3}},
        {{"link", "3", "C:\\x.exe"}, 0, 1, {}}, // the service keeps every slot's links
        {{"rename", "3", "Other"}, 1, 1, {}},
        {{"show", "0"}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        service = FakeService();
        service.current = c.current;
        Outcome r = Run(c.words);
        EXPECT_EQ(r.rc, ctl::kExitOk) << c.words[0] << ": " << r.err;
        EXPECT_EQ(service.reloads, c.reloads) << c.words[0] << " current " << c.current;
        EXPECT_EQ(service.uploads, c.uploads) << c.words[0] << " current " << c.current;
    }

    // A service that answers false: the edit is saved all the same, but the exit code is
    // kExitFailed and both failures are reported.
    service = FakeService();
    service.current = 4;
    service.answers = false;
    Outcome r = Run({"set-lighting", "4", "--level", "2", "--upload"});
    EXPECT_EQ(r.rc, ctl::kExitFailed);
    EXPECT_EQ(Read(4)->Light.EffectLevel, 2); // saved all the same, and said so
    EXPECT_NE(r.err.find("did not reload"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did not upload slot 4"), std::string::npos) << r.err;
}

TEST_F(ProfileVerbsTest, WrongWordsChangeNoFile) {
    files().MakeDirectory(u"C:\\out");
    Put(u"C:\\out\\broken.ini", testing::Utf16File(u"[GROUP]\r\nLIGHT_INFO=00\r\n"));
    PutText(u"C:\\out\\text.txt", u"just text\r\n");
    // "C:\" with 600 'p's and ".exe" makes 607 characters, over 569.
    const std::string longPath = "C:\\" + std::string(600, 'p') + ".exe";
    const std::string longName(250, 'n');
    // 90 characters pass the path's 259 units, but not a 255-byte file name.
    std::string cjkName;
    // Each piece is three bytes, so the 90 pieces make 270 bytes, over the 255-byte limit.
    for (int i = 0; i < 90; ++i)
        cjkName += "\xE5\xA4\x9C";
    ASSERT_EQ(mkfifo(files().HostPath(u"C:\\out\\fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> words;
        const char* says;
        // Defaults: bad input with no service running.
        int rc = ctl::kExitBadInput;
        int current = -1; // the service's slot; -1: none runs
    };
    const Case cases[] = {
        {{}, "usage: orvctl profile"},
        {{"frobnicate"}, "unknown verb 'frobnicate'"},
        {{"show", "6"}, "slot 6 is out of range (allowed 0..5)"},
        {{"show", "-1"}, "slot '-1' is not a number (allowed 0..5)"},
        {{"show"}, "expected show N"},
        {{"set-lighting", "0", "--effect", "21"}, "effect 21 is out of range (allowed 0..20)"},
        {{"set-lighting", "0", "--option", "3"}, "option 3 is out of range (allowed 0..2)"},
        {{"set-lighting", "0", "--level", "0"}, "level 0 is out of range (allowed 1..5)"},
        {{"set-lighting", "0", "--color", "12345"}, "colour '12345' is not RRGGBB"},
        {{"set-lighting", "0", "--color", "GG0000"}, "colour 'GG0000' is not RRGGBB"},
        {{"set-lighting", "0"}, "nothing to set"},
        {{"set-lighting", "0", "--effect"}, "option --effect needs a value"},
        {{"set-lighting", "0", "--speed", "1"}, "unknown option --speed"},
        {{"set-key-color", "0", "Escape", "FFFFFF"}, "unknown key 'Escape'"},
        {{"set-key-color", "0", "A", "FFFFFF", "--set", "5"}, "colour set 5 is out of range"},
        {{"assign", "0", "A", "launch"}, "expected assign N KEY launch PATH"},
        {{"assign", "0", "A", "launch", longPath}, "longer than 569 characters"},
        {{"assign", "0", "A", "launch", "bin/relative"}, "is not absolute"},
        {{"assign", "0", "A", "launch", "C:\\say \"hi\".exe"}, "holds \" ? * | < >"},
        {{"assign", "0", "A", "function", "0"},
         "function code 0 is out of range (allowed 1..65535)"},
        {{"assign", "0", "A", "macro"}, "unknown assignment 'macro'"},
        {{"link", "0", " C:\\x.exe"}, "cannot start or end with a blank"},
        {{"link", "0", "\"C:\\x.exe\""}, "be in quotes"},
        {{"unlink", "0", "C:\\x.exe"}, "does not link C:\\x.exe"},
        {{"rename", "0", "a/b"}, "cannot hold"},
        {{"rename", "0", "Best?"}, "cannot hold"},
        {{"rename", "0", "con"}, "device name"},
        {{"rename", "0", "x."}, "cannot end in '.'"},
        {{"rename", "0", " x"}, "start or end with a blank"},
        {{"rename", "0", longName}, "too long"},
        {{"rename", "0", cjkName}, "too long for the file system"},
        {{"rename", "0", "\xFF"}, "not valid UTF-8"},
        {{"rename", "0", "profile 1"}, "slot 1 has a profile named profile 1 already"},
        {{"import", "0", "C:\\out\\missing.ini"}, "cannot read C:\\out\\missing.ini"},
        {{"import", "0", "C:\\out\\broken.ini"}, "not a profile file: LIGHT_INFO is malformed"},
        {{"import", "0", "C:\\out\\text.txt"}, "not a profile file: it has no section GROUP"},
        {{"export", "0", "C:\\out"}, "is a folder"},
        {{"import", "0", "C:\\out\\fifo"},
         "C:\\out\\fifo is a named pipe (FIFO), not a profile file"},
        {{"import", "0", "C:\\out"}, "C:\\out is a folder, not a profile file"},
        {{"set-lighting", "0", "--effect", "1", "--upload"},
         "no service runs",
         ctl::kExitNoService},
        // The service writes only its current slot into the keyboard.
        {{"set-key-color", "2", "A", "00FF00", "--upload"},
         "--upload writes the current slot, which is 0, not 2",
         ctl::kExitBadInput,
         0},
        {{"rename", "3", "Other", "--upload"}, "which is 5, not 3", ctl::kExitBadInput, 5},
    };
    const auto before = Snapshot();
    // Guards against a snapshot that found nothing and would compare equal anyway.
    ASSERT_GE(before.size(), 7u); // config.ini and the six profiles
    for (const Case& c : cases) {
        service = FakeService();
        service.current = c.current;
        Outcome r = Run(c.words);
        std::string what;
        for (const std::string& word : c.words)
            what += word.substr(0, 40) + " ";
        EXPECT_EQ(r.rc, c.rc) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
        // Only the usage case, with no words at all, may print several lines.
        if (!c.words.empty()) {
            EXPECT_EQ(Count(r.err, '\n'), "1") << what << ": " << r.err;
        }
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(Snapshot(), before) << what;
        // A refused verb asks the service nothing.
        EXPECT_EQ(service.reloads + service.uploads.size(), 0u) << what;
    }
}

TEST_F(ProfileVerbsTest, ReadingVerbsWriteNothingAndAFailedWriteIsNoSuccess) {
    // config.ini without the slot records a service start would add.
    PutText(kDataDir + u"config.ini", u"[Setting]\r\nProfile=0\r\n");
    // Listing and showing must not add the slot records that this config.ini lacks.
    const auto before = Snapshot();
    Outcome list = Run({"list"});
    ASSERT_EQ(list.rc, ctl::kExitOk) << list.err;
    EXPECT_NE(list.out.find("slot 5: Profile 5\n"), std::string::npos) << list.out;
    ASSERT_EQ(Run({"show", "3"}).rc, ctl::kExitOk);
    EXPECT_EQ(Snapshot(), before);

    // A read-only folder: every edit fails, says why and changes nothing.
    files().MakeDirectory(u"C:\\out");
    Put(u"C:\\out\\p.ini", Bytes(ProfilePath(1)));
    // From here on every write is refused with EACCES, as a read-only folder refuses it.
    host.files->failWrites = true;
    const std::vector<std::string> edits[] = {
        {"set-lighting", "3", "--effect", "2"},
        {"rename", "3", "Elsewhere"},
        {"import", "3", "C:\\out\\p.ini"},
        {"export", "3", "C:\\out\\q.ini"},
    };
    for (const auto& words : edits) {
        Outcome r = Run(words);
        EXPECT_EQ(r.rc, ctl::kExitFailed) << words[0];
        EXPECT_NE(r.err.find(": Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(Count(r.err, '\n'), "1") << r.err;
        EXPECT_EQ(r.out, "") << words[0];
        // Only the data folder is compared, so this also shows the refused export left no file
        // there.
        EXPECT_EQ(Snapshot(), before) << words[0];
    }
}

} // namespace
} // namespace orv
