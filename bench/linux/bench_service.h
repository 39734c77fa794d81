// What the Linux service benchmarks share: the session bus they run on, a
// temporary home for the service's settings, and the service started on its
// own name.
#pragma once

#include <gio/gio.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace orv::bench {

// The session bus; ends the program with a message when there is none.
GDBusConnection* SessionBusOrExit();

// A method call that must succeed; ends the program with the error otherwise.
GVariant* CallOrExit(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
                     const char* method, GVariant* params);

bool ServiceNameOwned(GDBusConnection* bus);

// A folder of the run's own as the service's XDG_CONFIG_HOME (set in this
// process's environment, which the service inherits), removed with Remove.
class TempHome {
public:
    // `prefix`: the folder's name in /tmp before the random part. Ends the
    // program when the folder cannot be made.
    explicit TempHome(const char* prefix);
    const std::string& Path() const { return m_path; }
    // True when the folder and everything in it are gone.
    bool Remove();

private:
    std::string m_path;
};

// Starts the service with `args` and waits until it owns its name: its
// process, or -1 (with a message) when it does not take the name within
// `timeoutMs`.
pid_t StartService(GDBusConnection* bus, const std::vector<std::string>& args,
                   int timeoutMs = 5000);

} // namespace orv::bench
