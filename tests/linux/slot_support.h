// What the per-app switching tests read from the simulated keyboard's log:
// the slot commands sent since a point, and the watcher's tick they are
// measured against.
#pragma once

#include "x_desk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::linux_test {

// The foreground watcher's fallback period.
constexpr std::uint32_t kTick = 2000;

// The slots commanded since line `from` of the log, in order.
inline std::vector<int> SlotsSince(const std::string& log, std::size_t from) {
    std::vector<int> slots;
    for (const SlotCommand& command : SlotCommands(log, from))
        slots.push_back(command.slot);
    return slots;
}

} // namespace orv::linux_test
