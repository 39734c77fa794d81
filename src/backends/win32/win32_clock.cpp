// Windows backend of the clock: the system tick count and real pauses. A
// pause is a wait on an event that only the service's stop sets, so it
// lasts exactly as long as a plain Sleep until then.
#include "backends/win32/win32_backends.h"

#include <windows.h>

#include <atomic>

namespace orv::win32 {

namespace {

class Win32SystemClock final : public IClock {
public:
    Win32SystemClock() : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    std::uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(std::uint32_t ms) override {
        if (m_interrupted.load())
            return;
        if (m_stop != nullptr)
            WaitForSingleObject(m_stop, ms);
        else
            ::Sleep(ms);
    }
    void Interrupt() override {
        m_interrupted.store(true);
        if (m_stop != nullptr)
            SetEvent(m_stop);
    }
    bool Interrupted() override { return m_interrupted.load(); }

private:
    HANDLE m_stop;
    std::atomic<bool> m_interrupted{false};
};

} // namespace

IClock& Win32Clock() {
    static Win32SystemClock clock;
    return clock;
}

} // namespace orv::win32
