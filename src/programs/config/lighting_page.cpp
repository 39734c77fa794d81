/*
 * Builds the lighting page's controls and keeps them in step with the slot's LIGHT_INFO. Each
 * control's signal turns a user change into one model edit and passes it to the context's Done
 * with a label. Redraw sets every control from the model inside Quietly, so the Updating checks in
 * those handlers make no edits while it runs.
 */
#include "programs/config/lighting_page.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

#include <algorithm>

namespace orv::config {
namespace {

// Effects 0 to 20 are listed in number order, so a combo row's index is the effect number; Build's
// loop and Redraw's clamp both rely on that.
constexpr int kEffects = 21;

// Two effects get names of their own; every other effect is shown by its number alone, e.g. 3
// gives "Effect 3".
Glib::ustring EffectName(int effect) {
    if (effect == kEffectOneColour)
        return _("One colour (16)");
    if (effect == kEffectPerKeyColours)
        return _("Per-key colours (19)");
    return Glib::ustring::compose(_("Effect %1"), effect);
}

} // namespace

void LightingPage::Build(Gtk::Box& page) {
    AdwPreferencesGroup* group = AddGroup(page, _("Lighting"));
    std::vector<Glib::ustring> effects;
    for (int effect = 0; effect < kEffects; ++effect)
        effects.push_back(EffectName(effect));
    // The selected row index is used as the effect number, which holds only because the items were
    // pushed in effect order.
    m_effect = AddComboRow(group, _("Effect"), effects, [this] {
        if (!Updating())
            m_context.Done(m_context.Model().SetEffect(static_cast<int>(Selected(m_effect))),
                           _("Effect"));
    });
    // The adjustments fix the ranges: option 0 to 2 and level 1 to 5. Redraw passes model values
    // straight to set_value, and GTK's adjustment clamps any value outside them.
    m_option = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(0, 0, 2, 1, 1));
    m_option->signal_value_changed().connect([this] {
        if (!Updating())
            m_context.Done(m_context.Model().SetEffectOption(m_option->get_value_as_int()),
                           _("Option"));
    });
    AddRow(group, _("Option"), {m_option});
    m_level = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(1, 1, 5, 1, 1));
    m_level->signal_value_changed().connect([this] {
        if (!Updating())
            m_context.Done(m_context.Model().SetEffectLevel(m_level->get_value_as_int()),
                           _("Level"));
    });
    AddRow(group, _("Level"), {m_level});
    m_colour.set_use_alpha(false);
    m_colour.set_title(_("Lighting Colour"));
    m_colour.signal_color_set().connect([this] {
        m_context.Done(m_context.Model().SetLightColor(ToBgr(m_colour.get_rgba())), _("Colour"));
    });
    AddRow(group, _("Colour"), {&m_colour});
}

void LightingPage::Redraw(const ChangeNotice&) {
    const LIGHT_INFO& light = m_context.Model().Profile().Light;
    // A stored effect past the list has no row, so it is shown as the last one: 25 selects row 20.
    Select(m_effect, std::min<guint>(light.Effect, kEffects - 1));
    m_option->set_value(light.EffectOption);
    m_level->set_value(light.EffectLevel);
    m_colour.set_rgba(ToRgba(light.Color));
}

} // namespace orv::config
