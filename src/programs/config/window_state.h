// The window's size, whether it was maximised and the page it showed, kept
// in the desktop's settings (the org.orvane.Config schema) from one run to
// the next.
#pragma once

#include <gio/gio.h>
#include <gtkmm.h>

#include <string>

namespace orv::config {

class WindowState {
public:
    WindowState();
    ~WindowState();
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;

    // The size and maximisation last kept, given to `window` before it is shown.
    void Restore(Gtk::Window& window) const;
    // The page last shown; empty without the schema.
    std::string LastPage() const;
    void Keep(const Gtk::Window& window, const std::string& page);

private:
    GSettings* m_settings = nullptr; // null where the schema is not installed
};

} // namespace orv::config
