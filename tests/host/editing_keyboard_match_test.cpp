// When the window may say the keyboard holds a slot's saved profile: only
// after an upload of that slot that the window asked for has ended, with
// no edit of it since.
#include "editing/keyboard_match.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orv {
namespace {

// Each case runs its steps on a fresh match in which slots 1 and 2 were edited, then checks
// whether slot 2 still differs, with slots 1 and 0 checked as controls.
TEST(KeyboardMatch, OnlyTheEndOfTheSlotsOwnUploadClearsTheDifference) {
    struct Case {
        const char* what;
        std::function<void(KeyboardMatch&)> steps;
        bool differs; // slot 2, at the end
    };
    // One busy call followed by one idle call stands for one whole upload of that slot by the
    // service.
    auto busy = [](KeyboardMatch& m, int slot) { m.ServiceState(slot, true); };
    auto idle = [](KeyboardMatch& m, int slot) { m.ServiceState(slot, false); };
    const std::vector<Case> cases = {
        {"written while the service was idle",
         [&](KeyboardMatch& m) {
             m.WriteAsked(2, false);
             busy(m, 2);
             idle(m, 2);
         },
         false},
        {"queued: the upload in progress ends first",
         [&](KeyboardMatch& m) {
             // With true the write waits behind an upload already running, so this first busy and
             // idle pair belongs to that upload and must leave slot 2 differing.
             m.WriteAsked(2, true);
             busy(m, 2);
             idle(m, 2);
         },
         true},
        {"queued: then its own upload ends",
         [&](KeyboardMatch& m) {
             m.WriteAsked(2, true);
             busy(m, 2);
             idle(m, 2);
             busy(m, 2);
             idle(m, 2);
         },
         false},
        {"another client's upload, no write asked",
         [&](KeyboardMatch& m) {
             busy(m, 2);
             idle(m, 2);
         },
         true},
        {"the slot changed before the upload ran",
         [&](KeyboardMatch& m) {
             m.WriteAsked(2, true);
             busy(m, 2);
             idle(m, 2);
             // An upload of slot 3 runs between the queued write and slot 2's next upload, and the
             // case expects that later slot 2 upload to leave the difference in place.
             busy(m, 3);
             idle(m, 3);
             busy(m, 2);
             idle(m, 2);
         },
         true},
        {"an edit while the upload ran",
         [&](KeyboardMatch& m) {
             m.WriteAsked(2, false);
             busy(m, 2);
             m.Edited(2);
             idle(m, 2);
         },
         true},
        {"the service went away during the upload",
         [&](KeyboardMatch& m) {
             m.WriteAsked(2, false);
             busy(m, 2);
             m.ServiceGone();
             idle(m, 2);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardMatch match;
        // Slot 0 is never edited, so it must not differ; slot 1 is edited but no step writes it,
        // so it must differ in every case.
        match.Edited(1);
        match.Edited(2);
        c.steps(match);
        EXPECT_EQ(match.Differs(2), c.differs);
        EXPECT_TRUE(match.Differs(1)); // never written
        EXPECT_FALSE(match.Differs(0));
    }
}

} // namespace
} // namespace orv
