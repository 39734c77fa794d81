// The windows that the bus's clients stand for: a suite program on the bus
// registers a title, and the service's core sees a window of that title
// (a stand-in of the Linux window system) until the client takes it back
// or leaves the bus. Safe from any thread: the bus thread registers the
// clients' own titles, the loop those of a suite program the shell starts.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orv::linux_ {

class ClientWindows {
public:
    // What one client may stand for: every window of the suite a few times
    // over, and titles as long as a window title the suite uses can be
    // (MAX_PATH less the terminator). Without a bound any client could grow
    // the service without end.
    static constexpr std::size_t kMaxWindowsPerClient = 64;
    static constexpr std::size_t kMaxTitleUnits = 259;

    // A window of `title` ("parent/child" for a child, whose parent is made
    // too when the client has none) stands for the client `sender` (its
    // unique bus name). Null when it does now, or was already; otherwise why not.
    const char* Register(const std::string& sender, const std::string& title);
    // The client's windows of `title` are gone, with their children; false
    // when it had none.
    bool Unregister(const std::string& sender, const std::string& title);
    // The client left the bus: every window it stood for is gone.
    void Left(const std::string& sender);

private:
    struct Client {
        std::vector<std::pair<std::string, WndHandle>> windows; // bus title, stand-in
    };

    std::mutex m_lock;
    std::map<std::string, Client> m_clients; // by unique bus name
};

} // namespace orv::linux_
