/*
 * Counts named mutexes by name within this process. Each CreateNamedMutex adds one reference and a
 * fresh handle mapped to the name, and CloseHandle drops that reference. HoldElsewhere adds a
 * reference with no handle, so a later create of the same name reports it as already existing.
 * ReleaseMutex changes nothing; only closing a handle lowers a count.
 */
#include "backends/host/host_kernel.h"

#include "base/wstr.h"

#include <cstring>

namespace orv::host {

KernelHandle HostKernel::CreateNamedMutex(std::u16string_view name, bool& alreadyExisted) {
    // Set before the failure check, so a failed create never reports an earlier holder.
    alreadyExisted = false;
    if (failMutexCreation)
        return 0;
    std::u16string key(name);
    // operator[] inserts a zero count for a new name; after HoldElsewhere(u"X") the count is 1 and
    // the next create of u"X" reports true.
    alreadyExisted = m_mutexRefs[key] > 0;
    ++m_mutexRefs[key];
    KernelHandle handle = m_next++;
    m_handles[handle] = key;
    return handle;
}

void HostKernel::ReleaseMutex(KernelHandle) {}

void HostKernel::CloseHandle(KernelHandle handle) {
    // Handles this object never issued, or already closed, are ignored.
    auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return;
    // Erasing at zero keeps names with no holder out of MutexExists.
    if (--m_mutexRefs[it->second] == 0)
        m_mutexRefs.erase(it->second);
    m_handles.erase(it);
}

void HostKernel::HoldElsewhere(std::u16string_view name) {
    ++m_mutexRefs[std::u16string(name)];
}

std::u16string HostKernel::SystemErrorText(std::uint32_t code) {
    // Code 0 gives an empty text without asking the C library.
    if (code == 0)
        return {};
    return FromUtf8(std::strerror(static_cast<int>(code)));
}

bool HostKernel::MutexExists(std::u16string_view name) {
    auto it = m_mutexRefs.find(std::u16string(name));
    return it != m_mutexRefs.end() && it->second > 0;
}

// ---------------------------------------------------------------- debug

void HostDebugOutput::Write(std::u16string_view text) {
    // Write may come from several threads; the lock guards lines.
    std::lock_guard<std::mutex> guard(m_lock);
    lines.emplace_back(text);
}

} // namespace orv::host
