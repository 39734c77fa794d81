/*
 * A mutex guards the board's state record and observer list, shared between the service thread and
 * clients on other threads. Publish stores a changed record, then notifies observers from a copy
 * of the list, outside the lock. RequestServiceStop interrupts the clock before closing the
 * window.
 */
#include "app/service_api.h"

#include "platform/platform.h"

#include <algorithm>

namespace orv {

bool ServiceState::operator==(const ServiceState& other) const {
    return slot == other.slot && plugged == other.plugged &&
           firmwareVersion == other.firmwareVersion && currentProfile == other.currentProfile &&
           profileNames == other.profileNames && uploadProgress == other.uploadProgress &&
           activity == other.activity && perAppSwitching == other.perAppSwitching;
}

ServiceState ServiceStateBoard::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

std::vector<IServiceObserver*> ServiceStateBoard::Observers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_observers;
}

void ServiceStateBoard::Publish(const ServiceState& state) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An equal record is dropped, so observers hear only real changes.
        if (state == m_state)
            return;
        m_state = state;
    }
    // Observers() copies the list under the lock. Notifying outside it lets an observer call
    // AddObserver or RemoveObserver without deadlocking on the non-recursive mutex.
    for (IServiceObserver* observer : Observers())
        observer->StateChanged(state);
}

void ServiceStateBoard::TellProfileChanged(int slot) {
    for (IServiceObserver* observer : Observers())
        observer->ProfileChanged(slot);
}

void ServiceStateBoard::AddObserver(IServiceObserver* observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A duplicate add is ignored, so each observer is told once per change.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void ServiceStateBoard::RemoveObserver(IServiceObserver* observer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

void RequestServiceStop(const ServiceStateBoard& board) {
    // Interrupting first makes Dispatch drop every message still queued, apart from the window's
    // close and destroy. When there is no window, or the post fails, the loop is ended directly.
    Clock().Interrupt();
    const WndHandle wnd = board.ServiceWindow();
    if (wnd == kNoWindow || !Windows().PostMsg(wnd, WM_CLOSE, 0, 0))
        Windows().QuitLoop(0);
}

} // namespace orv
