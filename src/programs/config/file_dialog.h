// A file to open or save as (a program to start or link, a profile to import
// or export), chosen through the desktop's own chooser.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

namespace orv::config {

class FileDialog {
public:
    // Asks for a file; `chosen` gets its path when the user accepts one.
    // `name` is the file name offered for a save.
    void Open(Gtk::Window& parent, const Glib::ustring& title, Gtk::FileChooser::Action action,
              const Glib::ustring& accept, const Glib::ustring& name,
              std::function<void(const std::string&)> chosen);

private:
    Glib::RefPtr<Gtk::FileChooserNative> m_chooser;
};

} // namespace orv::config
