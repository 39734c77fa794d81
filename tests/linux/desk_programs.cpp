/*
 * Helpers shared by the tests' headless desks: quoting text for their scripts, making their
 * folders, and ending child processes with a grace before SIGKILL. DeskPrograms records the pid of
 * each program a desk starts, so that StopProgram ends one of them and EndPrograms ends all that
 * are left, each at most once.
 */
#include "desk_programs.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace orv::linux_test {

std::string JsString(const std::string& text) {
    std::string quoted = "\"";
    // Only '"' and '\\' are escaped, e.g. a"b becomes "a\"b".
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string MakeDeskFolder(const std::string& stem, std::string& error) {
    gchar* made = g_dir_make_tmp((stem + "-XXXXXX").c_str(), nullptr);
    if (made == nullptr) {
        error = "no folder";
        return {};
    }
    std::string folder = made;
    g_free(made);
    return folder;
}

void EndProcess(pid_t pid, int graceMs) {
    kill(pid, SIGTERM);
    // Checks every 10 ms, so the default 5000 ms grace is up to 500 checks; any nonzero waitpid, a
    // reaped child or an error, ends the wait.
    for (int waited = 0; waited < graceMs; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void DeskPrograms::StopProgram(pid_t pid) {
    // Only a kept pid is ended, and it is removed first so EndPrograms does not end it a second
    // time.
    auto it = std::find(m_programs.begin(), m_programs.end(), pid);
    if (it == m_programs.end())
        return;
    m_programs.erase(it);
    EndProcess(pid);
}

pid_t DeskPrograms::Keep(pid_t pid) {
    // A failed start (0) is not kept, so it is never signalled.
    if (pid != 0)
        m_programs.push_back(pid);
    return pid;
}

void DeskPrograms::EndPrograms() {
    for (pid_t pid : m_programs)
        EndProcess(pid);
    m_programs.clear();
}

bool DeskPrograms::CopyProgram(const std::string& from, const std::string& path) {
    std::error_code failed;
    // The error_code forms do not throw; an existing file at path is not copied over, and the
    // result is whether the last step reported an error.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
    if (!std::filesystem::exists(path))
        std::filesystem::copy_file(from, path, failed);
    return !failed;
}

} // namespace orv::linux_test
