// A system bus of a test's own with logind's mock on it (python3-dbusmock's
// logind template): what the service follows for sleep and resume, without
// the machine's own system bus.
#pragma once

#include <gio/gio.h>

#include <string>

namespace orv::linux_test {

class LogindMock {
public:
    LogindMock() = default;
    ~LogindMock();
    LogindMock(const LogindMock&) = delete;
    LogindMock& operator=(const LogindMock&) = delete;

    // Starts the bus (its socket in `folder`) and the mock; false, with why,
    // when either did not come up.
    bool Start(const std::string& folder, std::string* why);
    // What DBUS_SYSTEM_BUS_ADDRESS names for the programs under test.
    const std::string& Address() const { return m_address; }
    // logind's PrepareForSleep(sleeping), sent by the mock as logind sends it.
    bool PrepareForSleep(bool sleeping);
    // The same signal sent by another client of the system bus, not logind.
    bool ForgedPrepareForSleep(bool sleeping);
    // Ends the system bus, as a restart of it does.
    void EndBus();

private:
    GPid m_daemon = 0;
    GPid m_mock = 0;
    GDBusConnection* m_bus = nullptr;
    std::string m_address;
};

} // namespace orv::linux_test
