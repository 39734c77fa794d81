/*
 * Lets the user pick a program in a searchable modal list, either from the installed applications
 * the desktop shows or from the executables the user is running now. InstalledPrograms caches the
 * desktop applications whose executable resolves through the search path, sorted by case-folded
 * name. It rereads them only after the application monitor reports a change, and ApplicationOf
 * uses the cache to match a path to its application. Both choosers build Choice entries and hand
 * them to Choose. Choose builds the window, filters its rows on each search change, and passes the
 * first activated row's program to the callback before closing the window on idle.
 */
#include "programs/config/app_chooser.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

#include <adwaita.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace orv::config {

namespace {

struct InstalledProgram {
    Glib::RefPtr<Gio::AppInfo> app;
    // Found by looking the executable up in the search path. ApplicationOf compares it with a path
    // exactly.
    std::string program; // the full path it starts
};

// The applications the desktop shows whose program is found, by name.
std::vector<InstalledProgram> ReadInstalledPrograms() {
    std::vector<InstalledProgram> found;
    for (const auto& app : Gio::AppInfo::get_all()) {
        // A hidden application gets an empty executable, so it is skipped, as is one whose
        // executable is not found in the search path.
        const std::string executable = app->should_show() ? app->get_executable() : "";
        const std::string program =
            executable.empty() ? std::string() : Glib::find_program_in_path(executable);
        if (!program.empty())
            found.push_back({app, program});
    }
    // The names are compared case-folded, so "editor" sorts before "Files".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return Glib::ustring(a.app->get_display_name()).casefold() <
               Glib::ustring(b.app->get_display_name()).casefold();
    });
    return found;
}

// Read again only once the installed applications change: a page redraw
// asks this of every link.
const std::vector<InstalledProgram>& InstalledPrograms() {
    // The list and its flag live as long as the program. The monitor's handler only clears the
    // flag, so the reread happens at the next call and not inside the signal.
    static std::vector<InstalledProgram> programs;
    static bool current = false;
    // This is made on the first call only, so the handler is connected once. The static reference
    // keeps the monitor alive alongside the cache.
    static const Glib::RefPtr<Gio::AppInfoMonitor> monitor = [] {
        auto made = Gio::AppInfoMonitor::get();
        made->signal_changed().connect([] { current = false; });
        return made;
    }();
    if (!current) {
        programs = ReadInstalledPrograms();
        current = true;
    }
    return programs;
}

} // namespace

// A linear search of the cache that returns an empty pointer when no installed application starts
// exactly this path. When two share a path, the first in name order wins.
Glib::RefPtr<Gio::AppInfo> ApplicationOf(const std::string& path) {
    for (const InstalledProgram& installed : InstalledPrograms()) {
        if (installed.program == path)
            return installed.app;
    }
    return {};
}

void AddAppIcon(AdwActionRow* row, const Glib::RefPtr<Gio::AppInfo>& app) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    // When there is no application, or the application has no icon, the generic executable icon is
    // used instead.
    if (app && app->get_icon())
        icon->set(app->get_icon());
    else
        icon->set_from_icon_name("application-x-executable");
    icon->set_icon_size(Gtk::IconSize::LARGE);
    adw_action_row_add_prefix(row, GTK_WIDGET(icon->gobj()));
}

