/*
 * Builds and refreshes the key colours page: a keyboard picture whose key selection the paint and
 * pick commands act on, a choice of colour set with its name and a copy onto another set, and a
 * paint colour. Each command runs an edit on the context's model and passes the result to the
 * context's Done, with the edit's name for its toasts. Redraw rebuilds both set lists from the
 * profile and then calls ShowSet. ShowSet puts the chosen set's name and key colours on the
 * picture, and ShowCommands enables or disables paint, pick and copy.
 */
#include "programs/config/colours_page.h"

#include "base/wstr.h"
#include "i18n/translate.h"
#include "programs/config/widgets.h"

#include <algorithm>
#include <array>

namespace orv::config {

void ColoursPage::Build(Gtk::Box& page) {
    m_picture = std::make_unique<KeyboardPicture>(true);
    // The keys first, as on the Keys page: the controls act on their selection.
    Name(*m_picture, _("Keyboard colours"));
    // Paint and pick depend on whether any key is selected, so every selection change updates
    // them.
    m_picture->SignalSelectionChanged().connect([this] { ShowCommands(); });
    AddToGroup(AddGroup(page, {}, {}, true), *m_picture);
    AdwPreferencesGroup* sets =
        AddGroup(page, _("Colour sets"), _("The first colour set is the one the keyboard shows."));
    // kColorSetCount blank labels give both combo rows one item per set; Redraw gives them their
    // names later.
    const std::vector<Glib::ustring> none(kColorSetCount);
    m_sets = AddComboRow(sets, _("Colour set"), none, [this] {
        if (Updating())
            return;
        // The chosen row's index becomes m_set, the set that every command on the page edits.
        m_set = static_cast<int>(Selected(m_sets));
        Quietly([this] { ShowSet(); });
    });
    AddAction("rename-set", [this] {
        m_context.Done(
            m_context.Model().RenameColorSet(m_set, FromUtf8(m_setName.get_text().raw())),
            _("Rename colour set"));
    });
    m_setName.set_max_length(kLightNameChars - 1);
    // Pressing Enter in the name entry runs the same rename action as the button.
    m_setName.signal_activate().connect([this] { m_actions->activate_action("rename-set"); });
    AddEntryRow(sets, _("Colour set name"), m_setName,
                {&MakeActionButton(_("Rename Set"), "colours.rename-set")});

    m_copy = AddAction("copy-set", [this] {
        m_context.Done(m_context.Model().CopyColorSet(m_set, static_cast<int>(Selected(m_copyTo))),
                       _("Copy colour set"));
    });
    m_copyButton = &MakeActionButton(_("Copy Set"), "colours.copy-set");
    m_copyButton->set_valign(Gtk::Align::CENTER);
    m_copyTo = AddComboRow(sets, _("Copy this set onto"), none, [this] { ShowCommands(); });
    adw_action_row_add_suffix(ADW_ACTION_ROW(m_copyTo), GTK_WIDGET(m_copyButton->gobj()));

    m_paintColour.set_use_alpha(false);
    m_paintColour.set_title(_("Paint Colour"));
    m_paintColour.set_rgba(ToRgba(0x0000FF));
    m_paint = AddAction("paint", [this] {
        const auto keys = m_picture->Selection();
        if (keys.empty())
            return;
        // The time is taken before the edit, so the "saved" timing line covers the paint and its
        // save together. That line is written only when the result is Saved.
        const auto since = Clock::now();
        const EditResult result =
            m_context.Model().PaintKeys(m_set, keys, ToBgr(m_paintColour.get_rgba()));
        if (result == EditResult::Saved)
            m_context.Timing().Line("saved", since);
        m_context.Done(result, _("Paint"));
    });
    AddAction("fill", [this] {
        m_context.Done(m_context.Model().FillKeys(m_set, ToBgr(m_paintColour.get_rgba())),
                       _("Fill"));
    });
    m_pick = AddAction("pick", [this] {
        const auto keys = m_picture->Selection();
        // The colour is picked from the first selected key in the current set. With no selection,
        // or no colour returned, the paint colour stays as it was.
        if (const auto colour =
                keys.empty() ? std::nullopt : m_context.Model().PickColor(m_set, keys.front()))
            m_paintColour.set_rgba(ToRgba(*colour));
    });
    m_paintButton = &MakeActionButton(_("Paint Selected Keys"), "colours.paint");
    m_pickButton = &MakeActionButton(_("Pick from Key"), "colours.pick");
    AdwPreferencesGroup* paint = AddGroup(page, _("Paint"));
    AddRow(paint, _("Colour"), {&m_paintColour, m_pickButton});
    AddRow(paint, _("Keys"),
           {m_paintButton, &MakeActionButton(_("Fill All Keys"), "colours.fill")});
    // Run once at the end of Build, so the commands start out matching the empty selection.
    ShowCommands();
}

void ColoursPage::ShowCommands() {
    const bool none = m_picture->Selection().empty();
    // A reason is given only when the command is not allowed; an empty string allows it.
    Allow(m_paint, *m_paintButton, none ? _("Select the keys to paint first") : "");
    Allow(m_pick, *m_pickButton, none ? _("Select the key to pick the colour of first") : "");
    // Copying a set onto itself is refused. For example, with set 2 shown and 2 chosen as the
    // target, the button gets the reason.
    Allow(m_copy, *m_copyButton,
          static_cast<int>(Selected(m_copyTo)) == m_set
              ? _("Choose another set to copy this one onto")
              : "");
}

void ColoursPage::Redraw(const ChangeNotice& changed) {
    // A paint touches a few keys of one set: the names stay as they are.
    if (!changed.keys.empty() && changed.parts == kChangedColours) {
        if (changed.TouchesSet(m_set))
            ShowSet();
        return;
    }
    const PROFILE_DATA& profile = m_context.Model().Profile();
    std::vector<Glib::ustring> names;
    for (int set = 0; set < kColorSetCount; ++set)
        names.push_back(
            Glib::ustring::compose("%1. %2", set + 1, ToUtf8(profile.Colors[set].LightName)));
    SetItems(m_sets, names);
    SetItems(m_copyTo, names);
    // The items were just replaced, so the set row is pointed at m_set again.
    Select(m_sets, static_cast<guint>(m_set));
    ShowSet();
}

void ColoursPage::ShowSet() {
    const PROFILE_DATA& profile = m_context.Model().Profile();
    m_setName.set_text(ToUtf8(profile.Colors[m_set].LightName));
    // The array is zero-filled, so any picture key that the copy does not reach is given 0.
    std::array<std::uint32_t, kPictureKeys> colours{};
    std::copy(std::begin(profile.Colors[m_set].KeyColor), std::end(profile.Colors[m_set].KeyColor),
              colours.begin());
    m_picture->SetColors(colours);
    // The copy rule compares the copy target with m_set, so it is checked again after the set
    // changes.
    ShowCommands();
}

} // namespace orv::config
