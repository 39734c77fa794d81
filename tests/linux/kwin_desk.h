// A headless KWin (KDE Plasma 5's compositor) of a test's own, with GTK 4
// windows of chosen app ids as programs; the same members as SwayDesk, so
// that a test or a benchmark written over one takes the other.
//
// KWin runs on the test's session bus (where the service looks for it) and
// on a system bus of the desk's own, without which it does not start. The
// installed kwin_wayland carries a file capability that these machines
// refuse, so a plain copy of it runs. Focus is given as a task bar would,
// by a short script that KWin runs and that calls back when done.
#pragma once

#include <gio/gio.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::linux_test {

class KwinDesk {
public:
    KwinDesk() = default;
    ~KwinDesk();
    KwinDesk(const KwinDesk&) = delete;
    KwinDesk& operator=(const KwinDesk&) = delete;

    // Makes the desk's folders (and the private system bus), so that
    // Display() is known before the compositor starts; Start does it when
    // not done yet.
    bool Prepare(std::string& error);
    // False, with the reason, when the compositor did not come up (on the bus too).
    bool Start(std::string& error);
    // The Wayland socket's full path, for WAYLAND_DISPLAY.
    const std::string& Display() const { return m_display; }
    // A window with this app id, its program's file named so too; its
    // process, 0 when it did not start.
    pid_t StartProgram(const std::string& appId);
    // Ends one program (its window closes).
    void StopProgram(pid_t pid);
    // Gives the focus to the window of this app id; false when KWin has
    // no such window (yet).
    bool Focus(const std::string& appId);
    // Ends the compositor and its programs; Start starts it again on the
    // same socket. The folders and the system bus go with the desk.
    void Stop();

private:
    pid_t Spawn(const std::vector<std::string>& command, bool program);
    bool KwinOnBus();

    std::string m_root, m_run, m_display, m_kwin, m_program, m_systemBus;
    pid_t m_systemBusPid = 0;
    pid_t m_compositor = 0;
    std::vector<pid_t> m_programs;
    // The desk's own connection to the session bus, served on a context of
    // its own, and the object the focus scripts call back.
    GMainContext* m_context = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_object = 0;
    unsigned m_focusSerial = 0;
    unsigned m_focusAnswered = 0;
    bool m_focusFound = false;
};

} // namespace orv::linux_test
