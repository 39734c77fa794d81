// orvctl run by the tests that drive it beside the service: in targets that
// know where it is (ORV_ORVCTL_PATH), in the service's environment.
#pragma once

#include "bus_support.h"

#include <sstream>
#include <string>
#include <vector>

namespace orv::linux_test {

// Runs orvctl to its end; 0 when it exits with 0.
inline int RunOrvctl(const std::vector<std::string>& args, std::vector<std::string> env) {
    std::vector<std::string> argv{ORV_ORVCTL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    gint status = -1;
    g_spawn_sync(nullptr, argp.data(), envp.data(), G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                 nullptr, nullptr, &status, nullptr);
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// Gives the first `count` keys of `slot`'s profile a macro each (a function
// code the keyboard keeps as one), which makes an upload of that profile
// take about 3 s a macro.
inline void GiveMacros(const std::vector<std::string>& env, int slot, int count) {
    gchar* out = nullptr;
    std::vector<std::string> argv{ORV_ORVCTL_PATH, "keys"};
    auto argp = Pointers(argv);
    ASSERT_TRUE(g_spawn_sync(nullptr, argp.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                             nullptr, nullptr, nullptr));
    std::istringstream keys(out);
    g_free(out);
    int given = 0;
    for (std::string key; given < count && std::getline(keys, key);) {
        ASSERT_EQ(RunOrvctl({"profile", "assign", std::to_string(slot), key, "function",
                             std::to_string(512 + given)},
                            env),
                  0)
            << key;
        ++given;
    }
    ASSERT_EQ(given, count);
}

} // namespace orv::linux_test
