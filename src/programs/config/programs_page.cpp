/*
 * Lists the programs linked to the current slot and offers three ways to add one: an installed
 * application, a running program or a file. All three end in Link. Each listed program gets a
 * Remove button bound to the parameterised unlink action, with its path as the target. Redraw
 * rebuilds the list from the profile's LinkExe entries. It also fills a warning label naming any
 * program that is linked both in this slot and in others.
 */
#include "programs/config/programs_page.h"

#include "base/wstr.h"
#include "i18n/translate.h"
#include "programs/config/app_chooser.h"
#include "programs/config/widgets.h"

#include <algorithm>
#include <set>

namespace orv::config {
void ProgramsPage::Link(const std::string& path) {
    // An empty path links nothing and reports nothing.
    if (path.empty())
        return;
    const EditResult result = m_context.Model().Link(FromUtf8(path));
    // Refused means every link place is taken, and Unchanged means the path is there already; only
    // other results go to Done.
    if (result == EditResult::Refused)
        m_context.Toast(_("All five links of this slot are taken; remove one first"));
    else if (result == EditResult::Unchanged)
        m_context.Toast(_("That program is linked already"));
    else
        m_context.Done(result, _("Link"));
}

// A linked program by its application's icon and name where one starts
// it, its path below; else by its path alone.
AdwActionRow* ProgramsPage::LinkRow(const std::string& path, Gtk::Button& remove) {
    // A null AppInfo means no application is known for the path. The row then takes the path as
    // its title and has no subtitle.
    const Glib::RefPtr<Gio::AppInfo> app = ApplicationOf(path);
    AdwActionRow* row =
        AddRow(m_linked, app ? Glib::ustring(app->get_display_name()) : Glib::ustring(path),
               {&remove}, app ? Glib::ustring(path) : Glib::ustring());
    AddAppIcon(row, app);
    return row;
}

void ProgramsPage::Build(Gtk::Box& page) {
    m_linked = AddGroup(page, _("Linked programs"),
                        _("The keyboard switches to this slot when one of these programs comes "
                          "to the front."));
    // The clash label is added to the group before any link row and is not in m_linkRows, so
    // Redraw never removes it.
    m_clashes.set_xalign(0);
    m_clashes.set_wrap(true);
    m_clashes.set_margin_top(12);
    m_clashes.add_css_class("warning");
    AddToGroup(m_linked, m_clashes);

    // The path travels as the action's string parameter, so one action serves every Remove button.
    m_actions->add_action_with_parameter(
        "unlink", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
            const auto path =
                Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
            m_context.Done(m_context.Model().Unlink(FromUtf8(path.raw())), _("Remove link"));
        });

    AddAction("link-running", [this] {
        ChooseRunningProgram(m_context.Window(),
                             [this](const ChosenProgram& chosen) { Link(chosen.program); });
    });
    AddAction("link-application", [this] {
        ChooseApplication(m_context.Window(),
                          [this](const ChosenProgram& chosen) { Link(chosen.program); });
    });
    AddAction("link-file", [this] {
        m_programDialog.Open(m_context.Window(), _("Program to Link"),
                             Gtk::FileChooser::Action::OPEN, _("_Link"), {},
                             [this](const std::string& path) { Link(path); });
    });
    AdwPreferencesGroup* link = AddGroup(page, _("Link a program"));
    AddRow(link, _("Installed application"),
           {&MakeActionButton(_("Choose Application…"), "programs.link-application"),
            &MakeActionButton(_("Link a File…"), "programs.link-file")});
    AddRow(link, _("Running program"),
           {&MakeActionButton(_("Choose Running Program…"), "programs.link-running")});
}

void ProgramsPage::Redraw(const ChangeNotice&) {
    // Rows from the previous Redraw are removed through their saved pointers before the list is
    // rebuilt.
    for (GtkWidget* row : m_linkRows)
        adw_preferences_group_remove(m_linked, row);
    m_linkRows.clear();
    const PROFILE_DATA& profile = m_context.Model().Profile();
    for (const auto& linkExe : profile.LinkExe) {
        // Each LinkExe entry is read as a null-terminated UTF-16 buffer; an empty one is an unused
        // place and is skipped.
        const std::u16string path(linkExe, std::char_traits<char16_t>::length(linkExe));
        if (path.empty())
            continue;
        auto& remove = MakeActionButton(_("Remove"), "programs.unlink");
        remove.set_action_target_value(Glib::Variant<Glib::ustring>::create(ToUtf8(path)));
        Name(remove, Glib::ustring::compose(_("Remove %1"), ToUtf8(path)));
        m_linkRows.push_back(GTK_WIDGET(LinkRow(ToUtf8(path), remove)));
    }
    // With nothing linked, the placeholder row is kept in m_linkRows so the next Redraw removes it
    // too.
    if (m_linkRows.empty())
        m_linkRows.push_back(
            GTK_WIDGET(AddRow(m_linked, _("No programs are linked to this slot."), {})));

    Glib::ustring clashes;
    const int slot = m_context.Slot();
    for (const LinkClash& clash : FindLinkClashes()) {
        // Only clashes that include the current slot are reported.
        if (std::find(clash.slots.begin(), clash.slots.end(), slot) == clash.slots.end())
            continue;
        Glib::ustring slots;
        // Joins the slot numbers, e.g. {2, 4} gives "2, 4"; the first of them is named as the slot
        // that wins.
        for (int s : clash.slots)
            slots += (slots.empty() ? "" : ", ") + Glib::ustring::format(s);
        clashes +=
            Glib::ustring::compose(
                /* TRANSLATORS: %1 is a program, %2 a list of slots ("2, 4"), %3 one of them. */
                _("%1 is linked in slots %2: slot %3 wins."), ToUtf8(clash.path), slots,
                clash.slots.front()) +
            "\n";
    }
    m_clashes.set_text(clashes);
    // The label is hidden when no clash concerns this slot, so an empty warning takes no space.
    m_clashes.set_visible(!clashes.empty());
}

} // namespace orv::config
