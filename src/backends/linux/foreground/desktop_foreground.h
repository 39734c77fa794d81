// The foreground as a desktop tells it, where the X display does not know
// it (a Wayland session, whose native programs have no X window): a source
// of the desktop reports each focus change through one seam of the window
// system (LinuxWindowSystem::DesktopFocusChanged), with what it knows of
// the program in front. A compositor's toplevel list knows no process, so
// a program is then named by its application id or window class, which
// usually name its executable, directly or through the desktop entry's Exec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::linux_ {

struct DesktopFocus {
    std::uint32_t processId = 0; // 0 where the desktop does not know it
    std::string appId;           // "foo.desktop" or a Wayland app id
    std::string windowClass;

    bool operator==(const DesktopFocus& other) const {
        return processId == other.processId && appId == other.appId &&
               windowClass == other.windowClass;
    }
};

// The file names the program's executable may have, best first, without
// repeats: the Exec of the desktop entry that the app id (or, failing that,
// the class) names, then the app id and the class themselves. An entry is
// looked for in `applications` under each of `dataFolders`.
std::vector<std::string> ProgramNamesOf(const DesktopFocus& focus,
                                        const std::vector<std::string>& dataFolders);

// $XDG_DATA_HOME, then $XDG_DATA_DIRS (with their defaults).
std::vector<std::string> DesktopDataFolders();

} // namespace orv::linux_
