// One page of the configuration window: its widgets, its commands as actions
// of its own group ("keys.assign"), and what it shows of the model, redrawn
// from the change notices it has gathered since it was last shown.
#pragma once

#include "editing/change_notice.h"
#include "programs/config/edit_context.h"

#include <adwaita.h>
#include <gtkmm.h>

#include <string>

namespace orv::config {

class Page {
public:
    // `name` is the page's name in the window's stack and its actions' prefix.
    Page(EditContext& context, const char* name);
    virtual ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    const char* Id() const { return m_name; }
    // The page's widgets, made on the first call.
    Gtk::Widget& Widget();

    // Gathers what changed, for the page's next Show.
    void Take(const ChangeNotice& notice);
    bool OutOfDate() const { return m_pending.parts != 0; }
    // Redraws what was noted since the page was last shown.
    void Show();

protected:
    // Fills the page's box; the actions' group is in place already.
    virtual void Build(Gtk::Box& page) = 0;
    // The ChangedPart bits the page shows.
    virtual unsigned Shows() const = 0;
    // Brings the controls up to `changed`; edits their signals would make are held.
    virtual void Redraw(const ChangeNotice& changed) = 0;

    Glib::RefPtr<Gio::SimpleAction> AddAction(const char* name, const sigc::slot<void()>& run);
    // Lets `action` run, or not with `reason` on `button`'s tooltip and for
    // screen readers, which is all the user needs to make it runnable.
    static void Allow(const Glib::RefPtr<Gio::SimpleAction>& action, Gtk::Widget& button,
                      const Glib::ustring& reason);
    // Whether the controls are being set from the model (no edits then).
    bool Updating() const { return m_updating > 0; }
    // Runs `set` with the controls' edits held.
    template <typename F> void Quietly(F set) {
        ++m_updating;
        set();
        --m_updating;
    }

    EditContext& m_context;
    Glib::RefPtr<Gio::SimpleActionGroup> m_actions;

private:
    const char* m_name;
    Gtk::Box* m_box = nullptr;
    ChangeNotice m_pending;
    int m_updating = 0;
};

} // namespace orv::config
