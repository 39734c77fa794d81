// Asks before an edit that replaces or throws away a whole profile: a
// message dialog over the window, the edit run only on its confirming
// answer.
#pragma once

#include <gtkmm.h>

#include <functional>

namespace orv::config {

struct Question {
    Glib::ustring heading; // "Reset Slot 2 to Defaults?"
    Glib::ustring body;    // what goes, and that Undo brings it back
    Glib::ustring confirm; // the confirming answer, with its mnemonic: "_Reset"
};

void Confirm(Gtk::Window& parent, const Question& question, std::function<void()> onConfirm);

} // namespace orv::config
