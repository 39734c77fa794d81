// Dialogs that choose a program from a list, each by its icon and name with
// its path as subtitle, narrowed by a search as one types: the installed
// applications, or the programs running now.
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

struct ChosenProgram {
    Glib::RefPtr<Gio::AppInfo> app; // null for a program no application starts
    std::string program;            // the full path it starts
};

void ChooseApplication(Gtk::Window& parent, std::function<void(const ChosenProgram&)> chosen);
// The programs the user runs now, read as the dialog opens.
void ChooseRunningProgram(Gtk::Window& parent, std::function<void(const ChosenProgram&)> chosen);

} // namespace orv::config
