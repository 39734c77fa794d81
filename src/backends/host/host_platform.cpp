/*
 * Sets up a temporary folder as the file system's root, creates the application-data and module
 * folders beneath it, and installs every backend as the current platform. The destructor
 * reinstalls the platform that was current before and deletes the temporary tree. The member
 * backends are constructed before the constructor body reads their settings.
 */
#include "backends/host/host_platform.h"

#include "base/wstr.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace orv::host {

namespace {

std::string MakeTempRoot() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when set and non-empty, otherwise /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orv-host-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern afterwards holds the created folder's
    // path; on failure the throw leaves no platform installed.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

} // namespace

HostPlatform::HostPlatform() : files(std::make_unique<HostFileSystem>(MakeTempRoot())) {
    // Saved before InstallPlatform so the destructor can restore it.
    m_previous = CurrentPlatform();
    // The shell creates the application-data folder on request; so does this.
    std::filesystem::create_directories(files->HostPath(shell.appData));
    std::filesystem::create_directories(files->HostPath(FolderOf(kernel.modulePath)));
    Platform platform;
    platform.windows = &windows;
    platform.kernel = &kernel;
    platform.clock = &clock;
    platform.debug = &debug;
    platform.files = files.get();
    platform.registry = &registry;
    platform.shell = &shell;
    platform.graphics = &graphics;
    platform.processes = &processes;
    platform.installer = &installer;
    platform.codepages = &codepages;
    InstallPlatform(platform);
}

HostPlatform::~HostPlatform() {
    // The previous platform comes back before the files go, so nothing keeps using a deleted root.
    InstallPlatform(m_previous);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(files->Root(), ignored);
}

} // namespace orv::host
