// Time: a millisecond tick count and blocking pauses.
#pragma once

#include <cstdint>

namespace orv {

class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint32_t TickCount() = 0;
    // Blocks the calling thread; every fixed pause of the service goes through here.
    virtual void Sleep(std::uint32_t ms) = 0;
    // The service is ending: the pause under way and every later one return
    // at once, from any thread, for good. Keyboard work in progress then runs
    // to its end without waiting, and the keyboard's write path refuses it
    // (Interrupted), so nothing reaches the keyboard after the stop.
    virtual void Interrupt() = 0;
    virtual bool Interrupted() = 0;
};

} // namespace orv
