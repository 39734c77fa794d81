// The window's six pages in one view stack, each titled with its icon for
// the header's switcher. A page's widgets are made when it is first shown;
// Alt+1 to Alt+6 show the pages in their order.
#pragma once

#include "editing/change_notice.h"
#include "programs/config/edit_context.h"
#include "programs/config/page.h"

#include <adwaita.h>
#include <gtkmm.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace orv::config {

class PageStack {
public:
    // Adds the pages' actions (win.show-keys, ...) to `window`.
    PageStack(Gtk::ApplicationWindow& window, EditContext& context);
    ~PageStack();
    PageStack(const PageStack&) = delete;
    PageStack& operator=(const PageStack&) = delete;

    AdwViewStack* Stack() { return m_stack; }
    // The name of the page in view ("keys").
    std::string InView() const;
    // Brings `name` into view, if there is such a page.
    void Choose(const std::string& name);
    // A page the user brought into view, once it is shown.
    sigc::signal<void()>& SignalChosen() { return m_chosen; }

    // Every page notes what changed, for when it is next shown.
    void Take(const ChangeNotice& notice);
    // The page in view redraws what it noted, made first if it is new.
    void ShowInView();
    // So do the pages out of view that were made already; the others wait
    // until they are first shown, not to take up styles and fonts unseen.
    void ShowOutOfView();

private:
    void Show(std::size_t page);

    AdwViewStack* m_stack = nullptr;
    std::vector<std::unique_ptr<Page>> m_pages;
    std::vector<Gtk::ScrolledWindow*> m_scrollers; // one per page
    sigc::signal<void()> m_chosen;
};

} // namespace orv::config
