/*
 * Builds the window's header bar. Undo and redo go at the start, the write button and the main
 * menu at the end, and a view switcher title bound to the page stack sits in the middle. Each
 * button and menu item runs a named window action, so whether it can be used depends on how the
 * window enables those actions.
 */
#include "programs/config/header_bar.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

namespace orv::config {
namespace {

// The report item goes at the top level, and the help items follow it as a section of their own.
Glib::RefPtr<Gio::Menu> PrimaryMenu() {
    auto menu = Gio::Menu::create();
    menu->append(_("Copy Report to Clipboard"), "win.copy-report");
    auto help = Gio::Menu::create();
    help->append(_("_Keyboard Shortcuts"), "win.shortcuts");
    help->append(_("_About Orvane Keyboard"), "win.about");
    menu->append_section(help);
    return menu;
}

} // namespace

Gtk::HeaderBar& MakeHeaderBar(AdwViewStack* pages) {
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    // The tooltip carries the shortcut, while the name given through Name leaves it out.
    auto iconButton = [&](const char* icon, const char* tooltip, const char* action,
                          const char* name) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_icon_name(icon);
        button->set_tooltip_text(tooltip);
        button->set_action_name(action);
        Name(*button, name);
        header->pack_start(*button);
    };
    iconButton("edit-undo-symbolic", _("Undo (Ctrl+Z)"), "win.undo", _("Undo"));
    iconButton("edit-redo-symbolic", _("Redo (Ctrl+Shift+Z)"), "win.redo", _("Redo"));

    auto* write = Gtk::make_managed<Gtk::Button>(_("Write to Keyboard"));
    write->add_css_class("suggested-action");
    write->set_action_name("win.write");
    Name(*write, _("Write to Keyboard"));
    auto* menuButton = Gtk::make_managed<Gtk::MenuButton>();
    menuButton->set_icon_name("open-menu-symbolic");
    menuButton->set_menu_model(PrimaryMenu());
    menuButton->set_tooltip_text(_("Main Menu"));
    Name(*menuButton, _("Main Menu"));
    // pack_end fills from the right edge inward, so packing the menu button first keeps it
    // rightmost, with the write button to its left.
    header->pack_end(*menuButton);
    header->pack_end(*write);

    auto* switcher = adw_view_switcher_title_new();
    adw_view_switcher_title_set_stack(ADW_VIEW_SWITCHER_TITLE(switcher), pages);
    adw_view_switcher_title_set_title(ADW_VIEW_SWITCHER_TITLE(switcher), _("Orvane Keyboard"));
    // The switcher takes the place of a plain title and moves between the stack's pages.
    header->set_title_widget(*Glib::wrap(switcher));
    return *header;
}

} // namespace orv::config
