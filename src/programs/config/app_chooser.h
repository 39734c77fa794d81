// A dialog of the installed applications, each by its icon and name with
// its program as subtitle, narrowed by a search as one types; the chosen
// application's program is handed back.
#pragma once

#include <adwaita.h>
#include <gtkmm.h>

#include <functional>
#include <string>

namespace orv::config {

// The installed application that starts `path`, if one does.
Glib::RefPtr<Gio::AppInfo> ApplicationOf(const std::string& path);

// Puts `app`'s icon at the start of `row`; a program's generic icon without one.
void AddAppIcon(AdwActionRow* row, const Glib::RefPtr<Gio::AppInfo>& app);

void ChooseApplication(Gtk::Window& parent, std::function<void(const std::string& program)> chosen);

} // namespace orv::config
