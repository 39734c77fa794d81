// The key colours page: the five colour sets of the slot, each key's colour
// on the picture, painted, filled, picked, named and copied.
#pragma once

#include "programs/config/keyboard_picture.h"
#include "programs/config/page.h"

#include <memory>

namespace orv::config {

class ColoursPage : public Page {
public:
    explicit ColoursPage(EditContext& context) : Page(context, "colours") {}

private:
    void Build(Gtk::Box& page) override;
    unsigned Shows() const override { return kChangedColours; }
    void Redraw(const ChangeNotice& changed) override;
    void ShowSet();
    void ShowCommands();

    int m_set = 0;
    // Made with the page's widgets, when it is first shown.
    std::unique_ptr<KeyboardPicture> m_picture;
    AdwComboRow* m_sets = nullptr;
    Gtk::Entry m_setName;
    AdwComboRow* m_copyTo = nullptr;
    Gtk::ColorButton m_paintColour;
    Glib::RefPtr<Gio::SimpleAction> m_paint, m_pick, m_copy;
    Gtk::Button *m_paintButton = nullptr, *m_pickButton = nullptr, *m_copyButton = nullptr;
};

} // namespace orv::config
