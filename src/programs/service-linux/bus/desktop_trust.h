// Who may tell the service the program in front: the desktops whose own
// process reports it (GNOME Shell's extension, KWin's script), the checks
// that a bus connection is that process, and the report's reading.
#pragma once

#include "backends/linux/linux_windows.h"

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

namespace orv::linux_ {

// The desktops that may tell the foreground: the bus name each one's own
// process owns, the name the session gives the desktop in
// XDG_CURRENT_DESKTOP, and the file names of its compositor's executable.
// A report from any other connection could make the service switch
// profiles at a stranger's word; and where the desktop does not run, its
// name is anyone's to take.
struct TrustedDesktop {
    const char* source;
    const char* busName;
    const char* desktop;
    const char* executables[2];
    // The compositor owns its name for good while it runs (no one may
    // replace it), so a process whose executable cannot be read may be
    // taken by its name (see RunsCompositor).
    bool nameKept;
};

const TrustedDesktop* FindTrustedDesktop(const std::string& source);
// The desktop's own bus name; null for a source that is no desktop's.
const char* TrustedBusName(const std::string& source);

// The session's XDG_CURRENT_DESKTOP: the service's own, else the user
// manager's, where the session puts it (a service started by the bus
// before the session imported its environment has none of its own).
std::string CurrentDesktops(GDBusConnection* bus);

// The session runs this desktop: its name is one of the list's ("ubuntu:GNOME").
bool SessionRuns(const TrustedDesktop& desktop, const std::string& desktops);

// The process runs the desktop's compositor: an executable of its name, in
// a file that only the system may change (owned by root, writable by no
// one else), so that no program of the user can pass for it with a copy or
// a file of that name. An executable replaced by an upgrade since it
// started still counts.
//
// A process that gained capabilities from its file (kwin_wayland has
// cap_sys_resource) is not dumpable, and its executable cannot be read by
// the user's own programs. Such a process is taken by the name it gives
// itself only for a desktop whose name no one may take over while it runs
// (the owner check came first), and only when it holds capabilities no
// program of the user can give itself.
bool RunsCompositor(std::uint32_t processId, const TrustedDesktop& desktop);

// The program a desktop reports in front; none for an empty report.
std::optional<DesktopFocus> FocusOf(GVariant* window);

} // namespace orv::linux_
