#include "programs/config/colours_page.h"

#include "base/wstr.h"
#include "i18n/translate.h"
#include "programs/config/widgets.h"

#include <algorithm>
#include <array>

namespace orv::config {

void ColoursPage::Build(Gtk::Box& page) {
    m_setNames = Gtk::StringList::create({"", "", "", "", ""});
    m_sets = Gtk::make_managed<Gtk::DropDown>(m_setNames);
    m_sets->property_selected().signal_changed().connect([this] {
        if (Updating())
            return;
        m_set = static_cast<int>(m_sets->get_selected());
        Quietly([this] { ShowSet(); });
    });
    m_setName.set_max_length(kLightNameChars - 1);
    Name(m_setName, _("Colour set name"));
    AddAction("rename-set", [this] {
        m_context.Done(
            m_context.Model().RenameColorSet(m_set, FromUtf8(m_setName.get_text().raw())),
            _("Rename colour set"));
    });
    m_setName.signal_activate().connect([this] { m_actions->activate_action("rename-set"); });
    page.append(Row(_("Colour set"), {m_sets, &m_setName,
                                      &MakeActionButton(_("Rename Set"), "colours.rename-set")}));
    auto* note =
        Gtk::make_managed<Gtk::Label>(_("The first colour set is the one the keyboard shows."));
    note->set_xalign(0);
    note->add_css_class("dim-label");
    page.append(*note);

    m_copyTo = &MakeDropDown({"1", "2", "3", "4", "5"});
    m_copyTo->property_selected().signal_changed().connect([this] { ShowCommands(); });
    m_copy = AddAction("copy-set", [this] {
        m_context.Done(
            m_context.Model().CopyColorSet(m_set, static_cast<int>(m_copyTo->get_selected())),
            _("Copy colour set"));
    });
    m_copyButton = &MakeActionButton(_("Copy Set"), "colours.copy-set");
    page.append(Row(_("Copy this set onto"), {m_copyTo, m_copyButton}));

    m_paintColour.set_use_alpha(false);
    m_paintColour.set_title(_("Paint Colour"));
    m_paintColour.set_rgba(ToRgba(0x0000FF));
    m_paint = AddAction("paint", [this] {
        const auto keys = m_picture.Selection();
        if (keys.empty())
            return;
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
        const auto keys = m_picture.Selection();
        if (const auto colour =
                keys.empty() ? std::nullopt : m_context.Model().PickColor(m_set, keys.front()))
            m_paintColour.set_rgba(ToRgba(*colour));
    });
    m_paintButton = &MakeActionButton(_("Paint Selected Keys"), "colours.paint");
    m_pickButton = &MakeActionButton(_("Pick from Key"), "colours.pick");
    page.append(
        Row(_("Colour"), {&m_paintColour, m_paintButton,
                          &MakeActionButton(_("Fill All Keys"), "colours.fill"), m_pickButton}));
    Name(m_picture, _("Keyboard colours"));
    m_picture.SignalSelectionChanged().connect([this] { ShowCommands(); });
    page.append(m_picture);
    ShowCommands();
}

void ColoursPage::ShowCommands() {
    const bool none = m_picture.Selection().empty();
    Allow(m_paint, *m_paintButton, none ? _("Select the keys to paint first") : "");
    Allow(m_pick, *m_pickButton, none ? _("Select the key to pick the colour of first") : "");
    Allow(m_copy, *m_copyButton,
          static_cast<int>(m_copyTo->get_selected()) == m_set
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
    m_setNames->splice(0, m_setNames->get_n_items(), names);
    const guint copyTo = m_copyTo->get_selected();
    m_copyTo->set_model(Gtk::StringList::create(names));
    m_copyTo->set_selected(copyTo < names.size() ? copyTo : 0);
    m_sets->set_selected(m_set);
    ShowSet();
}

void ColoursPage::ShowSet() {
    const PROFILE_DATA& profile = m_context.Model().Profile();
    m_setName.set_text(ToUtf8(profile.Colors[m_set].LightName));
    std::array<std::uint32_t, kPictureKeys> colours{};
    std::copy(std::begin(profile.Colors[m_set].KeyColor), std::end(profile.Colors[m_set].KeyColor),
              colours.begin());
    m_picture.SetColors(colours);
    ShowCommands();
}

} // namespace orv::config
