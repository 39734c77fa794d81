// Shortcuts, program starts and the process snapshot on the real Windows backends.
#include "backends/win32/wide.h"
#include "backends/win32/win32_platform.h"
#include "e2e_support.h"
#include "messaging/launcher.h"
#include "platform/platform.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using e2e::ExeDir;
using e2e::MakeShellLink;

// Initialises COM apartment-threaded once for the suite, as shell-link objects need, before
// installing the Win32 backends. Nothing here uninitialises it.
class Win32Launch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        win32::InstallWin32Platform();
    }
};

TEST_F(Win32Launch, ShellShortcutResolvesAndItsTargetStarts) {
    // The tray-icon program opens a window of its own without arguments.
    std::wstring target = ExeDir() + L"traystub.exe";
    // Copies the stub from the folder named by ORV_DIST next to the test program. FALSE lets the
    // copy replace an older one.
    ASSERT_TRUE(CopyFileW((std::wstring(_wgetenv(L"ORV_DIST")) + L"\\traystub.exe").c_str(),
                          target.c_str(), FALSE));
    std::wstring link = ExeDir() + L"tray shortcut.lnk";
    ASSERT_TRUE(MakeShellLink(link, target));

    std::u16string resolved;
    ASSERT_TRUE(ResolveShortcut(win32::U16(link), resolved));
    EXPECT_EQ(win32::W(resolved), target);

    std::u16string plain;
    // A program file is not a shortcut, so resolving it fails and leaves the output empty.
    EXPECT_FALSE(ResolveShortcut(win32::U16(target), plain)); // a program is no shortcut
    EXPECT_TRUE(plain.empty());

    LaunchPath(win32::U16(link));
    HWND started = nullptr;
    // Polls up to 250 times, 20 ms apart, which is about five seconds, for the started stub's
    // window title.
    for (int i = 0; i < 250 && started == nullptr; ++i, Sleep(20))
        started = FindWindowW(nullptr, L"Orvane_TrayIcon");
    ASSERT_NE(started, nullptr);
    PostMessageW(started, WM_CLOSE, 0, 0);
}

TEST_F(Win32Launch, SnapshotListsThisProcess) {
    bool found = false;
    // The callback returns false on a match to stop the walk early, and ForEachProcess still
    // reports success.
    EXPECT_TRUE(Processes().ForEachProcess([&](const ProcessEntry& entry) {
        if (entry.processId == GetCurrentProcessId()) {
            found = true;
            EXPECT_EQ(entry.exeFile, u"orv_win_unit_tests.exe");
            return false;
        }
        return true;
    }));
    EXPECT_TRUE(found);
}

} // namespace
} // namespace orv
