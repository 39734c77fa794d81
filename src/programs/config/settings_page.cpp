#include "programs/config/settings_page.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

namespace orv::config {
namespace {

Glib::ustring SettingName(Setting setting, int value) {
    switch (setting) {
    case Setting::PollingRate:
        return Glib::ustring::compose(
            /* TRANSLATORS: the keyboard's polling interval in milliseconds. */
            _("%1 ms"), 1 << value);
    case Setting::KeyMode:
        return Glib::ustring::compose(_("Mode %1"), value);
    case Setting::OsdColor: {
        static const char* const names[] = {N_("Red"), N_("Orange"), N_("Green")};
        return _(names[value]);
    }
    default:
        return Glib::ustring::format(value);
    }
}

std::vector<Glib::ustring> Choices(Setting setting) {
    std::vector<Glib::ustring> items;
    for (int value = 0; value <= SettingMax(setting); ++value)
        items.push_back(SettingName(setting, value));
    return items;
}

} // namespace

void SettingsPage::Write(Setting setting, int value) {
    if (Updating())
        return;
    if (m_context.Done(WriteSetting(setting, value, &m_context.History(), &m_context.Notices()),
                       _("Setting"), false))
        m_context.TellOptions();
}

void SettingsPage::Build(Gtk::Box& page) {
    m_polling = &MakeDropDown(Choices(Setting::PollingRate));
    m_polling->property_selected().signal_changed().connect(
        [this] { Write(Setting::PollingRate, static_cast<int>(m_polling->get_selected())); });
    page.append(Row(_("Polling interval"), {m_polling}));
    m_keyMode = &MakeDropDown(Choices(Setting::KeyMode));
    m_keyMode->property_selected().signal_changed().connect(
        [this] { Write(Setting::KeyMode, static_cast<int>(m_keyMode->get_selected())); });
    page.append(Row(_("Key mode"), {m_keyMode}));
    m_osdSlot.set_halign(Gtk::Align::START);
    m_osdSlot.property_active().signal_changed().connect(
        [this] { Write(Setting::OsdOnSlotChange, m_osdSlot.get_active() ? 1 : 0); });
    page.append(Row(_("Show slot changes on screen"), {&m_osdSlot}));
    m_osdEffect.set_halign(Gtk::Align::START);
    m_osdEffect.property_active().signal_changed().connect(
        [this] { Write(Setting::OsdOnEffectChange, m_osdEffect.get_active() ? 1 : 0); });
    page.append(Row(_("Show lighting changes on screen"), {&m_osdEffect}));
    m_osdColour = &MakeDropDown(Choices(Setting::OsdColor));
    m_osdColour->property_selected().signal_changed().connect(
        [this] { Write(Setting::OsdColor, static_cast<int>(m_osdColour->get_selected())); });
    page.append(Row(_("On-screen colour scheme"), {m_osdColour}));
    m_syncMode.set_halign(Gtk::Align::START);
    m_syncMode.property_active().signal_changed().connect(
        [this] { Write(Setting::SyncMode, m_syncMode.get_active() ? 1 : 0); });
    page.append(Row(_("Announce slot changes made on the keyboard"), {&m_syncMode}));
}

void SettingsPage::Redraw(const ChangeNotice&) {
    m_polling->set_selected(ReadSetting(Setting::PollingRate));
    m_keyMode->set_selected(ReadSetting(Setting::KeyMode));
    m_osdSlot.set_active(ReadSetting(Setting::OsdOnSlotChange) != 0);
    m_osdEffect.set_active(ReadSetting(Setting::OsdOnEffectChange) != 0);
    m_osdColour->set_selected(ReadSetting(Setting::OsdColor));
    m_syncMode.set_active(ReadSetting(Setting::SyncMode) != 0);
}

} // namespace orv::config
