// A headless sway of a test's own, with terminal windows of chosen app ids
// as programs. sway refuses to run as root, so it and its programs run as
// `nobody`, in a folder of the desk's own; root reaches its sockets.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::linux_test {

class SwayDesk {
public:
    SwayDesk() = default;
    ~SwayDesk();
    SwayDesk(const SwayDesk&) = delete;
    SwayDesk& operator=(const SwayDesk&) = delete;

    // Makes the desk's folders, so that Display() is known before the
    // compositor starts; Start does it when not done yet.
    bool Prepare(std::string& error);
    // False, with the reason, when the compositor did not come up.
    bool Start(std::string& error);
    // The Wayland socket's full path, for WAYLAND_DISPLAY.
    const std::string& Display() const { return m_display; }
    // sway's IPC socket, for SWAYSOCK (once started).
    const std::string& IpcSocket() const { return m_ipc; }
    // A window with this app id; its process, 0 when it did not start.
    // With `executable`, the program runs from a file of that name in the
    // desk's folder, so that its process names neither the app id nor the
    // terminal.
    pid_t StartProgram(const std::string& appId, const std::string& executable = "");
    // Ends one program (its window closes).
    void StopProgram(pid_t pid);
    // Gives the focus to the window of this app id, as a task bar would.
    bool Focus(const std::string& appId);
    // Ends the compositor and its programs; Start starts it again on the
    // same socket. The folders go with the desk.
    void Stop();

private:
    pid_t Spawn(const std::vector<std::string>& command);

    std::string m_root, m_run, m_display, m_ipc;
    pid_t m_sway = 0;
    std::vector<pid_t> m_programs;
};

} // namespace orv::linux_test
