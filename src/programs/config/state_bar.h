// The keyboard's state always in sight above the pages: the service and the
// keyboard, what the service is doing, the six slots to choose from, and
// whether the keyboard holds what the files do.
#pragma once

#include "programs/config/edit_context.h"

#include <gtkmm.h>

#include <array>

namespace orv::config {

class StateBar {
public:
    explicit StateBar(EditContext& context);

    Gtk::Widget& Widget() { return m_bar; }
    // A slot the user chose.
    sigc::signal<void(int)>& SignalSlotChosen() { return m_slotChosen; }

    // Shows the service's state; returns why the keyboard cannot be written
    // now, empty when it can.
    Glib::ustring Show(bool serviceFailed, bool differs);

private:
    EditContext& m_context;
    Gtk::Box m_bar{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label m_connection, m_activity, m_differs, m_writeReason;
    Gtk::ProgressBar m_progress;
    std::array<Gtk::ToggleButton*, 6> m_slots{};
    bool m_updating = false;
    sigc::signal<void(int)> m_slotChosen;
};

} // namespace orv::config
