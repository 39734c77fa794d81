// How the Windows backend puts new files in place: whole or not at all, only
// over what the writer last read, without leaving its temporary names, and
// removing those that killed writers left.
#include "backends/win32/wide.h"
#include "backends/win32/win32_platform.h"
#include "platform/platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orv {
namespace {

using win32::U16;

class FilesOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        win32::InstallWin32Platform();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"orv-replace-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        path = dir + L"config.ini";
    }
    void TearDown() override {
        for (const std::wstring& name : Names())
            DeleteFileW((dir + name).c_str());
        RemoveDirectoryW((dir + L"moved").c_str());
        RemoveDirectoryW((dir + L"staged").c_str());
        RemoveDirectoryW(dir.c_str());
    }
    // The files in the folder.
    std::set<std::wstring> Names() {
        std::set<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((dir + L"*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.insert(found.cFileName);
        while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }
    void Put(const std::wstring& name) {
        HANDLE file = CreateFileW((dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, "half", 4, &written, nullptr);
        CloseHandle(file);
    }
    std::string Content() {
        std::string bytes;
        return Files().ReadAll(U16(path), bytes) == ReadResult::Ok ? bytes : "<missing>";
    }
    // Nothing of a write is left beside the file.
    void ExpectNoLeftovers() { EXPECT_EQ(Names(), std::set<std::wstring>{L"config.ini"}); }

    std::wstring dir, path;
};

TEST_F(FilesOnWindows, ANewFileIsCreatedWholeAndNeverOverAnother) {
    EXPECT_TRUE(Files().CreateNew(U16(path), "first"));
    EXPECT_FALSE(Files().CreateNew(U16(path), "second"));
    EXPECT_EQ(Content(), "first");
    ExpectNoLeftovers();
}

TEST_F(FilesOnWindows, AFileIsReplacedOnlyOverWhatTheWriterRead) {
    ASSERT_TRUE(Files().CreateNew(U16(path), "theirs"));
    std::string replaced = "?";
    // Made from an older read: another program has written since.
    EXPECT_EQ(Files().ReplaceChecked(U16(path), "older", "ours", false, replaced),
              ReplaceOutcome::Changed);
    EXPECT_EQ(Content(), "theirs");
    for (const std::wstring& name : Names()) // its second name is kept for the next try
        EXPECT_EQ(name.find(L".tmp"), std::wstring::npos);
    // Made from what it holds; nothing slipped in.
    EXPECT_EQ(Files().ReplaceChecked(U16(path), "theirs", "ours", false, replaced),
              ReplaceOutcome::Done);
    EXPECT_EQ(Content(), "ours");
    EXPECT_EQ(replaced, "");
    // Forced, it goes in anyway and tells what it put out.
    EXPECT_EQ(Files().ReplaceChecked(U16(path), "older", "again", true, replaced),
              ReplaceOutcome::Done);
    EXPECT_EQ(Content(), "again");
    EXPECT_EQ(replaced, "ours");
    ExpectNoLeftovers();
}

TEST_F(FilesOnWindows, AFileHeldOpenIsWrittenInPlaceAfterAWhile) {
    ASSERT_TRUE(Files().CreateNew(U16(path), "theirs"));
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string replaced;
    EXPECT_EQ(Files().ReplaceChecked(U16(path), "theirs", "ours", false, replaced),
              ReplaceOutcome::Done);
    CloseHandle(held);
    EXPECT_EQ(Content(), "ours");
    // The second name of the held file could not go while it was held; the
    // next write takes it away.
    EXPECT_EQ(Files().ReplaceChecked(U16(path), "ours", "next", false, replaced),
              ReplaceOutcome::Done);
    EXPECT_EQ(replaced, "");
    ExpectNoLeftovers();
}

// A writer killed half-way leaves its temporary or second name; the next
// write of that file removes them once their process is gone, and touches
// nothing of a process that still runs, nor any other name.
TEST_F(FilesOnWindows, AWriteRemovesWhatKilledWritersLeftOnly) {
    // A process that runs for the length of the test: this program, held.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION running{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &running));
    const std::wstring live = std::to_wstring(running.dwProcessId);

    const std::set<std::wstring> gone = {
        L"config.ini.999999999-7-0000abcd.tmp", L"config.ini.999999999-8-0000abcd.prev",
        L"config.ini." + std::to_wstring(GetCurrentProcessId()) + L"-999999-0000abcd.tmp"};
    const std::set<std::wstring> kept = {L"config.ini." + live + L"-7-0000abcd.tmp",
                                         L"config.ini." + live + L"-8-0000abcd.prev",
                                         L"config.ini.tmp",
                                         L"config.ini.prev",
                                         L"other.ini.999999999-7-0000abcd.tmp",
                                         L"config.ini.999999999-7-abcd.tmp",
                                         L"config.ini.x-7-0000abcd.tmp"};
    for (const std::wstring& name : gone)
        Put(name);
    for (const std::wstring& name : kept)
        Put(name);
    EXPECT_TRUE(Files().ReplaceContent(U16(path), "new"));
    std::set<std::wstring> expected = kept;
    expected.insert(L"config.ini");
    EXPECT_EQ(Names(), expected);
    TerminateProcess(running.hProcess, 0);
    WaitForSingleObject(running.hProcess, 5000);
    CloseHandle(running.hThread);
    CloseHandle(running.hProcess);
}

TEST_F(FilesOnWindows, AFolderMovesOnlyToAFreeName) {
    ASSERT_TRUE(CreateDirectoryW((dir + L"staged").c_str(), nullptr));
    EXPECT_TRUE(Files().MoveEntry(U16(dir + L"staged"), U16(dir + L"moved")));
    EXPECT_TRUE(Files().IsDirectory(U16(dir + L"moved")));
    ASSERT_TRUE(CreateDirectoryW((dir + L"staged").c_str(), nullptr));
    EXPECT_FALSE(Files().MoveEntry(U16(dir + L"staged"), U16(dir + L"moved")));
    EXPECT_TRUE(Files().IsDirectory(U16(dir + L"staged")));
}

} // namespace
} // namespace orv
