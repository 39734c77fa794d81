// The lighting page: the slot's effect, its option, level and colour.
#pragma once

#include "programs/config/page.h"

namespace orv::config {

class LightingPage : public Page {
public:
    explicit LightingPage(EditContext& context) : Page(context, "lighting") {}

private:
    void Build(Gtk::Box& page) override;
    unsigned Shows() const override { return kChangedLighting; }
    void Redraw(const ChangeNotice& changed) override;

    AdwComboRow* m_effect = nullptr;
    Gtk::SpinButton *m_option = nullptr, *m_level = nullptr;
    Gtk::ColorButton m_colour;
};

} // namespace orv::config
