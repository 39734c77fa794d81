/*
 * Builds the profiles page's commands: rename, duplicate into another slot, import, export and
 * reset. Each is an action in the page's group, bound to its button by a "profiles." name. Edits
 * go through a model and are reported to the context's Done with a label, and refusals become
 * toasts. Duplicate, import and reset replace a profile, so each asks through Confirm first and
 * edits only in the confirm callback. ShowCommands keeps duplicate disabled while the chosen
 * target is the current slot.
 */
#include "programs/config/profiles_page.h"

#include "base/wstr.h"
#include "i18n/translate.h"
#include "programs/config/confirm.h"
#include "programs/config/widgets.h"

namespace orv::config {
namespace {

// Slots 0 to 5; Redraw labels slot 0 "PC Mode" in place of its name.
constexpr int kSlots = 6;

} // namespace

void ProfilesPage::Build(Gtk::Box& page) {
    AddAction("rename", [this] {
        // On a refusal Rename fills `why`, which is shown as a toast instead of going to Done.
        std::string why;
        const EditResult result = m_context.Model().Rename(FromUtf8(m_name.get_text().raw()), why);
        if (result == EditResult::Refused)
            m_context.Toast(Glib::ustring::compose(_("Cannot rename: %1"), why));
        else
            m_context.Done(result, _("Rename"), false);
    });
    AdwPreferencesGroup* profile = AddGroup(page, _("Profile"));
    // Enter in the entry runs the same rename action as the button.
    m_name.signal_activate().connect([this] { m_actions->activate_action("rename"); });
    AddEntryRow(profile, _("Profile name"), m_name,
                {&MakeActionButton(_("Rename"), "profiles.rename")});

    m_duplicate = AddAction("duplicate", [this] {
        // The combo's row index is the slot number, since Redraw lists slots 0 to 5 in order.
        const int target = static_cast<int>(Selected(m_duplicateTo));
        // Besides the disabled state, this guard makes duplicating a slot into itself do nothing.
        if (target == m_context.Slot())
            return;
        // The target's name is read before the dialog opens, so the question shows the name the
        // target has now.
        const Glib::ustring name = m_context.SlotNames()[static_cast<std::size_t>(target)];
        Confirm(m_context.Window(),
                {Glib::ustring::compose(_("Replace the Profile in Slot %1?"), target),
                 Glib::ustring::compose(
                     _("“%1” is replaced by a copy of this slot's profile. Undo brings it back."),
                     name),
                 _("_Replace")},
                [this, target] {
                    // The edit runs through a model of the target slot, built on the context's
                    // history and notices, and copies the current slot's profile into it.
                    ProfileModel other(target, &m_context.History(), &m_context.Notices());
                    m_context.Done(other.CopyProfileFrom(m_context.Slot()), _("Duplicate"), false);
                });
    });
    m_duplicateButton = &MakeActionButton(_("Duplicate"), "profiles.duplicate");
    // The six empty items hold the places until Redraw fills in the slot names; any change of
    // choice runs ShowCommands again.
    m_duplicateTo = AddComboRow(profile, _("Duplicate into slot"), {"", "", "", "", "", ""},
                                [this] { ShowCommands(); });
    adw_action_row_add_suffix(ADW_ACTION_ROW(m_duplicateTo), GTK_WIDGET(m_duplicateButton->gobj()));
    m_duplicateButton->set_valign(Gtk::Align::CENTER);

    AddAction("import", [this] {
        m_fileDialog.Open(m_context.Window(), _("Import Profile"), Gtk::FileChooser::Action::OPEN,
                          _("_Import"), {}, [this](const std::string& path) { Import(path); });
    });
    AddAction("export", [this] {
        const std::u16string& name = m_context.Model().Name();
        m_fileDialog.Open(
            m_context.Window(), _("Export Profile"), Gtk::FileChooser::Action::SAVE, _("_Export"),
            name.empty() ? Glib::ustring(_("profile")) : Glib::ustring(ToUtf8(name)),
            [this](const std::string& path) {
                // The chooser has asked about a file that is there already.
                if (m_context.Model().Export(FromUtf8(path), true) != EditResult::Saved)
                    m_context.Toast(_("The profile could not be exported there"));
            });
    });
    AddRow(profile, _("Import or export"),
           {&MakeActionButton(_("Import…"), "profiles.import"),
            &MakeActionButton(_("Export…"), "profiles.export")});

    AddAction("reset", [this] {
        Confirm(m_context.Window(),
                {Glib::ustring::compose(_("Reset Slot %1 to Defaults?"), m_context.Slot()),
                 _("Its keys, macros, lighting, colours and linked programs go back to the "
                   "keyboard's defaults. Undo brings them back."),
                 _("_Reset")},
                [this] { m_context.Done(m_context.Model().ResetToDefaults(), _("Reset")); });
    });
    auto& reset = MakeActionButton(_("Reset Slot to Defaults"), "profiles.reset");
    reset.add_css_class("destructive-action");
    AddRow(AddGroup(page, _("Defaults")), _("The keyboard's own profile"), {&reset},
           _("Keys, macros, lighting, colours and linked programs as the keyboard comes"));
    // Run at build time so the duplicate action matches the combo as it is built.
    ShowCommands();
}

// An import takes the place of the slot's profile: a file that is no
// profile is refused at once; for one that is, the user is asked first.
void ProfilesPage::Import(const std::string& path) {
    std::string why;
    if (!ProfileModel::Importable(FromUtf8(path), why)) {
        m_context.Toast(Glib::ustring::compose(_("Not imported: %1"), why));
        return;
    }
    Confirm(m_context.Window(),
            {Glib::ustring::compose(_("Replace the Profile in Slot %1?"), m_context.Slot()),
             Glib::ustring::compose(_("“%1” is replaced by the imported profile. Undo brings it "
                                      "back."),
                                    ToUtf8(m_context.Model().Name())),
             _("_Replace")},
            [this, path] {
                std::string why;
                // The import can still be refused after the user confirms, and its reason is
                // toasted in the same form as the first check.
                const EditResult result = m_context.Model().Import(FromUtf8(path), why);
                if (result == EditResult::Refused)
                    m_context.Toast(Glib::ustring::compose(_("Not imported: %1"), why));
                else
                    m_context.Done(result, _("Import"));
            });
}

void ProfilesPage::ShowCommands() {
    // With slot 2 current and slot 2 chosen, the action is disabled and the tooltip asks for
    // another slot; any other choice gives an empty reason and enables it.
    Allow(m_duplicate, *m_duplicateButton,
          static_cast<int>(Selected(m_duplicateTo)) == m_context.Slot()
              ? _("Choose another slot to duplicate into")
              : "");
}

void ProfilesPage::Redraw(const ChangeNotice&) {
    m_name.set_text(ToUtf8(m_context.Model().Name()));
    // `names` is indexed by slot number, so it needs an entry for each of the six slots; slot 0's
    // entry goes unused.
    const auto names = m_context.SlotNames();
    std::vector<Glib::ustring> items;
    for (int slot = 0; slot < kSlots; ++slot)
        items.push_back(Glib::ustring::compose(
            "%1: %2", slot, slot == 0 ? Glib::ustring(_("PC Mode")) : names[slot]));
    // The duplicate action's state is worked out again after the items are replaced.
    SetItems(m_duplicateTo, items);
    ShowCommands();
}

} // namespace orv::config
