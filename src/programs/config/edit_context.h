// What every page of the configuration window edits through: the slot's
// model, the window's one undo history, the service, and the toast that
// says why an edit did not land.
#pragma once

#include "client/service_client.h"
#include "editing/change_notice.h"
#include "editing/edit_history.h"
#include "editing/profile_model.h"

#include <gtkmm.h>

#include <chrono>
#include <vector>

namespace orv::config {

using Clock = std::chrono::steady_clock;

// Where the timing lines go (ORVANE_CONFIG_TIMINGS=1); null when off.
struct Timings {
    bool on = false;
    Clock::time_point start;
    void Line(const char* what, Clock::time_point since) const;
};

class EditContext {
public:
    virtual ~EditContext() = default;

    virtual ProfileModel& Model() = 0;
    virtual int Slot() const = 0;
    virtual EditHistory& History() = 0;
    virtual const ChangeNotices& Notices() const = 0;
    virtual programs::ServiceClient& Client() = 0;
    virtual Gtk::Window& Window() = 0;
    virtual const Timings& Timing() const = 0;

    virtual void Toast(const Glib::ustring& text) = 0;
    // Takes an edit's outcome: a saved edit is told to the service, any
    // other says why nothing was written. Whether it was saved.
    virtual bool Done(EditResult result, const Glib::ustring& what, bool profileEdit = true) = 0;
    // The polling rate and key mode as the settings now hold them, to the keyboard.
    virtual void TellOptions() = 0;
    // The six slots' profile names, as the service or the files have them.
    virtual std::vector<Glib::ustring> SlotNames() = 0;
};

} // namespace orv::config
