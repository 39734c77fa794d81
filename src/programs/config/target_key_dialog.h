// The key to produce, picked on a picture of its own: every key a named
// button, as reachable by keyboard and screen reader as the picture itself
// (a list of 111 names is not). Made when first asked for.
#pragma once

#include <gtkmm.h>

#include <memory>

namespace orv::config {

class TargetKeyDialog {
public:
    void Present(Gtk::Window& parent);
    // The key index picked; the dialog has closed.
    sigc::signal<void(int)>& SignalChosen() { return m_chosen; }

private:
    std::unique_ptr<Gtk::Window> m_window;
    sigc::signal<void(int)> m_chosen;
};

} // namespace orv::config
