// The window's header: undo and redo, the switcher of the pages, writing to
// the keyboard and the primary menu, each on the window's actions (win.undo).
#pragma once

#include <adwaita.h>
#include <gtkmm.h>

namespace orv::config {

Gtk::HeaderBar& MakeHeaderBar(AdwViewStack* pages);

} // namespace orv::config
