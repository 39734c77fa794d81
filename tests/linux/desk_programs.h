// What every headless desk of the tests (SwayDesk, GnomeDesk, KwinDesk)
// does with the processes it starts: each ends on SIGTERM, or is killed
// after a grace, and the programs shown on the desk end with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::linux_test {

// A JavaScript string literal of `text`, for the scripts a desk runs in
// its compositor (app ids and bus names).
std::string JsString(const std::string& text);

// A fresh folder of a desk's own under the temporary folder, named from
// `stem` ("orv-sway"); empty, with the reason in `error`, on failure.
std::string MakeDeskFolder(const std::string& stem, std::string& error);

// Ends a child process and waits for it, killing it after `graceMs`.
void EndProcess(pid_t pid, int graceMs = 5000);

class DeskPrograms {
public:
    // Ends one program the desk started (its window closes); any other
    // process is left alone.
    void StopProgram(pid_t pid);

protected:
    DeskPrograms() = default;
    ~DeskPrograms() = default;
    DeskPrograms(const DeskPrograms&) = delete;
    DeskPrograms& operator=(const DeskPrograms&) = delete;

    // Keeps a program just started (0 when it did not start); returns it.
    pid_t Keep(pid_t pid);
    void EndPrograms();
    // A copy of the program file `from` at `path` (made once), so that a
    // program runs under the file name a link names; false when it failed.
    static bool CopyProgram(const std::string& from, const std::string& path);

private:
    std::vector<pid_t> m_programs;
};

} // namespace orv::linux_test
