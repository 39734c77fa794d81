/*
 * Builds the settings page's switches and choice rows and keeps them in step with the stored
 * settings. Build connects each control's change to Write, which hands the value to WriteSetting
 * along with the context's history and notices. Redraw reads every setting back into its control.
 * A combo row's position is the setting's value itself, because Choices lists the values from 0 to
 * SettingMax in order, so Selected and Select need no mapping.
 */
#include "programs/config/settings_page.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

namespace orv::config {
namespace {

// Turns a setting's value into the text its combo row shows. A polling value is an exponent: 0
// shows "1 ms" and 3 shows "8 ms". An OSD colour value indexes the names table, so it must stay
// within that table.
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
    // Redraw's Select and set_active calls fire the same handlers that the user's changes do, so a
    // value is dropped rather than written back while Updating() is true.
    if (Updating())
        return;
    // TellOptions runs only when Done returns true for the write's result.
    if (m_context.Done(WriteSetting(setting, value, &m_context.History(), &m_context.Notices()),
                       _("Setting"), false))
        m_context.TellOptions();
}

void SettingsPage::Build(Gtk::Box& page) {
    AdwPreferencesGroup* keyboard = AddGroup(page, _("Keyboard settings"));
    m_polling = AddComboRow(keyboard, _("Polling interval"), Choices(Setting::PollingRate), [this] {
        Write(Setting::PollingRate, static_cast<int>(Selected(m_polling)));
    });
    m_keyMode = AddComboRow(keyboard, _("Key mode"), Choices(Setting::KeyMode), [this] {
        Write(Setting::KeyMode, static_cast<int>(Selected(m_keyMode)));
    });
    m_syncMode.property_active().signal_changed().connect(
        [this] { Write(Setting::SyncMode, m_syncMode.get_active() ? 1 : 0); });
    AddSwitchRow(keyboard, _("Announce slot changes made on the keyboard"), m_syncMode);

    AdwPreferencesGroup* screen = AddGroup(page, _("On-screen notices"));
    m_osdSlot.property_active().signal_changed().connect(
        [this] { Write(Setting::OsdOnSlotChange, m_osdSlot.get_active() ? 1 : 0); });
    AddSwitchRow(screen, _("Show slot changes on screen"), m_osdSlot);
    m_osdEffect.property_active().signal_changed().connect(
        [this] { Write(Setting::OsdOnEffectChange, m_osdEffect.get_active() ? 1 : 0); });
    AddSwitchRow(screen, _("Show lighting changes on screen"), m_osdEffect);
    m_osdColour =
        AddComboRow(screen, _("On-screen colour scheme"), Choices(Setting::OsdColor),
                    [this] { Write(Setting::OsdColor, static_cast<int>(Selected(m_osdColour))); });
}

void SettingsPage::Redraw(const ChangeNotice&) {
    Select(m_polling, ReadSetting(Setting::PollingRate));
    Select(m_keyMode, ReadSetting(Setting::KeyMode));
    m_osdSlot.set_active(ReadSetting(Setting::OsdOnSlotChange) != 0);
    m_osdEffect.set_active(ReadSetting(Setting::OsdOnEffectChange) != 0);
    Select(m_osdColour, ReadSetting(Setting::OsdColor));
    m_syncMode.set_active(ReadSetting(Setting::SyncMode) != 0);
}

} // namespace orv::config
