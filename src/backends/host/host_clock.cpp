/*
 * A virtual millisecond clock whose every member takes m_lock, so the service and a test may share
 * it across threads; time moves only through Sleep and SetNow.
 */
#include "backends/host/host_clock.h"

namespace orv::host {

std::uint32_t VirtualClock::TickCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
}

void VirtualClock::Sleep(std::uint32_t ms) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_interrupted)
        return;
    // Unsigned, so the count wraps past 2^32 as a tick count does.
    m_now += ms;
    pauses.push_back(ms);
}

void VirtualClock::Interrupt() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_interrupted = true;
}

bool VirtualClock::Interrupted() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_interrupted;
}

void VirtualClock::SetNow(std::uint32_t now) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_now = now;
}

} // namespace orv::host
