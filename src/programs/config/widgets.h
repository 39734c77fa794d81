// Small pieces the window's pages are made of, named for screen readers.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orv::config {

void Name(Gtk::Widget& widget, const Glib::ustring& name);
// A control and the button it is made of (a drop-down's, a colour
// button's), which screen readers otherwise know only by its class.
void NameControl(Gtk::Widget& widget, const Glib::ustring& name);

Gtk::Button& MakeButton(const Glib::ustring& label, const sigc::slot<void()>& onClick);
// A button that runs `action` ("keys.assign"), insensitive while it cannot run.
Gtk::Button& MakeActionButton(const Glib::ustring& label, const char* action);
Gtk::DropDown& MakeDropDown(const std::vector<Glib::ustring>& items);
// A labelled row of a page: the label names the first control for screen readers.
Gtk::Box& Row(const Glib::ustring& title, std::initializer_list<Gtk::Widget*> widgets);

// The applications the desktop shows, by name; read once.
const std::vector<Glib::RefPtr<Gio::AppInfo>>& InstalledApplications();

Gdk::RGBA ToRgba(std::uint32_t bgr);
std::uint32_t ToBgr(const Gdk::RGBA& rgba);

} // namespace orv::config
