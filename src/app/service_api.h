// What the service does for its clients, typed: the actions a client may
// ask for and the service's state as one record, with notices of its
// changes. The window messages of the suite and the Linux bus both come in
// here, so each action exists once.
//
// The state is published by the service's own thread at every change and
// may be read from any thread: a client that asks while the keyboard is
// busy (an upload's pauses run on the service's thread) is answered from
// the last record at once.
#pragma once

#include "platform/types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orv {

// What the keyboard is busy with.
enum class Activity { Idle, Plugging, Uploading };

struct ServiceState {
    std::uint8_t slot = 0; // 0..5
    bool plugged = false;
    std::u16string firmwareVersion; // as the registry holds it; empty before a plug-in
    std::u16string currentProfile;  // the name of the current slot's profile
    std::array<std::u16string, 6> profileNames;
    std::uint8_t uploadProgress = 0; // 0..100; 0 when no upload runs
    Activity activity = Activity::Idle;
    bool perAppSwitching = false; // a slot links a program and the keyboard is there

    bool operator==(const ServiceState& other) const;
    bool operator!=(const ServiceState& other) const { return !(*this == other); }
};

// Told on the service's thread, after the change, outside every lock of the
// service; an observer must not block it for long.
class IServiceObserver {
public:
    virtual void StateChanged(const ServiceState& state) = 0;
    // The profile file of `slot` was written by the service (a lighting
    // change the keyboard made), or every profile was read again (a reload).
    virtual void ProfileChanged(int slot) = 0;

protected:
    ~IServiceObserver() = default;
};

// The last published state and who is told of its changes; every member is
// safe to call from any thread.
class ServiceStateBoard {
public:
    ServiceState Snapshot() const;
    // Takes `state` and tells the observers when it differs from the last.
    void Publish(const ServiceState& state);
    void TellProfileChanged(int slot);
    void AddObserver(IServiceObserver* observer);
    void RemoveObserver(IServiceObserver* observer);
    // The window that takes the service's requests (posted, so they run in
    // order after the keyboard work in progress); none before it is made
    // and after it is gone.
    void SetServiceWindow(WndHandle wnd) { m_window.store(wnd); }
    WndHandle ServiceWindow() const { return m_window.load(); }

private:
    std::vector<IServiceObserver*> Observers() const;

    mutable std::mutex m_lock;
    ServiceState m_state;
    std::vector<IServiceObserver*> m_observers;
    std::atomic<WndHandle> m_window{kNoWindow};
};

// Ends the service within moments, from any thread, whatever it is doing:
// the clock is interrupted (keyboard work in progress runs on without its
// pauses and writes nothing more to the keyboard), then the service window
// is closed, or the loop told to end when there is none.
void RequestServiceStop(const ServiceStateBoard& board);

class IServiceApi {
public:
    // Each action runs on the service's thread, publishes the state it
    // leaves, and returns once the keyboard has been told. A slot outside
    // 0..5 does nothing; so does every action once the service is stopping
    // (RequestServiceStop), as what is still queued then is dropped.
    virtual void SelectSlot(int slot) = 0;
    virtual void SwitchTemporarily(int slot) = 0;
    // False when no temporary switch is there to go back from.
    virtual bool SwitchBack() = 0;
    // The current slot's profile, read again from disk; with or without its lighting.
    virtual void Upload(bool lighting) = 0;
    // The lighting of `slot`'s profile, read again from disk.
    virtual void UploadSlot(int slot) = 0;
    // Settings and profiles read again from disk; nothing reaches the keyboard.
    virtual void Reload() = 0;

    // A copy of the last published state; from any thread.
    virtual ServiceState State() const = 0;
    virtual void AddObserver(IServiceObserver* observer) = 0;
    virtual void RemoveObserver(IServiceObserver* observer) = 0;

protected:
    ~IServiceApi() = default;
};

} // namespace orv
