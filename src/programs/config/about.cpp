/*
 * Builds the About window and the keyboard-shortcuts window, both transient for the given parent.
 * ShowAbout fills an Adwaita about window and puts the service and firmware state into its
 * comments and the bug-report text into its debug info. ShowShortcuts turns the ShortcutGroups
 * table into a GtkBuilder description, reads each action's accelerators from the parent's
 * application, then builds and presents the window.
 */
#include "programs/config/about.h"

#include "i18n/translate.h"

#include <adwaita.h>

#include <string>
#include <vector>

namespace orv::config {
namespace {

// The window's actions the shortcuts window lists, grouped; their
// accelerators are read from the application, where the window's actions
// table set them, so the two cannot differ.
struct Shortcut {
    // A detailed action name with its "win." prefix, the form that get_accels_for_action looks up.
    const char* action;
    const char* title; // translated when shown
};
struct ShortcutGroup {
    const char* title;
    std::vector<Shortcut> shortcuts;
};

// Built anew on each call. The titles are only marked with N_ here, and ShowShortcuts passes each
// one through _() when it writes the description.
std::vector<ShortcutGroup> ShortcutGroups() {
    return {
        {N_("General"),
         {{"win.shortcuts", N_("Keyboard Shortcuts")}, {"win.close", N_("Close the Window")}}},
        {N_("Editing"), {{"win.undo", N_("Undo")}, {"win.redo", N_("Redo")}}},
        {N_("Pages"),
         {{"win.show-keys", N_("Keys")},
          {"win.show-lighting", N_("Lighting")},
          {"win.show-colours", N_("Key Colours")},
          {"win.show-programs", N_("Programs")},
          {"win.show-profiles", N_("Profiles")},
          {"win.show-settings", N_("Settings")}}},
    };
}

// The action's accelerators, as a shortcuts window takes several: spaced.
std::string AcceleratorsOf(const Glib::RefPtr<Gtk::Application>& app, const char* action) {
    std::string all;
    // The accelerators are joined by single spaces, so "<Control>z" and "<Control><Shift>z" become
    // "<Control>z <Control><Shift>z". An action with no accelerator gives an empty string.
    for (const Glib::ustring& accel : app->get_accels_for_action(action))
        all += (all.empty() ? "" : " ") + accel.raw();
    return all;
}

} // namespace

void ShowAbout(Gtk::Window& parent, const programs::ServiceView* service,
               const std::string& serviceVersion, const std::string& report) {
    GtkWidget* about = adw_about_window_new();
    auto* window = ADW_ABOUT_WINDOW(about);
    gtk_window_set_transient_for(GTK_WINDOW(about), parent.gobj());
    gtk_window_set_modal(GTK_WINDOW(about), TRUE);
    adw_about_window_set_application_name(window, _("Orvane Keyboard"));
    adw_about_window_set_application_icon(window, "org.orvane.Config");
    adw_about_window_set_version(window, ORV_VERSION);
    adw_about_window_set_developer_name(window, "Orvane");
    adw_about_window_set_website(window, "https://orvane.invalid/");
    adw_about_window_set_copyright(window, "© 2026 Orvane");
    adw_about_window_set_license_type(window, GTK_LICENSE_CUSTOM);
    adw_about_window_set_license(window, _("All rights reserved."));
    // What a bug report needs first, on the window's first page.
    const std::string serviceText =
        service == nullptr ? std::string(_("The keyboard service is not running."))
                           : i18n::Format(_("Keyboard service %1"),
                                          {serviceVersion.empty() ? "?" : serviceVersion});
    // KnownFirmware is asked only when a service exists. An empty answer, or no service at all,
    // picks the not-known text below.
    const std::string known = service != nullptr ? programs::KnownFirmware(*service) : "";
    const std::string firmware =
        known.empty() ? std::string(_("Keyboard firmware: not known (no keyboard plugged in)"))
                      : i18n::Format(_("Keyboard firmware %1"), {known});
    // The service line and the firmware line are joined by a newline into the comments of the
    // first page.
    adw_about_window_set_comments(window, (serviceText + "\n" + firmware).c_str());
    // The report becomes the debug info, which is offered for saving under the file name set next.
    adw_about_window_set_debug_info(window, report.c_str());
    adw_about_window_set_debug_info_filename(window, "orvane-report.txt");
    gtk_window_present(GTK_WINDOW(about));
}

// GTK 4.8 builds a shortcuts window only from a builder description: made
// here from the table, with the titles translated.
void ShowShortcuts(Gtk::Window& parent) {
    const Glib::RefPtr<Gtk::Application> app = parent.get_application();
    // Every text placed into the XML is escaped, so a translation or an accelerator holding "<" or
    // "&" cannot break the description.
    const auto escaped = [](const char* text) { return Glib::Markup::escape_text(text).raw(); };
    std::string ui = "<interface><object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"
                     "<property name=\"modal\">1</property><child>"
                     "<object class=\"GtkShortcutsSection\">"
                     "<property name=\"section-name\">shortcuts</property>";
    for (const ShortcutGroup& group : ShortcutGroups()) {
        ui += "<child><object class=\"GtkShortcutsGroup\"><property name=\"title\">" +
              escaped(_(group.title)) + "</property>";
        for (const Shortcut& shortcut : group.shortcuts)
            ui += "<child><object class=\"GtkShortcutsShortcut\">"
                  "<property name=\"accelerator\">" +
                  escaped(AcceleratorsOf(app, shortcut.action).c_str()) +
                  "</property><property name=\"title\">" + escaped(_(shortcut.title)) +
                  "</property></object></child>";
        ui += "</object></child>";
    }
    ui += "</object></child></object></interface>";
    // A length of -1 means the string is read up to its terminator. The id "shortcuts" looked up
    // next is the id given to the window object in the description.
    GtkBuilder* builder = gtk_builder_new_from_string(ui.c_str(), -1);
    auto* shortcuts = GTK_WINDOW(gtk_builder_get_object(builder, "shortcuts"));
    gtk_window_set_transient_for(shortcuts, parent.gobj());
    gtk_window_present(shortcuts);
    g_object_unref(builder);
}

} // namespace orv::config
