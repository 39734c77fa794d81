/*
 * Fills one Platform with each Windows backend singleton, installs it as the current platform, and
 * then installs the HID library from the executable's folder. That library is not loaded until its
 * first command.
 */
#include "backends/win32/win32_platform.h"

#include "backends/win32/win32_backends.h"
#include "backends/win32/win32_hid_library.h"

namespace orv::win32 {

void InstallWin32Platform() {
    Platform platform;
    platform.windows = &Win32Windows();
    platform.kernel = &Win32Kernel();
    platform.clock = &Win32Clock();
    platform.debug = &Win32Debug();
    platform.files = &Win32Files();
    platform.registry = &Win32Registry();
    platform.shell = &Win32Shell();
    platform.graphics = &Win32Graphics();
    platform.processes = &Win32Processes();
    platform.installer = &Win32Installer();
    platform.codepages = &Win32CodePages();
    InstallPlatform(platform);
    InstallHidLibrary(&ExecutableHidLibrary());
}

} // namespace orv::win32
