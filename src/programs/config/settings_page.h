// The settings page: the values of config.ini the window offers.
#pragma once

#include "editing/settings_model.h"
#include "programs/config/page.h"

namespace orv::config {

class SettingsPage : public Page {
public:
    explicit SettingsPage(EditContext& context) : Page(context, "settings") {}

private:
    void Build(Gtk::Box& page) override;
    unsigned Shows() const override { return kChangedSettings; }
    void Redraw(const ChangeNotice& changed) override;
    void Write(Setting setting, int value);

    AdwComboRow *m_polling = nullptr, *m_keyMode = nullptr, *m_osdColour = nullptr;
    Gtk::Switch m_osdSlot, m_osdEffect, m_syncMode;
};

} // namespace orv::config
