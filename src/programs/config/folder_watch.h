// Tells when the data folder's files change, whoever changed them (orvctl,
// a copy from another machine): without a service nobody announces it.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <vector>

namespace orv::config {

class FolderWatch {
public:
    // Watches the data folder and its profiles; `changed` runs once the
    // changes have settled.
    explicit FolderWatch(std::function<void()> changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    std::function<void()> m_changed;
    std::vector<Glib::RefPtr<Gio::FileMonitor>> m_monitors;
    sigc::connection m_settle;
};

} // namespace orv::config
