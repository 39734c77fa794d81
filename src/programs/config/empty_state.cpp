#include "programs/config/empty_state.h"

#include "i18n/translate.h"
#include "programs/config/widgets.h"

namespace orv::config {

EmptyState::EmptyState() : m_page(ADW_STATUS_PAGE(adw_status_page_new())) {
    // No mnemonic: GTK 4.8 would read the button's name twice.
    auto* edit = Gtk::make_managed<Gtk::Button>(_("Edit Profiles"));
    Name(*edit, edit->get_label());
    edit->set_halign(Gtk::Align::CENTER);
    edit->add_css_class("pill");
    edit->add_css_class("suggested-action");
    edit->signal_clicked().connect([this] { m_dismissed.emit(); });
    adw_status_page_set_child(m_page, GTK_WIDGET(edit->gobj()));
}

void EmptyState::Show(Unreachable why, const std::string& access) {
    // Set only when shown: drawn this large, the icon comes from the theme's
    // SVG, whose loader would add some 6 MiB to every window.
    adw_status_page_set_icon_name(m_page, "input-keyboard-symbolic");
    const std::string still =
        _("The profiles can still be edited; they reach the keyboard once it can be reached.");
    if (why == Unreachable::NoService) {
        adw_status_page_set_title(m_page, _("The Keyboard Service Is Not Running"));
        const std::string what =
            i18n::Format(_("Start it with “%1”, or install the orvane-hid package."),
                         {"systemctl --user start orvane-hid"});
        adw_status_page_set_description(m_page, (what + "\n" + still).c_str());
    } else {
        adw_status_page_set_title(m_page, _("No Keyboard Plugged In"));
        // The service's own sentence says what keeps a keyboard that is there closed.
        const std::string what = access.empty() ? std::string(_("Plug the keyboard in.")) : access;
        adw_status_page_set_description(m_page, (what + "\n" + still).c_str());
    }
}

} // namespace orv::config
