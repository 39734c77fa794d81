// Which messages a client may post to the service, and what becomes of a
// client's request while others wait behind the keyboard work in progress.
#pragma once

#include "backends/linux/linux_windows.h"

#include <cstddef>
#include <vector>

namespace orv::linux_ {

// How many clients' requests may wait behind the keyboard work in progress.
// Identical ones coalesce, so this is reached only by that many different
// ones; each may be a whole upload of minutes, and a client that asks for
// more is told to wait rather than have the keyboard busy for hours.
inline constexpr std::size_t kMaxWaitingRequests = 32;

// The messages the suite's programs post to the service (protocol.md).
// Everything else the main window handles is the service's own: creation
// and destruction, its device connection's notices, a key's program, the
// system's; a client that could post those could end the service, replay
// its start or start programs.
bool IsClientRequest(MsgId msg);

// What becomes of a client's request while others wait (the keyboard is
// busy). One identical to a request still waiting, with only inert ones or
// identical ones behind it, is carried out by that one: it has not begun,
// so it reads the files as they are when it runs, as the new one would. A
// slot selection takes the place of one still waiting when nothing but
// inert requests wait behind that: the newest selection wins, and an
// upload asked for after the older one still writes the slot it was asked
// for. Past the bound, a request is refused.
LinuxWindowSystem::RequestPlan PlanRequest(const std::vector<LinuxWindowSystem::Request>& waiting,
                                           const LinuxWindowSystem::Request& request);

} // namespace orv::linux_
