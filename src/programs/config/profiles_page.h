// The profiles page: the slot's profile named, duplicated into another slot,
// imported, exported and reset.
#pragma once

#include "programs/config/file_dialog.h"
#include "programs/config/page.h"

#include <string>

namespace orv::config {

class ProfilesPage : public Page {
public:
    explicit ProfilesPage(EditContext& context) : Page(context, "profiles") {}

private:
    void Build(Gtk::Box& page) override;
    unsigned Shows() const override { return kChangedName; }
    void Redraw(const ChangeNotice& changed) override;
    void ShowCommands();
    void Import(const std::string& path);

    Gtk::Entry m_name;
    AdwComboRow* m_duplicateTo = nullptr;
    Glib::RefPtr<Gio::SimpleAction> m_duplicate;
    Gtk::Button* m_duplicateButton = nullptr;
    FileDialog m_fileDialog;
};

} // namespace orv::config
