// Small pieces the window's pages are made of, named for screen readers.
#pragma once

#include <adwaita.h>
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
// A titled group of a page's rows, laid out as the desktop's own settings
// are: narrow enough to read across unless `wide` (a keyboard's picture).
AdwPreferencesGroup* AddGroup(Gtk::Box& page, const Glib::ustring& title,
                              const Glib::ustring& description = {}, bool wide = false);
void AddToGroup(AdwPreferencesGroup* group, Gtk::Widget& widget);
// A row with its controls at the end; the title names the first control
// that is no button (a button says what it does itself).
AdwActionRow* AddRow(AdwPreferencesGroup* group, const Glib::ustring& title,
                     std::initializer_list<Gtk::Widget*> suffixes,
                     const Glib::ustring& subtitle = {});
// A row that is a switch: the whole row flips it.
AdwActionRow* AddSwitchRow(AdwPreferencesGroup* group, const Glib::ustring& title,
                           Gtk::Switch& toggle, const Glib::ustring& subtitle = {});

// A row choosing among `items`; `changed` runs for each new choice.
AdwComboRow* AddComboRow(AdwPreferencesGroup* group, const Glib::ustring& title,
                         const std::vector<Glib::ustring>& items, const sigc::slot<void()>& changed,
                         const Glib::ustring& subtitle = {});
guint Selected(AdwComboRow* row);
void Select(AdwComboRow* row, guint position);
// New items, the choice kept where it still is one (else the first).
void SetItems(AdwComboRow* row, const std::vector<Glib::ustring>& items);

// A row to type into: `entry`, named `title`, then `suffixes`. Not an
// AdwEntryRow: screen readers are never told it has the keyboard focus.
AdwActionRow* AddEntryRow(AdwPreferencesGroup* group, const Glib::ustring& title, Gtk::Entry& entry,
                          std::initializer_list<Gtk::Widget*> suffixes);

Gdk::RGBA ToRgba(std::uint32_t bgr);
std::uint32_t ToBgr(const Gdk::RGBA& rgba);

} // namespace orv::config
