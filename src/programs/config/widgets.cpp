/*
 * Helpers that build the pages' rows and controls from libadwaita and gtkmm, giving each one the
 * accessible label that screen readers announce. AddGroup places a group on a page, and AddRow,
 * AddSwitchRow, AddComboRow and AddEntryRow add rows to that group. Each row's title becomes the
 * name of its first control that is not a button. ToRgba and ToBgr convert between colours and
 * packed integers whose lowest byte is red.
 */
#include "programs/config/widgets.h"

#include <algorithm>

namespace orv::config {

void Name(Gtk::Widget& widget, const Glib::ustring& name) {
    // The -1 ends the list of property and value pairs that the call takes.
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
}

void NameControl(Gtk::Widget& widget, const Glib::ustring& name) {
    Name(widget, name);
    // Only these two classes also have their first child named; any other widget gets the name on
    // itself alone.
    if (dynamic_cast<Gtk::DropDown*>(&widget) != nullptr ||
        dynamic_cast<Gtk::ColorButton*>(&widget) != nullptr) {
        if (Gtk::Widget* inner = widget.get_first_child())
            Name(*inner, name);
    }
}

Gtk::Button& MakeButton(const Glib::ustring& label, const sigc::slot<void()>& onClick) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    button->signal_clicked().connect(onClick);
    return *button;
}

Gtk::Button& MakeActionButton(const Glib::ustring& label, const char* action) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    button->set_action_name(action);
    return *button;
}

Gtk::DropDown& MakeDropDown(const std::vector<Glib::ustring>& items) {
    return *Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(items));
}

AdwPreferencesGroup* AddGroup(Gtk::Box& page, const Glib::ustring& title,
                              const Glib::ustring& description, bool wide) {
    GtkWidget* group = adw_preferences_group_new();
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(group), title.c_str());
    if (!description.empty())
        adw_preferences_group_set_description(ADW_PREFERENCES_GROUP(group), description.c_str());
    // A narrow group sits in a clamp that caps its width at 720; a wide group spans the page.
    if (wide) {
        page.append(*Glib::wrap(group));
    } else {
        GtkWidget* clamp = adw_clamp_new();
        adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 720);
        adw_clamp_set_child(ADW_CLAMP(clamp), group);
        page.append(*Glib::wrap(clamp));
    }
    // The group is returned rather than the clamp, so callers add rows to it directly.
    return ADW_PREFERENCES_GROUP(group);
}

void AddToGroup(AdwPreferencesGroup* group, Gtk::Widget& widget) {
    adw_preferences_group_add(group, widget.gobj());
}

namespace {

void SetTitle(GtkWidget* row, const Glib::ustring& title) {
    // Text, never markup: a program's path may hold an ampersand.
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), false);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), title.c_str());
}

AdwActionRow* AddRowOf(AdwPreferencesGroup* group, const Glib::ustring& title,
                       const std::vector<Gtk::Widget*>& suffixes, const Glib::ustring& subtitle) {
    GtkWidget* row = adw_action_row_new();
    SetTitle(row, title);
    if (!subtitle.empty())
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
    bool named = false;
    for (Gtk::Widget* widget : suffixes) {
        // Buttons are skipped for naming, and only the first other control takes the title, so a
        // second entry or drop-down in the same row is not named by it.
        if (!named && dynamic_cast<Gtk::Button*>(widget) == nullptr) {
            NameControl(*widget, title);
            named = true;
        }
        widget->set_valign(Gtk::Align::CENTER);
        adw_action_row_add_suffix(ADW_ACTION_ROW(row), widget->gobj());
    }
    adw_preferences_group_add(group, row);
    return ADW_ACTION_ROW(row);
}

} // namespace

AdwActionRow* AddRow(AdwPreferencesGroup* group, const Glib::ustring& title,
                     std::initializer_list<Gtk::Widget*> suffixes, const Glib::ustring& subtitle) {
    return AddRowOf(group, title, suffixes, subtitle);
}

AdwActionRow* AddSwitchRow(AdwPreferencesGroup* group, const Glib::ustring& title,
                           Gtk::Switch& toggle, const Glib::ustring& subtitle) {
    AdwActionRow* row = AddRow(group, title, {&toggle}, subtitle);
    adw_action_row_set_activatable_widget(row, GTK_WIDGET(toggle.gobj()));
    return row;
}

AdwComboRow* AddComboRow(AdwPreferencesGroup* group, const Glib::ustring& title,
                         const std::vector<Glib::ustring>& items, const sigc::slot<void()>& changed,
                         const Glib::ustring& subtitle) {
    GtkWidget* row = adw_combo_row_new();
    SetTitle(row, title);
    if (!subtitle.empty())
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row), subtitle.c_str());
    SetItems(ADW_COMBO_ROW(row), items);
    // The handler runs on every change of the selected property, including the changes that Select
    // and SetItems make, not only the user's.
    Glib::wrap(row)->connect_property_changed("selected", changed);
    adw_preferences_group_add(group, row);
    return ADW_COMBO_ROW(row);
}

guint Selected(AdwComboRow* row) {
    return adw_combo_row_get_selected(row);
}

void Select(AdwComboRow* row, guint position) {
    adw_combo_row_set_selected(row, position);
}

void SetItems(AdwComboRow* row, const std::vector<Glib::ustring>& items) {
    // The previous position is kept when it still indexes the new list: position 3 survives a list
    // of five items, but with two items the choice falls back to 0.
    const guint selected = adw_combo_row_get_selected(row);
    const auto list = Gtk::StringList::create(items);
    adw_combo_row_set_model(row, G_LIST_MODEL(list->gobj()));
    adw_combo_row_set_selected(row, selected < items.size() ? selected : 0);
}

AdwActionRow* AddEntryRow(AdwPreferencesGroup* group, const Glib::ustring& title, Gtk::Entry& entry,
                          std::initializer_list<Gtk::Widget*> suffixes) {
    // The entry expands to fill the row and is placed first, so it is the control that the row's
    // title names.
    entry.set_hexpand(true);
    std::vector<Gtk::Widget*> widgets{&entry};
    widgets.insert(widgets.end(), suffixes);
    return AddRowOf(group, title, widgets, {});
}

Gdk::RGBA ToRgba(std::uint32_t bgr) {
    Gdk::RGBA rgba;
    // Red is the lowest byte and blue the third: 0x0000FF gives red 1.0, green 0 and blue 0.
    rgba.set_rgba((bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
    return rgba;
}

std::uint32_t ToBgr(const Gdk::RGBA& rgba) {
    auto byte = [](double v) {
        // Each channel is clamped to 0..1 and rounded to the nearest byte: 0.5 becomes 128, since
        // 0.5 × 255 + 0.5 = 128.0.
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    return byte(rgba.get_red()) | byte(rgba.get_green()) << 8 | byte(rgba.get_blue()) << 16;
}

} // namespace orv::config
