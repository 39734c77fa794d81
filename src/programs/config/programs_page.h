// The programs page: the programs whose coming to the front switches the
// keyboard to this slot, and the links of other slots they clash with.
#pragma once

#include "programs/config/file_dialog.h"
#include "programs/config/page.h"

#include <string>
#include <vector>

namespace orv::config {

class ProgramsPage : public Page {
public:
    explicit ProgramsPage(EditContext& context) : Page(context, "programs") {}

private:
    void Build(Gtk::Box& page) override;
    unsigned Shows() const override { return kChangedLinks | kChangedName; }
    void Redraw(const ChangeNotice& changed) override;
    void Link(const std::string& path);
    AdwActionRow* LinkRow(const std::string& path, Gtk::Button& remove);

    AdwPreferencesGroup* m_linked = nullptr;
    std::vector<GtkWidget*> m_linkRows;
    Gtk::Label m_clashes;
    FileDialog m_programDialog;
};

} // namespace orv::config
