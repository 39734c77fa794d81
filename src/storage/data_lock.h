// The data folder's lock: every read-change-write of config.ini or a profile
// file by the service, orvctl or any other program of ours happens under it,
// so two of them never interleave their steps and lose one's change. It is
// held only for the step itself, never across a pause for the keyboard.
//
// Takes nest on a thread: an inner one (a save inside a larger edit) finds
// the lock held and takes nothing.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <memory>

namespace orv {

// How long a writer waits for another of our programs to finish its step.
// Steps take milliseconds; one that outlasts this is stuck (a stopped
// process), and the write then goes ahead without it, merging key by key
// as writes beside the configuration program always do.
constexpr std::uint32_t kDataLockWaitMs = 5000;

class CDataFolderLock {
public:
    CDataFolderLock();
    ~CDataFolderLock();
    CDataFolderLock(const CDataFolderLock&) = delete;
    CDataFolderLock& operator=(const CDataFolderLock&) = delete;

    // Whether this thread holds the lock now (through this take or an outer one).
    bool Held() const { return m_held; }

private:
    std::unique_ptr<IFolderLock> m_lock;
    bool m_outer = false; // this take is the thread's outermost one
    bool m_held = false;
};

} // namespace orv
