#include "editing/keyboard_match.h"

namespace orv {

namespace {

bool IsSlot(int slot) {
    return slot >= 0 && slot < KeyboardMatch::kSlots;
}

} // namespace

void KeyboardMatch::Edited(int slot) {
    if (!IsSlot(slot))
        return;
    m_differs[static_cast<std::size_t>(slot)] = true;
    // The upload may have read the file before this edit: only a later
    // write makes the keyboard hold it for sure.
    if (m_write && m_write->slot == slot)
        m_write->edited = true;
}

void KeyboardMatch::WriteAsked(int slot, bool queued) {
    if (!IsSlot(slot))
        return;
    m_write = Write{slot, queued ? 1 : 0, false, false};
}

void KeyboardMatch::ServiceState(int slot, bool busy) {
    if (!m_write)
        return;
    // The service writes its current slot when the upload runs: once it has
    // moved to another, what it wrote is not known.
    if (slot != m_write->slot) {
        m_write.reset();
        return;
    }
    if (busy) {
        m_write->busy = true;
        return;
    }
    if (!m_write->busy)
        return;
    m_write->busy = false;
    if (m_write->endsBefore > 0) {
        --m_write->endsBefore; // someone else's work ended; ours runs next
        return;
    }
    if (!m_write->edited)
        m_differs[static_cast<std::size_t>(m_write->slot)] = false;
    m_write.reset();
}

bool KeyboardMatch::Differs(int slot) const {
    return IsSlot(slot) && m_differs[static_cast<std::size_t>(slot)];
}

} // namespace orv
