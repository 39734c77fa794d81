// Linux backend of the clock: the monotonic clock, which no change of the
// wall-clock time moves, in milliseconds that wrap as a 32-bit tick count.
// A pause waits on a condition that only the service's stop (SIGTERM,
// handled on the bus thread) signals, so it runs its full length until then.
#include "backends/linux/linux_backends.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace orv::linux_ {

namespace {

class MonotonicClock final : public IClock {
public:
    std::uint32_t TickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                          static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
    }
    void Sleep(std::uint32_t ms) override {
        // steady_clock is CLOCK_MONOTONIC: a signal or a clock change neither
        // shortens nor stretches the pause.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lock(m_lock);
        m_woken.wait_until(lock, end, [this] { return m_interrupted; });
    }
    void Interrupt() override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_interrupted = true;
        }
        m_woken.notify_all();
    }
    bool Interrupted() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_interrupted;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    bool m_interrupted = false;
};

} // namespace

IClock& LinuxClock() {
    static MonotonicClock clock;
    return clock;
}

} // namespace orv::linux_
