// orvctl's profile edits on the real Windows files, read back with the
// platform's INI functions as the configuration program reads them.
#include "backends/win32/wide.h"
#include "backends/win32/win32_platform.h"
#include "base/wstr.h"
#include "profile_verbs.h"
#include "storage/paths.h"
#include "storage/profile_data.h"
#include "storage/profile_file.h"
#include "storage/settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

using win32::U16;
using win32::W;

// Service hooks that answer as if no service were running: CurrentSlot gives -1 and both Reload
// and UploadCurrent return false, so every verb below runs with no current slot and with reload
// and upload refused.
class NoService : public ctl::IServiceHooks {
public:
    int CurrentSlot() override { return -1; }
    bool Reload() override { return false; }
    bool UploadCurrent() override { return false; }
};

// Deletes dir and everything under it, depth first. dir must end with a backslash, because names
// and the L"*" search pattern are appended to it directly. Failures of DeleteFileW and
// RemoveDirectoryW are ignored.
void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            // A subfolder is recursed into with its own trailing backslash, so its contents are
            // gone before the RemoveDirectoryW that needs it empty.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(dir + name + L"\\");
            else
                DeleteFileW((dir + name).c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// Reads a value through GetPrivateProfileStringW, as the configuration program does. A missing key
// comes back as L"<default>". The returned count n, which excludes the terminator, sets the
// length, so a value longer than 2047 characters comes back cut short.
std::wstring PlatformString(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
    std::vector<wchar_t> buf(2048);
    DWORD n = GetPrivateProfileStringW(section, key, L"<default>", buf.data(),
                                       static_cast<DWORD>(buf.size()), path.c_str());
    return std::wstring(buf.data(), n);
}

class CtlProfileOnWindows : public ::testing::Test {
protected:
    // Builds a fresh data folder for this process in the temp directory, with an empty Profiles
    // subfolder. It then writes default settings and one default profile per slot into that
    // folder. CreateDirectoryW fails, and the setup with it, if the folder already exists.
    void SetUp() override {
        win32::InstallWin32Platform();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"orv-ctl-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((dir + L"Profiles").c_str(), nullptr));
        CopyToField(g_szDataDir, U16(dir));
        auto settings = std::make_unique<SETTING_INFO>();
        ResetSettings(*settings);
        SaveSettings(*settings);
        LoadSettings(*settings);
        auto profile = std::make_unique<PROFILE_DATA>();
        // Each slot gets its own file named by FormatW, so slot 2 becomes "Profile 2". That is the
        // name the rename test later expects to be gone.
        for (int slot = 0; slot < kSlotCount; ++slot) {
            ResetProfileDefaults(*profile, true, slot);
            SaveProfileFile(FormatW(u"Profile %d", slot), *profile);
        }
    }
    void TearDown() override { RemoveTree(dir); }

    // Runs one verb and requires the error stream to stay empty. The exit code goes back to the
    // caller: 0 on success and 2 on a refusal in these tests.
    int Run(std::vector<std::string> words) {
        std::string err;
        int rc = Run(words, err);
        EXPECT_EQ(err, "");
        return rc;
    }
    // This variant hands back the error text instead. Standard output is collected and then
    // dropped.
    int Run(std::vector<std::string> words, std::string& err) {
        std::ostringstream out, errors;
        int rc = ctl::RunProfileVerb(words, service, *native, out, errors);
        err = errors.str();
        return rc;
    }

    NoService service;
    std::unique_ptr<ctl::INativeFiles> native = ctl::MakeWin32NativeFiles();
    std::wstring dir;
};

TEST_F(CtlProfileOnWindows, TheConfigurationProgramReadsTheEdits) {
    // The colour text 102030 is read back below as 0x302010, with its bytes in reverse order.
    ASSERT_EQ(Run({"set-lighting", "2", "--effect", "7", "--level", "3", "--color", "102030"}), 0);
    ASSERT_EQ(Run({"assign", "2", "Esc", "launch", "C:\\Jeux\\été.exe"}), 0);
    ASSERT_EQ(Run({"set-key-color", "2", "Space", "FF0000", "--set", "1"}), 0);
    ASSERT_EQ(Run({"link", "2", "C:\\Jeux\\jeu.exe"}), 0);
    // The rename moves slot 2's name into config.ini under MyXlistIconInfo2. It also moves the
    // profile to "Vitesse é.ini", so "Profile 2.ini" must no longer exist.
    ASSERT_EQ(Run({"rename", "2", "Vitesse é"}), 0);

    const std::wstring config = dir + L"config.ini";
    EXPECT_EQ(PlatformString(config, L"MyXlistIconInfo2", L"ProfileName"), L"Vitesse \u00E9");
    const std::wstring file = dir + L"Profiles\\Vitesse \u00E9.ini";
    EXPECT_EQ(PlatformString(file, L"GROUP", L"CurrentProfileName"), L"Vitesse \u00E9");
    EXPECT_EQ(PlatformString(file, L"GROUP", L"LinkExe0"), L"C:\\Jeux\\jeu.exe");
    // GetFileAttributesW returns INVALID_FILE_ATTRIBUTES for a path that does not exist, which
    // proves the old file name is gone.
    EXPECT_EQ(GetFileAttributesW((dir + L"Profiles\\Profile 2.ini").c_str()),
              INVALID_FILE_ATTRIBUTES);

    LIGHT_INFO light{};
    // GetPrivateProfileStructW fails when the stored size or checksum does not match, so success
    // also shows the layout matches LIGHT_INFO byte for byte.
    ASSERT_TRUE(
        GetPrivateProfileStructW(L"GROUP", L"LIGHT_INFO", &light, sizeof light, file.c_str()));
    EXPECT_EQ(light.Effect, 7);
    EXPECT_EQ(light.EffectLevel, 3);
    EXPECT_EQ(light.Color, 0x302010u);

    LIGHT_DATA set{};
    ASSERT_TRUE(
        GetPrivateProfileStructW(L"GROUP", L"LIGHT_DATA_1", &set, sizeof set, file.c_str()));
    // FF0000 given for Space in set 1 lands in LIGHT_DATA_1 as 0x0000FF, the same byte reversal as
    // the lighting colour.
    EXPECT_EQ(set.KeyColor[94], 0x0000FFu); // Space

    // Ten buttons are stored together under BUTTON_INFO_PART1. Esc's launch assignment shows up in
    // the first of them.
    auto buttons = std::make_unique<BUTTON_INFO[]>(10);
    ASSERT_TRUE(GetPrivateProfileStructW(L"GROUP", L"BUTTON_INFO_PART1", buttons.get(),
                                         10 * sizeof(BUTTON_INFO), file.c_str()));
    EXPECT_EQ(buttons[0].AssignKind, kAssignFunction);
    EXPECT_EQ(buttons[0].FunctionCode, 223);
    // LaunchPath is read as a NUL-terminated wide string, so the accented path must survive as
    // UTF-16.
    EXPECT_EQ(U16(std::wstring(reinterpret_cast<const wchar_t*>(buttons[0].LaunchPath))),
              u"C:\\Jeux\\été.exe");
}

// Returns a file's whole contents, reading 64 KiB at a time until ReadFile fails or reads zero
// bytes. An unopenable file gives "<missing>", so comparing it with real bytes fails visibly.
std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        bytes.append(buf, n);
    CloseHandle(h);
    return bytes;
}

