// A headless GNOME Shell of a test's own, with the foreground extension
// installed as the package installs it (a system data folder, named by
// XDG_DATA_DIRS) and enabled through GSettings, as `gnome-extensions enable`
// does. The shell uses the test's session bus, so the service beside it hears
// the extension; it gets a private system bus, settings and folders of its
// own. Programs are terminal windows of chosen app ids, each run from a copy
// of the terminal's executable named after its app id, so that each has an
// executable of its own to link to.
#pragma once

#include "desk_programs.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::linux_test {

class GnomeDesk : public DeskPrograms {
public:
    // Without `installed`, the shell starts as on a session that began
    // before the package was installed: it knows nothing of the extension.
    explicit GnomeDesk(bool installed = true);
    ~GnomeDesk();
    GnomeDesk(const GnomeDesk&) = delete;
    GnomeDesk& operator=(const GnomeDesk&) = delete;

    // Makes the desk's folders, so that Display() is known before the
    // compositor starts; Start does it when not done yet.
    bool Prepare(std::string& error);
    // False, with the reason, when the shell did not come up with both
    // extensions enabled and the overview left.
    bool Start(std::string& error);
    // The Wayland socket's full path, for WAYLAND_DISPLAY.
    const std::string& Display() const { return m_display; }
    // A window with this app id; its process, once the window has opened
    // and taken the front, as a new window does here; 0 when it did not
    // start or its window never came. It runs from a copy of the terminal
    // named `executable`, by default the app id: the shell knows each
    // window's process, so a link names that.
    pid_t StartProgram(const std::string& appId, const std::string& executable = "");
    // Gives the focus to the window of this app id, as a task bar would;
    // false while there is no such window.
    bool Focus(const std::string& appId);
    // Ends the shell and its programs; Start starts it again on the same
    // socket. The folders go with the desk.
    void Stop();

    // The extension's state as the shell tells it (1 enabled, 2 disabled,
    // 6 loaded; -1 when the shell does not answer).
    int ExtensionState(const std::string& uuid);
    bool DisableExtension(const std::string& uuid);
    // What the shell logged so far, for a failure's message.
    std::string Log() const;

private:
    pid_t Spawn(const std::vector<std::string>& command, const std::string& output,
                const std::vector<std::string>& extraEnv);
    std::vector<std::string> Environment() const;
    // Evaluates JavaScript in the shell (opened to the test by its helper
    // extension); true when it ran without an exception.
    bool Eval(const std::string& script, std::string* result = nullptr);

    bool m_installed;
    std::string m_root, m_run, m_display;
    pid_t m_shell = 0, m_systemBus = 0;
};

// The extension's UUID.
inline constexpr const char* kGnomeExtensionUuid = "orvane-foreground@orvane.org";

} // namespace orv::linux_test
