#include "programs/config/app_chooser.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

#include <adwaita.h>

#include <memory>
#include <vector>

namespace orv::config {

namespace {

struct InstalledProgram {
    Glib::RefPtr<Gio::AppInfo> app;
    std::string program; // the full path it starts
};

// The installed applications whose program is found, looked up in PATH once:
// a page redraw asks this of every link.
const std::vector<InstalledProgram>& InstalledPrograms() {
    static const std::vector<InstalledProgram> programs = [] {
        std::vector<InstalledProgram> found;
        for (const auto& app : InstalledApplications()) {
            const std::string executable = app->get_executable();
            const std::string program =
                executable.empty() ? std::string() : Glib::find_program_in_path(executable);
            if (!program.empty())
                found.push_back({app, program});
        }
        return found;
    }();
    return programs;
}

} // namespace

Glib::RefPtr<Gio::AppInfo> ApplicationOf(const std::string& path) {
    for (const InstalledProgram& installed : InstalledPrograms()) {
        if (installed.program == path)
            return installed.app;
    }
    return {};
}

void AddAppIcon(AdwActionRow* row, const Glib::RefPtr<Gio::AppInfo>& app) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    if (app && app->get_icon())
        icon->set(app->get_icon());
    else
        icon->set_from_icon_name("application-x-executable");
    icon->set_icon_size(Gtk::IconSize::LARGE);
    adw_action_row_add_prefix(row, GTK_WIDGET(icon->gobj()));
}

namespace {

// What the dialog's handlers share; its widgets belong to the window, and
// it goes with the last of them.
struct Chooser {
    Gtk::Window* window = nullptr;
    Gtk::SearchEntry* search = nullptr;
    // Each row, in the order of InstalledPrograms(), and what a search matches.
    std::vector<std::pair<Gtk::ListBoxRow*, Glib::ustring>> rows;
    std::function<void(const std::string&)> chosen;
    bool done = false; // a second activation before the close is no second choice
};

} // namespace

void ChooseApplication(Gtk::Window& parent, std::function<void(const std::string&)> chosen) {
    auto chooser = std::make_shared<Chooser>();
    chooser->chosen = std::move(chosen);
    auto* window = new Gtk::Window();
    chooser->window = window;
    window->set_title(_("Choose an Application"));
    window->set_transient_for(parent);
    window->set_modal(true);
    window->set_default_size(480, 560);
    window->set_hide_on_close(true);
    window->signal_hide().connect([window] { delete window; }, false);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    window->set_titlebar(*header);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* search = Gtk::make_managed<Gtk::SearchEntry>();
    chooser->search = search;
    search->set_margin(6);
    Name(*search, _("Search applications"));
    box->append(*search);
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->add_css_class("boxed-list");
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->set_margin(6);
    for (const auto& [app, program] : InstalledPrograms()) {
        GtkWidget* row = adw_action_row_new();
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row),
                                      Glib::Markup::escape_text(app->get_display_name()).c_str());
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row),
                                    Glib::Markup::escape_text(program).c_str());
        AddAppIcon(ADW_ACTION_ROW(row), app);
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), TRUE);
        gtk_list_box_append(list->gobj(), row);
        chooser->rows.emplace_back(
            Glib::wrap(GTK_LIST_BOX_ROW(row)),
            Glib::ustring(app->get_display_name() + " " + program).lowercase());
    }
    list->signal_row_activated().connect([chooser](Gtk::ListBoxRow* row) {
        const int at = row->get_index();
        const auto& programs = InstalledPrograms();
        if (chooser->done || at < 0 || static_cast<std::size_t>(at) >= programs.size())
            return;
        chooser->done = true;
        // Closed once this signal is over: closing deletes the list emitting it.
        Gtk::Window* window = chooser->window;
        Glib::signal_idle().connect_once([window] { window->close(); });
        chooser->chosen(programs[static_cast<std::size_t>(at)].program);
    });
    search->signal_search_changed().connect([chooser] {
        const Glib::ustring wanted = chooser->search->get_text().lowercase();
        for (auto& [row, text] : chooser->rows)
            row->set_visible(wanted.empty() || text.find(wanted) != Glib::ustring::npos);
    });
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_vexpand(true);
    scroller->set_child(*list);
    box->append(*scroller);
    window->set_child(*box);
    window->present();
    search->grab_focus();
}

} // namespace orv::config