// Creates or truncates the file and writes the bytes. A failed open fails the test and returns
// from PutFile only. The write result is not checked.
void PutFile(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

TEST_F(CtlProfileOnWindows, ExportAndImportTakeOnlyTheFilesTheyMay) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring out =
        std::wstring(temp) + L"orv-ctl-out-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    PutFile(out + L"old.ini", "old");
    // old.ini.tmp stands for another program's file beside the target. The test requires it
    // unchanged after the exports to old.ini.
    PutFile(out + L"old.ini.tmp", "another program's");
    // These byte snapshots are compared later. profile1 is what an export of slot 1 must produce,
    // and slot3 is what every refusal must leave in place.
    const std::string profile1 = FileBytes(dir + L"Profiles\\Profile 1.ini");
    const std::string slot3 = FileBytes(dir + L"Profiles\\Profile 3.ini");
    // Takes the data folder's last component with its trailing backslash, searching back from just
    // before that backslash. For example, "C:\T\orv-ctl-42\" gives "orv-ctl-42\".
    const std::wstring dataName = dir.substr(dir.rfind(L'\\', dir.size() - 2) + 1);
    // A named pipe supplies a path that opens as a device, for the import refusal. It is closed
    // once the refused cases are done.
    HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\orv-ctl-import", PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    struct Case {
        std::vector<std::string> words;
        const char* says;
    };
    // Each case pairs a command with a fragment of its error text. The third reaches the data
    // folder through ".." and an upper-case "PROFILES", so the refusal must hold for that spelling
    // too.
    const Case refused[] = {
        {{"export", "1", ToUtf8(U16(out + L"old.ini"))}, "old.ini exists; --force replaces it"},
        {{"export", "1", ToUtf8(U16(dir + L"Profiles\\Profile 3.ini")), "--force"},
         "is inside the data folder"},
        {{"export", "1", ToUtf8(U16(out + L"..\\" + dataName + L"PROFILES\\new.ini"))},
         "is inside the data folder"},
        {{"import", "1", ToUtf8(U16(out))}, "is a folder, not a profile file"},
        {{"import", "1", "\\\\.\\pipe\\orv-ctl-import"}, "is a device, not a profile file"},
    };
    // Every refusal must exit with 2 and leave both old.ini and Profile 3.ini byte for byte as
    // they were.
    for (const Case& c : refused) {
        std::string err;
        EXPECT_EQ(Run(c.words, err), 2) << c.words[2] << ": " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(FileBytes(out + L"old.ini"), "old");
        EXPECT_EQ(FileBytes(dir + L"Profiles\\Profile 3.ini"), slot3);
    }
    CloseHandle(pipe);

    // With --force, the existing old.ini is replaced. A new name needs no flag.
    EXPECT_EQ(Run({"export", "1", ToUtf8(U16(out + L"old.ini")), "--force"}), 0);
    EXPECT_EQ(Run({"export", "1", ToUtf8(U16(out + L"new.ini"))}), 0);
    EXPECT_EQ(FileBytes(out + L"old.ini"), profile1);
    EXPECT_EQ(FileBytes(out + L"new.ini"), profile1);
    EXPECT_EQ(FileBytes(out + L"old.ini.tmp"), "another program's");
    // Importing the exported copy makes Profile 3.ini identical to Profile 1.ini, so the round
    // trip keeps every byte.
    EXPECT_EQ(Run({"import", "3", ToUtf8(U16(out + L"new.ini"))}), 0);
    EXPECT_EQ(FileBytes(dir + L"Profiles\\Profile 3.ini"), profile1);

    // The program path: a quote inside never starts; a pair around it does.
    std::string err;
    // A quote inside the path is refused with exit code 2.
    EXPECT_EQ(Run({"assign", "2", "Esc", "launch", "C:\\a\"b.exe"}, err), 2);
    EXPECT_NE(err.find("holds a \""), std::string::npos) << err;
    EXPECT_EQ(Run({"assign", "2", "Esc", "launch", "\"C:\\Program Files\\a.exe\""}), 0);
    // Not reached when an earlier ASSERT ends the test, so the output folder is then left behind.
    RemoveTree(out);
}

} // namespace
} // namespace orv
