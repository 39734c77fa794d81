/*
 * Builds and runs a headless sway desk for tests. Prepare makes the desk's root folder, a run
 * folder and a home folder owned by nobody, and a config with one headless output. Start calls
 * Prepare, spawns sway through Spawn and polls for its sockets. Spawn runs any command as nobody
 * with a cleared environment, and StartProgram and Focus reach the windows through it and through
 * swaymsg. Stop ends the programs before the compositor.
 */
#include "sway_desk.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orv::linux_test {

namespace {} // namespace

// Stop comes before the folder goes, since sway's sockets live in the run folder.
SwayDesk::~SwayDesk() {
    Stop();
    if (!m_root.empty())
        std::filesystem::remove_all(m_root);
}

bool SwayDesk::Prepare(std::string& error) {
    // A prepared desk keeps its folders, so a Start after Stop reuses the same Wayland socket
    // path.
    if (!m_root.empty())
        return true;
    if (geteuid() != 0) {
        error = "the compositor runs as nobody, which needs root";
        return false;
    }
    m_root = MakeDeskFolder("orv-sway", error);
    if (m_root.empty())
        return false;
    m_run = m_root + "/run";
    // 0755 lets nobody pass through the root, while the run and home folders below are 700 and
    // nobody's own.
    std::filesystem::permissions(m_root, std::filesystem::perms(0755));
    std::string folders = "mkdir -m 700 '" + m_run + "' '" + m_root +
                          "/home' && chown nobody:nogroup '" + m_run + "' '" + m_root + "/home'";
    if (std::system(folders.c_str()) != 0) {
        error = "cannot make the folders";
        return false;
    }
    std::ofstream(m_root + "/config") << "output HEADLESS-1 resolution 1280x720\n";
    // Known before sway starts, and it matches the WAYLAND_DISPLAY=wayland-1 that Spawn sets.
    m_display = m_run + "/wayland-1";
    return true;
}

bool SwayDesk::Start(std::string& error) {
    if (!Prepare(error))
        return false;
    // Cleared so that a path from an earlier run is not taken as a sign that sway is up.
    m_ipc.clear();
    m_sway = Spawn({"sway", "-c", m_root + "/config"});
    // Polls every 10 ms for up to 5000 ms. The IPC socket is looked for only once the Wayland
    // socket exists, and the last matching entry wins.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (std::filesystem::exists(m_display)) {
            for (const auto& entry : std::filesystem::directory_iterator(m_run)) {
                if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
                    m_ipc = entry.path();
            }
        }
        if (!m_ipc.empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "sway did not come up";
    return false;
}

pid_t SwayDesk::Spawn(const std::vector<std::string>& command) {
    pid_t pid = fork();
    // The parent gets the child's pid, or 0 when fork failed.
    if (pid != 0)
        return pid < 0 ? 0 : pid;
    // `env -i` drops the test's environment, so the child sees only the variables listed here.
    std::vector<std::string> args = {"setpriv",
                                     "--reuid=nobody",
                                     "--regid=nogroup",
                                     "--clear-groups",
                                     "env",
                                     "-i",
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + m_root + "/home",
                                     "XDG_RUNTIME_DIR=" + m_run,
                                     "WAYLAND_DISPLAY=wayland-1",
                                     "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1",
                                     "WLR_RENDERER=pixman"};
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    // argv points into the strings of `args`, which live until exec.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Only stdout and stderr are silenced; stdin is kept.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp("setpriv", argv.data());
    // Reached only when exec fails.
    _exit(127);
}

pid_t SwayDesk::StartProgram(const std::string& appId, const std::string& executable) {
    std::string program = "foot";
    if (!executable.empty()) {
        // Returns 0 when the copy of foot under the new name could not be made.
        program = m_root + "/bin/" + executable;
        if (!CopyProgram("/usr/bin/foot", program))
            return 0;
    }
    // The terminal runs a command of its own: nobody's shell lets no one in.
    pid_t pid = Spawn({program, "--app-id=" + appId, "sleep", "600"});
    return Keep(pid);
}

bool SwayDesk::Focus(const std::string& appId) {
    // Returns true only when swaymsg exits with 0.
    std::string command = "swaymsg -s '" + m_ipc + "' '[app_id=" + appId + "] focus' >/dev/null";
    return std::system(command.c_str()) == 0;
}

void SwayDesk::Stop() {
    EndPrograms();
    if (m_sway > 0)
        EndProcess(m_sway);
    // Zeroed so that a second Stop leaves sway alone.
    m_sway = 0;
}

} // namespace orv::linux_test
