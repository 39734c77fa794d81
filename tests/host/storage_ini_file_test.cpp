// CIniFile and CIniSession on real files: creation, the readers' rules, and
// that no write loses what another program put into the file.
#include "storage/ini_file.h"

#include "storage_test_support.h"

namespace orv {
namespace {

class IniFileTest : public testing::StorageTest {
protected:
    // Each test uses its own file in the data folder, bound to ini before the test body runs.
    const std::u16string path = testing::kDataDir + u"test.ini";
    CIniFile ini{path};
};

TEST_F(IniFileTest, EnsureExistsCreatesOnlyAMissingFile) {
    // A missing file is created holding only the UTF-16 little-endian byte-order mark FF FE; an
    // existing file is left unchanged.
    ini.EnsureExists();
    EXPECT_EQ(Bytes(path), "\xFF\xFE");
    PutText(path, u"[A]\r\nx=1\r\n");
    ini.EnsureExists();
    EXPECT_EQ(Text(path), u"[A]\r\nx=1\r\n");
}

TEST_F(IniFileTest, FirstWriteCreatesAUtf16FileAndReadsCreateNothing) {
    // Reads of a missing file return the default and create nothing; the first write creates the
    // file in UTF-16.
    EXPECT_EQ(ini.ReadString(u"A", u"x", u"dflt"), u"dflt");
    EXPECT_EQ(ini.ReadInt(u"A", u"x", -1), -1);
    EXPECT_FALSE(files().Exists(path));

    EXPECT_NE(ini.WriteString(u"Setting", u"FWVersion", u"15"), 0);
    EXPECT_NE(ini.WriteInt(u"Setting", u"Plug", -1), 0);
    EXPECT_EQ(Bytes(path), testing::Utf16File(u"[Setting]\r\nFWVersion=15\r\nPlug=-1\r\n"));
    // Section and key names are matched regardless of case.
    EXPECT_EQ(ini.ReadString(u"setting", u"fwversion", u""), u"15");
    EXPECT_EQ(ini.ReadInt(u"Setting", u"Plug", 0), -1);
}

TEST_F(IniFileTest, RemovingAKeyKeepsTheRestAndCreatesNoFile) {
    // Removing a key from a missing file reports success and creates nothing.
    EXPECT_NE(ini.RemoveKey(u"A", u"x"), 0);
    EXPECT_FALSE(files().Exists(path));
    PutText(path, u"[A]\r\nx=1\r\ny=2\r\n");
    EXPECT_NE(ini.RemoveKey(u"a", u"X"), 0);
    EXPECT_EQ(Text(path), u"[A]\r\ny=2\r\n");
    // Passing true also removes the section once it is empty, which leaves the file with no text.
    EXPECT_NE(ini.RemoveKey(u"A", u"y", true), 0);
    EXPECT_EQ(Text(path), u"");
}

TEST_F(IniFileTest, StringReaderCutsAt2047Units) {
    ini.WriteString(u"A", u"long", std::u16string(5000, u'x'));
    // Values are cut to 2047 units, and so are defaults that are longer.
    EXPECT_EQ(ini.ReadString(u"A", u"long", u"").size(), 2047u);
    EXPECT_EQ(ini.ReadString(u"A", u"none", std::u16string(3000, u'd')).size(), 2047u);
}

TEST_F(IniFileTest, IntegerReaderDefaultsOnlyWithoutAValue) {
    PutText(path, u"[I]\r\nnovalue\r\nempty=\r\nblank=  \r\nquotes=\"\"\r\nquoted=\" 5\"\r\n"
                  u"word=abc\r\nlong=123456789012345678901234567890\r\n");
    struct Case {
        const char16_t* key;
        std::int32_t expected;
    };
    // Only a value that is missing or empty after trimming and quote removal gives the default.
    // Text that is not a number gives 0, and a quoted " 5" gives 5.
    const Case cases[] = {{u"missing", 77}, {u"novalue", 77},     {u"empty", 77},
                          {u"blank", 77},   {u"quotes", 77},      {u"quoted", 5},
                          {u"word", 0},     {u"long", 1849262357}}; // the reader sees 29 digits
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadInt(u"I", c.key, 77), c.expected) << ToUtf8(c.key);
}

TEST_F(IniFileTest, WritesKeepWhatAnotherProgramWroteInBetween) {
    // Each write re-reads the file, so lines another program added in between survive.
    ini.WriteString(u"Setting", u"Profile", u"1");
    PutText(path, Text(path) + u"Language=103\r\n[Theirs]\r\nk=v\r\n");
    ini.WriteString(u"Setting", u"Profile", u"2");
    EXPECT_EQ(Text(path), u"[Setting]\r\nProfile=2\r\nLanguage=103\r\n[Theirs]\r\nk=v\r\n");

    // Also when it writes while one of our sessions is open.
    CIniSession session{ini};
    // The session sees the file's Language value as it was when it opened, and its later reads
    // also see its own uncommitted writes.
    EXPECT_EQ(session.ReadInt(u"Setting", u"Language", 0), 103);
    session.WriteInt(u"Setting", u"Profile", 3);
    session.WriteInt(u"Setting", u"KeyMode", 1);
    EXPECT_EQ(session.ReadInt(u"Setting", u"KeyMode", 0), 1); // reads see pending writes
    PutText(path, u"[Setting]\r\nProfile=2\r\nLanguage=105\r\n");
    // Commit merges the pending writes into the file as it is at commit time. It keeps the newer
    // Language=105, replaces Profile and appends KeyMode at the end of the section.
    EXPECT_TRUE(session.Commit());
    EXPECT_EQ(Text(path), u"[Setting]\r\nProfile=3\r\nLanguage=105\r\nKeyMode=1\r\n");
}

TEST_F(IniFileTest, AnUnchangedValueLeavesTheFileAlone) {
    PutText(path, u"[A]\r\nx =  1\r\n");
    // An equal value, compared after trimming spaces around '=' and ignoring name case, is
    // reported as written and leaves the file's spacing untouched.
    EXPECT_NE(ini.WriteInt(u"a", u"X", 1), 0);
    EXPECT_EQ(Text(path), u"[A]\r\nx =  1\r\n");
}

TEST_F(IniFileTest, FailedWritesReportZeroAndLoseNothing) {
    PutText(path, u"[A]\r\nx=1\r\n");
    files().failWrites = true; // a read-only folder or a full disk
    // Failed writes return 0, whether they change an existing key or add a new section, and leave
    // the file as it was.
    EXPECT_EQ(ini.WriteString(u"A", u"x", u"2"), 0);
    EXPECT_EQ(ini.WriteString(u"B", u"y", u"2"), 0);
    files().failWrites = false;
    EXPECT_EQ(Text(path), u"[A]\r\nx=1\r\n");
    EXPECT_EQ(ini.ReadString(u"A", u"x", u""), u"1");

    // A file that exists but cannot be read is never replaced.
    const std::u16string folder = testing::kDataDir + u"folder.ini";
    // A directory at the file's path counts as a file that exists but cannot be read, so the write
    // fails and the directory remains.
    ASSERT_TRUE(files().MakeDirectory(folder));
    EXPECT_EQ(CIniFile(folder).WriteString(u"A", u"x", u"1"), 0);
    EXPECT_TRUE(files().IsDirectory(folder));

    // A missing folder: nothing is created anywhere.
    const std::u16string nowhere = testing::kDataDir + u"Missing\\x.ini";
    // When the folder is missing, the write fails and neither the folder nor the file is created.
    EXPECT_EQ(CIniFile(nowhere).WriteString(u"A", u"x", u"1"), 0);
    EXPECT_FALSE(files().Exists(nowhere));
}

TEST_F(IniFileTest, APathTooLongForTheServiceIsNeverCut) {
    // The path is longer than kMaxIniPath, so every call refuses it rather than acting on a
    // shortened path.
    std::u16string longPath = testing::kDataDir + std::u16string(300, u'n') + u".ini";
    CIniFile(longPath).EnsureExists();
    EXPECT_EQ(CIniFile(longPath).WriteString(u"A", u"x", u"1"), 0);
    EXPECT_FALSE(files().Exists(longPath));
    EXPECT_FALSE(files().Exists(longPath.substr(0, kMaxIniPath)));
    // A read of the refused path returns the default.
    EXPECT_EQ(CIniFile(longPath).ReadInt(u"A", u"x", 9), 9);
}

} // namespace
} // namespace orv
