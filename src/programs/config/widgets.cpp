#include "programs/config/widgets.h"

#include <algorithm>

namespace orv::config {

void Name(Gtk::Widget& widget, const Glib::ustring& name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
}

void NameControl(Gtk::Widget& widget, const Glib::ustring& name) {
    Name(widget, name);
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

Gtk::Box& Row(const Glib::ustring& title, std::initializer_list<Gtk::Widget*> widgets) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->set_xalign(0);
    label->set_size_request(170, -1);
    row->append(*label);
    bool first = true;
    for (Gtk::Widget* widget : widgets) {
        // A button says what it does itself; the row's title names the control beside it.
        if (first && dynamic_cast<Gtk::Button*>(widget) == nullptr) {
            NameControl(*widget, title);
            first = false;
        }
        row->append(*widget);
    }
    return *row;
}

const std::vector<Glib::RefPtr<Gio::AppInfo>>& InstalledApplications() {
    static const std::vector<Glib::RefPtr<Gio::AppInfo>> apps = [] {
        std::vector<Glib::RefPtr<Gio::AppInfo>> shown;
        for (const auto& app : Gio::AppInfo::get_all()) {
            if (app->should_show())
                shown.push_back(app);
        }
        std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return Glib::ustring(a->get_display_name()).casefold() <
                   Glib::ustring(b->get_display_name()).casefold();
        });
        return shown;
    }();
    return apps;
}

Gdk::RGBA ToRgba(std::uint32_t bgr) {
    Gdk::RGBA rgba;
    rgba.set_rgba((bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
    return rgba;
}

std::uint32_t ToBgr(const Gdk::RGBA& rgba) {
    auto byte = [](double v) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    return byte(rgba.get_red()) | byte(rgba.get_green()) << 8 | byte(rgba.get_blue()) << 16;
}

} // namespace orv::config
