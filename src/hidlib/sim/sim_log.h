// The simulated keyboard's traffic log: one event per call, transfer, input
// report and plug, and its one-line text form (docs/sim-keyboard.md), the
// same from the host tests, the simulated HidDevice.dll and the Linux
// service's simulated keyboard.
#pragma once

#include "platform/hid_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv::sim {

enum class SimEventKind {
    Filter,   // bytes: the 92-byte filter record (empty for a null filter)
    Callback, // result: 1 when a callback was set, 0 when none
    Open,     // wnd, msg, result
    Close,
    Arrive, // deviceId, usage, page
    Remove, // deviceId, usage, page
    Write,  // deviceId, usage, length, result, bytes written
    Read,   // deviceId, usage, length, result, bytes: the buffer as left
    Input,  // deviceId, usage, length, result (1 = delivered), bytes
    Plug,
    Unplug,
    Slot, // result: the keyboard's new slot
};

struct SimEvent {
    explicit SimEvent(SimEventKind k) : kind(k) {}

    SimEventKind kind;
    std::uint32_t time = 0;
    std::uint32_t deviceId = 0;
    std::uint16_t usage = 0;
    std::uint16_t page = 0;
    std::uint32_t length = 0;
    std::int32_t result = 0;
    WndHandle wnd = kNoWindow;
    MsgId msg = 0;
    std::vector<std::uint8_t> bytes;
};

// One line of the traffic log (see docs/sim-keyboard.md), without the newline.
std::string FormatSimEvent(const SimEvent& event);

} // namespace orv::sim
