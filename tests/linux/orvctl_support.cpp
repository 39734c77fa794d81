#include "orvctl_support.h"

#include "bus_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace orv::linux_test {

namespace {

// Static initialisation runs on the test program's main thread, the one
// whose main context the tests' stand-ins serve on.
const std::thread::id kMainThread = std::this_thread::get_id();

// What can be read from a descriptor now, without waiting.
void TakeAvailable(int fd, std::string& text) {
    // Stops at end of file (0) or when a non-blocking read has nothing yet (-1), and skips a
    // closed descriptor.
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
}

} // namespace

OrvctlRun::~OrvctlRun() {
    Abandon();
}

// A run already reaped by Ended is not killed again; any other run gets SIGKILL and a blocking
// wait, so no zombie remains.
void OrvctlRun::Abandon() {
    if (m_pid != 0 && !m_ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    Close();
}

OrvctlRun::OrvctlRun(OrvctlRun&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)), m_out(std::exchange(other.m_out, -1)),
      m_err(std::exchange(other.m_err, -1)), m_ended(std::exchange(other.m_ended, false)),
      m_status(other.m_status), m_args(std::move(other.m_args)) {}

OrvctlRun& OrvctlRun::operator=(OrvctlRun&& other) noexcept {
    if (this != &other) {
        Abandon();
        m_pid = std::exchange(other.m_pid, 0);
        m_out = std::exchange(other.m_out, -1);
        m_err = std::exchange(other.m_err, -1);
        m_ended = std::exchange(other.m_ended, false);
        m_status = other.m_status;
        m_args = std::move(other.m_args);
    }
    return *this;
}

void OrvctlRun::Close() {
    if (m_pid != 0)
        g_spawn_close_pid(m_pid);
    if (m_out >= 0)
        close(m_out);
    if (m_err >= 0)
        close(m_err);
    m_pid = 0;
    m_out = m_err = -1;
    m_ended = false;
}

// argv is `before`, then orvctl's path, then `args`, so before {"a"} with args {"keys"} runs a
// <orvctl> keys. Without G_SPAWN_SEARCH_PATH the first word must be a path, and the child gets
// only `env`.
bool OrvctlRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::vector<std::string>& before) {
    std::vector<std::string> argv = before;
    argv.push_back(ORV_ORVCTL_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envCopy = env;
    auto argp = Pointers(argv);
    auto envp = Pointers(envCopy);
    m_args = args;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argp.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                                  nullptr, nullptr, &m_pid, nullptr, &m_out, &m_err, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        // Left at 0 so Finish returns code -1 and the destructor does nothing.
        m_pid = 0;
        return false;
    }
    // Read as it is written: a long output never fills a pipe and stalls it.
    fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    fcntl(m_err, F_SETFL, fcntl(m_err, F_GETFL) | O_NONBLOCK);
    return true;
}

bool OrvctlRun::Ended() {
    // Once reaped, the pid is never waited for again, and m_status keeps its status for Finish.
    if (!m_ended && m_pid != 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_ended = true;
    return m_ended;
}

std::string OrvctlRun::TakeOutput() {
    std::string text;
    TakeAvailable(m_out, text);
    return text;
}

OrvctlResult OrvctlRun::Finish(int timeoutMs) {
    OrvctlResult result;
    if (m_pid == 0)
        return result;
    const bool runContext = std::this_thread::get_id() == kMainThread;
    const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
    while (!Ended()) {
        if (runContext) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        // Waits at most 10 ms for either pipe, then drains both, so a child that writes more than
        // a pipe holds never blocks.
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        poll(fds, 2, 10);
        TakeAvailable(m_out, result.out);
        TakeAvailable(m_err, result.err);
        if (g_get_monotonic_time() > deadline)
            break;
    }
    // An exit by signal gives -1, and so does passing the deadline, after which the child is
    // killed and reaped.
    if (m_ended) {
        result.code = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    } else {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // Output written just before exit is still in the pipes after Ended has reaped the child.
    TakeAvailable(m_out, result.out);
    TakeAvailable(m_err, result.err);
    Close();
    return result;
}

OrvctlResult RunOrvctl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       int timeoutMs, const std::vector<std::string>& before) {
    OrvctlRun run;
    if (!run.Start(args, env, before))
        return {};
    return run.Finish(timeoutMs);
}

// `keys` prints one key per line, and the i-th key gets function 512 + i, so a count of 2 gives
// 512 and 513. A failed ASSERT ends only this helper.
void GiveMacros(const std::vector<std::string>& env, int slot, int count) {
    const OrvctlResult keys = RunOrvctl({"keys"}, env);
    ASSERT_EQ(keys.code, 0) << keys.err;
    std::istringstream lines(keys.out);
    int given = 0;
    for (std::string key; given < count && std::getline(lines, key);) {
        const OrvctlResult assign = RunOrvctl({"profile", "assign", std::to_string(slot), key,
                                               "function", std::to_string(512 + given)},
                                              env);
        ASSERT_EQ(assign.code, 0) << key << ": " << assign.err;
        ++given;
    }
    ASSERT_EQ(given, count);
}

} // namespace orv::linux_test
