// The window's About and keyboard-shortcuts windows, opened from its
// primary menu (and Ctrl+? for the shortcuts).
#pragma once

#include "client/service_view.h"

#include <gtkmm.h>

#include <string>

namespace orv::config {

// `service` is null when no service runs; `report` is the report for a bug
// report, shown under Troubleshooting to copy or save.
void ShowAbout(Gtk::Window& parent, const programs::ServiceView* service,
               const std::string& serviceVersion, const std::string& report);

void ShowShortcuts(Gtk::Window& parent);

} // namespace orv::config
