// What the window shows in place of its pages while the keyboard cannot be
// reached (no service, no keyboard), saying what to do; the pages stay one
// click away, since the profiles can be edited without the keyboard.
#pragma once

#include <adwaita.h>
#include <gtkmm.h>

#include <string>

namespace orv::config {

enum class Unreachable { No, NoService, NoKeyboard };

class EmptyState {
public:
    EmptyState();

    Gtk::Widget& Widget() { return *Glib::wrap(GTK_WIDGET(m_page)); }
    // Says why; `access` is the service's own word on a keyboard it cannot open.
    void Show(Unreachable why, const std::string& access);
    // The user chose to edit the profiles anyway.
    sigc::signal<void()>& SignalDismissed() { return m_dismissed; }

private:
    AdwStatusPage* m_page;
    sigc::signal<void()> m_dismissed;
};

} // namespace orv::config