namespace {

struct Choice {
    ChosenProgram program;
    Glib::ustring title;
};

// What the dialog's handlers share; its widgets belong to the window, and
// it goes with the last of them.
struct Chooser {
    Gtk::Window* window = nullptr;
    Gtk::SearchEntry* search = nullptr;
    std::vector<Choice> choices;
    // Each row, in the order of the choices, and what a search matches.
    std::vector<std::pair<Gtk::ListBoxRow*, Glib::ustring>> rows;
    std::function<void(const ChosenProgram&)> chosen;
    bool done = false; // a second activation before the close is no second choice
};

void Choose(Gtk::Window& parent, const Glib::ustring& title, const Glib::ustring& searchName,
            std::vector<Choice> choices, std::function<void(const ChosenProgram&)> chosen) {
    // Every handler below holds a copy of this pointer, so the shared state lives as long as the
    // last handler connected to a widget.
    auto chooser = std::make_shared<Chooser>();
    chooser->chosen = std::move(chosen);
    chooser->choices = std::move(choices);
    auto* window = new Gtk::Window();
    chooser->window = window;
    window->set_title(title);
    window->set_transient_for(parent);
    window->set_modal(true);
    window->set_default_size(480, 560);
    window->set_hide_on_close(true);
    // Because of hide-on-close, closing the window hides it, and this handler then deletes it
    // together with the managed widgets inside. It is connected with after=false, so it runs
    // before the default hide handler.
    window->signal_hide().connect([window] { delete window; }, false);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    window->set_titlebar(*header);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* search = Gtk::make_managed<Gtk::SearchEntry>();
    chooser->search = search;
    search->set_margin(6);
    Name(*search, searchName);
    box->append(*search);
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->add_css_class("boxed-list");
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->set_margin(6);
    auto* nothing = Gtk::make_managed<Gtk::Label>(_("No program matches"));
    nothing->set_margin(24);
    nothing->add_css_class("dim-label");
    list->set_placeholder(*nothing);
    // Rows are appended in the order of the choices, so a row's index is its choice's index. The
    // activation handler relies on this.
    for (const Choice& choice : chooser->choices) {
        GtkWidget* row = adw_action_row_new();
        // The title and subtitle are escaped because the row parses them as markup.
        adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row),
                                      Glib::Markup::escape_text(choice.title).c_str());
        adw_action_row_set_subtitle(ADW_ACTION_ROW(row),
                                    Glib::Markup::escape_text(choice.program.program).c_str());
        AddAppIcon(ADW_ACTION_ROW(row), choice.program.app);
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), TRUE);
        gtk_list_box_append(list->gobj(), row);
        // The search text is the title and the path, lowercased, for example "text editor
        // /usr/bin/editor".
        chooser->rows.emplace_back(
            Glib::wrap(GTK_LIST_BOX_ROW(row)),
            Glib::ustring(choice.title + " " + choice.program.program).lowercase());
    }
    list->signal_row_activated().connect([chooser](Gtk::ListBoxRow* row) {
        // The index is checked against the choices, so a row that is not one of them is ignored.
        const int at = row->get_index();
        if (chooser->done || at < 0 || static_cast<std::size_t>(at) >= chooser->choices.size())
            return;
        chooser->done = true;
        // Closed once this signal is over: closing deletes the list emitting it.
        Gtk::Window* window = chooser->window;
        Glib::signal_idle().connect_once([window] { window->close(); });
        // The callback runs at once, while the window is still shown. The close comes afterwards,
        // on idle.
        chooser->chosen(chooser->choices[static_cast<std::size_t>(at)].program);
    });
    search->signal_search_changed().connect([chooser] {
        // An empty search shows every row. Otherwise a row stays visible when its text contains
        // the lowercased search, so "edit" matches "text editor /usr/bin/editor".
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

// The executables the user runs now, each once.
std::vector<std::string> RunningPrograms() {
    std::set<std::string> paths;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return {};
    // Only processes whose /proc directory is owned by this real user id are kept.
    const uid_t me = getuid();
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Entries that are not purely digits, such as "self", are not processes and are skipped.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string base = "/proc/" + pid;
        struct stat info {};
        if (stat(base.c_str(), &info) != 0 || info.st_uid != me)
            continue;
        char target[4096];
        // readlink does not terminate the string, so one byte is kept free for the terminator. A
        // link that cannot be read returns -1 and is skipped.
        const ssize_t length = readlink((base + "/exe").c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        std::string path = target;
        // Linux appends " (deleted)", which is 10 characters, to the link of an executable removed
        // since it started. Such processes are left out.
        if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0)
            continue;
        // The set drops duplicates and sorts the paths, so several processes of one executable
        // give a single entry.
        paths.insert(path);
    }
    closedir(proc);
    return {paths.begin(), paths.end()};
}

} // namespace

void ChooseApplication(Gtk::Window& parent, std::function<void(const ChosenProgram&)> chosen) {
    std::vector<Choice> choices;
    for (const InstalledProgram& installed : InstalledPrograms())
        choices.push_back({{installed.app, installed.program}, installed.app->get_display_name()});
    Choose(parent, _("Choose an Application"), _("Search applications"), std::move(choices),
           std::move(chosen));
}

void ChooseRunningProgram(Gtk::Window& parent, std::function<void(const ChosenProgram&)> chosen) {
    std::vector<Choice> choices;
    for (const std::string& path : RunningPrograms()) {
        const Glib::RefPtr<Gio::AppInfo> app = ApplicationOf(path);
        choices.push_back({{app, path},
                           app ? Glib::ustring(app->get_display_name())
                               : Glib::ustring(Glib::path_get_basename(path))});
    }
    // By name, as the applications are.
    std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
        // The stable sort keeps path order among equal titles, for example two different
        // executables both named "python3".
        return a.title.casefold() < b.title.casefold();
    });
    Choose(parent, _("Choose a Running Program"), _("Search programs"), std::move(choices),
           std::move(chosen));
}

} // namespace orv::config
