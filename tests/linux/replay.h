// A recording made with `orvane-hid --record` (hidlib/stacks/hidraw/
// hidraw_recording.h), read back, and played by an emulated node: the
// recorded devices under umockdev, the keyboard's recorded answers given to
// the service's queries, and what the service sends checked against what
// was recorded.
#pragma once

#include "emulated_keyboard.h"
#include "traffic.h"

#include <string>
#include <vector>

namespace orv::linux_test {

struct Recording {
    std::string description; // umockdev's text form
    std::string node;        // the recorded node, "/dev/hidraw3"
    struct Event {
        double ms = 0;
        std::string kind; // write, set-feature, get-feature, input
        Bytes bytes;
    };
    std::vector<Event> events; // of `node`
};

// Empty `node` when the file holds no recording.
Recording ReadRecording(const std::string& path);

// What the service must send: the recording's writes and SET_FEATUREs.
Traffic SentIn(const Recording& recording);
// What the service sent, from the node's events.
Traffic Sent(const std::vector<NodeEvent>& events);

// Plugs in the recorded devices; their node answers as recorded.
void PlayRecording(EmulatedKeyboards& keyboards, const Recording& recording);

} // namespace orv::linux_test
