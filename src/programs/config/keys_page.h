// The keys page: the keyboard's picture, each key noted with what it does,
// and the commands that give the selected keys another function.
#pragma once

#include "programs/config/app_chooser.h"
#include "programs/config/file_dialog.h"
#include "programs/config/keyboard_picture.h"
#include "programs/config/page.h"
#include "programs/config/target_key_dialog.h"

#include <functional>
#include <memory>
#include <vector>

namespace orv::config {

class KeysPage : public Page {
public:
    explicit KeysPage(EditContext& context);

private:
    void Build(Gtk::Box& page) override;
    unsigned Shows() const override { return kChangedKeys; }
    void Redraw(const ChangeNotice& changed) override;
    void ShowSelection();
    // Runs an assignment on the selected keys.
    void Assign(const char* what, const std::function<EditResult(const std::vector<int>&)>& edit);
    void AssignApplication(const ChosenProgram& chosen);

    // Made with the page's widgets, when it is first shown.
    std::unique_ptr<KeyboardPicture> m_picture;
    Gtk::Label m_assignment;
    AdwComboRow* m_function = nullptr;
    Gtk::SpinButton* m_functionNumber = nullptr;
    TargetKeyDialog m_targetKey;
    FileDialog m_programDialog;
    // The commands on the selection, and their buttons.
    std::vector<std::pair<Glib::RefPtr<Gio::SimpleAction>, Gtk::Button*>> m_onSelection;
    Glib::RefPtr<Gio::SimpleAction> m_copy;
    Gtk::Button* m_copyButton = nullptr;
};

} // namespace orv::config
