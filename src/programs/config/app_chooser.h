// A dialog of the installed applications, each by its icon and name with
// its program as subtitle, narrowed by a search as one types; the chosen
// application's program is handed back.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace orv::config {

// The program an application starts, as a full path; empty when it is not found.
std::string ProgramOf(const Glib::RefPtr<Gio::AppInfo>& app);
// The installed application that starts `path`, if one does.
Glib::RefPtr<Gio::AppInfo> ApplicationOf(const std::string& path);

void ChooseApplication(Gtk::Window& parent, std::function<void(const std::string& program)> chosen);

} // namespace orv::config
