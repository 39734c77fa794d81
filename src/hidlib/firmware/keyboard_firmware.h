// The keyboard's firmware as the tests' keyboards play it, the one model
// behind both the simulated keyboard (hidlib/sim) and the modelled HID stack
// (hidlib/stacks/model): what it answers and what it takes as its own, from
// the bytes written to it (docs/keyboard-reports.md). Each of them adds only
// its transport: collections, handles, buffers, the log.
//
// Not thread-safe: its owner's lock covers it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::hid {

class KeyboardFirmware {
public:
    struct Taken {
        std::vector<std::uint8_t> reply; // the reply owed; empty when none
        bool slotTaken = false;          // the report selected a slot (now `slot`)
    };

    // What the keyboard makes of a report written to it: it answers the
    // firmware query (07 80) with its version bytes and the slot query
    // (07 81) with its slot, and takes the slot command (0A 03 s) as its own;
    // every other report changes nothing.
    Taken Take(const std::uint8_t* report, std::size_t length);

    std::uint8_t versionA = 1;
    std::uint8_t versionB = 0;
    std::uint8_t slot = 0;
    // Whether the slot query names slot 0 as 6, as the real keyboard may.
    bool slotZeroAsSix = true;
    // Whether it answers its queries at all, and the slot query in particular
    // (unanswered, the query is taken, as by a keyboard busy elsewhere).
    bool answersQueries = true;
    bool answersSlotQuery = true;
};

} // namespace orv::hid
