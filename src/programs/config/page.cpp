/*
 * Gives every page the same lifecycle. The box and its action group are made on the first Widget
 * call, and a notice then marks the whole page as pending. While the page is out of view, Take
 * merges change notices into one pending notice. Show redraws once from it with the controls'
 * edits held. Allow switches an action on or off together with its button's tooltip and accessible
 * description.
 */
#include "programs/config/page.h"

#include <utility>

namespace orv::config {

Page::Page(EditContext& context, const char* name)
    : m_context(context), m_actions(Gio::SimpleActionGroup::create()), m_name(name) {}

Page::~Page() = default;

Gtk::Widget& Page::Widget() {
    if (m_box == nullptr) {
        // Spaced as the desktop's own preference pages are.
        m_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 24);
        m_box->set_margin_top(24);
        m_box->set_margin_bottom(24);
        m_box->set_margin_start(12);
        m_box->set_margin_end(12);
        m_box->insert_action_group(m_name, m_actions);
        Build(*m_box);
        // Everything is to be shown once.
        m_pending = {ChangeNotice::kNoSlot, kChangedEverything, {}, ChangeNotice::kAllSets};
    }
    return *m_box;
}

void Page::Take(const ChangeNotice& notice) {
    // Notices about parts this page does not show are dropped, so they never make it OutOfDate.
    if ((notice.parts & Shows()) != 0)
        m_pending.Merge(notice);
}

void Page::Show() {
    if (m_box == nullptr || m_pending.parts == 0)
        return;
    // m_pending is moved out and reset before Redraw, so a notice taken during the redraw is kept
    // for the next Show.
    const ChangeNotice changed = std::move(m_pending);
    m_pending = {};
    Quietly([&] { Redraw(changed); });
}

Glib::RefPtr<Gio::SimpleAction> Page::AddAction(const char* name, const sigc::slot<void()>& run) {
    return m_actions->add_action(name, run);
}

void Page::Allow(const Glib::RefPtr<Gio::SimpleAction>& action, Gtk::Widget& button,
                 const Glib::ustring& reason) {
    // Each change of a tooltip or a description is an event to screen readers.
    if (action->get_enabled() == reason.empty() && button.get_tooltip_text() == reason)
        return;
    // An empty reason enables the action and clears the tooltip; a non-empty one disables the
    // action and explains why.
    action->set_enabled(reason.empty());
    button.set_tooltip_text(reason);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, reason.c_str(), -1);
}

} // namespace orv::config
