// Whether the keyboard holds each slot's saved profile, as far as the
// configuration window can tell: a slot differs from its first saved edit
// until an upload of that slot, asked for by the window, has ended with no
// edit of it since. The service announces only that it is busy and its slot,
// not whose upload runs, so the window counts: an upload asked for while the
// service was busy runs after the work in progress then.
#pragma once

#include <array>
#include <optional>

namespace orv {

class KeyboardMatch {
public:
    static constexpr int kSlots = 6;

    // A saved edit (or an undo or redo) of `slot`'s profile.
    void Edited(int slot);
    // The window asked the service to write its current slot, `slot`; `queued`
    // when the service was busy with other keyboard work at that moment.
    void WriteAsked(int slot, bool queued);
    // Each state the service announces: its current slot, and whether it is
    // busy with the keyboard (plugging or uploading).
    void ServiceState(int slot, bool busy);
    // The service went away: a write it had not ended never will.
    void ServiceGone() { m_write.reset(); }

    bool Differs(int slot) const;

private:
    struct Write {
        int slot = 0;
        int endsBefore = 0;  // ends of work in progress to see before ours
        bool busy = false;   // the service is seen busy since the last end
        bool edited = false; // an edit of the slot came after the write was asked
    };
    std::array<bool, kSlots> m_differs{};
    std::optional<Write> m_write;
};

} // namespace orv
