/*
 * Shows a modal window with a keyboard picture from which the user picks one key to produce. The
 * window is built on the first Present and kept afterwards. Closing only hides it, so later calls
 * reuse the same picture and handler.
 */
#include "programs/config/target_key_dialog.h"

#include "i18n/translate.h"
#include "programs/config/keyboard_picture.h"
#include "programs/config/widgets.h"

namespace orv::config {

void TargetKeyDialog::Present(Gtk::Window& parent) {
    if (!m_window) {
        m_window = std::make_unique<Gtk::Window>();
        m_window->set_title(_("Key to Produce"));
        m_window->set_transient_for(parent);
        m_window->set_modal(true);
        m_window->set_hide_on_close(true);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
        box->set_margin(16);
        auto* hint = Gtk::make_managed<Gtk::Label>(
            _("Click the key whose function the selected keys should have."));
        hint->set_xalign(0);
        box->append(*hint);
        auto* picture = Gtk::make_managed<KeyboardPicture>(false);
        Name(*picture, _("Key to produce"));
        picture->SignalSelectionChanged().connect([this, picture] {
            const auto target = picture->Selection();
            // Only a selection of exactly one key counts. The window hides and the picture is
            // cleared before the key is emitted, so the next Present starts empty and the handlers
            // see the dialog closed.
            if (target.size() != 1)
                return;
            m_window->set_visible(false);
            picture->Select({});
            m_chosen.emit(target.front());
        });
        box->append(*picture);
        auto& cancel = MakeButton(_("Cancel"), [this] { m_window->set_visible(false); });
        cancel.set_halign(Gtk::Align::END);
        box->append(cancel);
        m_window->set_child(*box);
    }
    m_window->present();
}

} // namespace orv::config
