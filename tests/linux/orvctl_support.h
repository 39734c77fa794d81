// orvctl run by the tests that drive it beside the service, in the
// environment the test gives (the service's, as a rule): one runner for
// every test, which reads what orvctl prints as it prints it.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace orv::linux_test {

// How an orvctl run ended: its exit code, -1 when it could not start, ran
// past its time or was ended by a signal; and what it printed.
struct OrvctlResult {
    int code = -1;
    std::string out, err;
};

// One orvctl started and not yet waited for, its output in pipes.
class OrvctlRun {
public:
    OrvctlRun() = default;
    ~OrvctlRun();
    OrvctlRun(const OrvctlRun&) = delete;
    OrvctlRun& operator=(const OrvctlRun&) = delete;
    OrvctlRun(OrvctlRun&& other) noexcept;
    OrvctlRun& operator=(OrvctlRun&& other) noexcept;

    // Starts orvctl with `args` in `env`, through the programs of `before`
    // (which end by running it); false, with a test failure, when it cannot
    // start.
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::vector<std::string>& before = {});
    // Waits for it to end; past `timeoutMs` it is killed. On the test's main
    // thread the main context runs meanwhile, so a stand-in the test serves
    // there answers orvctl.
    OrvctlResult Finish(int timeoutMs = 15000);

    // Whether it has ended, without waiting.
    bool Ended();
    // What it has printed on standard output since the last take, without
    // waiting (Finish gives only what is left after it).
    std::string TakeOutput();

    GPid Pid() const { return m_pid; }
    const std::vector<std::string>& Args() const { return m_args; }

private:
    // Kills a run not waited for.
    void Abandon();
    void Close();

    GPid m_pid = 0;
    int m_out = -1, m_err = -1;
    bool m_ended = false;
    int m_status = 0; // once ended
    std::vector<std::string> m_args;
};

// Runs orvctl to its end.
OrvctlResult RunOrvctl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       int timeoutMs = 15000, const std::vector<std::string>& before = {});

// Gives the first `count` keys of `slot`'s profile a macro each (a function
// code the keyboard keeps as one), which makes an upload of that profile
// take about 3 s a macro.
void GiveMacros(const std::vector<std::string>& env, int slot, int count);

} // namespace orv::linux_test
