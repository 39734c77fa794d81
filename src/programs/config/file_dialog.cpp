/*
 * Opens the desktop's own file chooser over a window and passes the accepted file's path to
 * `chosen`. The chooser is kept in a member so it lives until it answers, and a later Open
 * replaces it.
 */
#include "programs/config/file_dialog.h"
#include "i18n/translate.h"

namespace orv::config {

void FileDialog::Open(Gtk::Window& parent, const Glib::ustring& title,
                      Gtk::FileChooser::Action action, const Glib::ustring& accept,
                      const Glib::ustring& name, std::function<void(const std::string&)> chosen) {
    m_chooser = Gtk::FileChooserNative::create(title, parent, action, accept, _("_Cancel"));
    if (!name.empty())
        m_chooser->set_current_name(name);
    m_chooser->signal_response().connect([this, chosen = std::move(chosen)](int response) {
        // Cancel or closing the chooser gives another response, and then `chosen` is not run.
        if (response == Gtk::ResponseType::ACCEPT)
            chosen(m_chooser->get_file()->get_path());
    });
    m_chooser->show();
}

} // namespace orv::config
