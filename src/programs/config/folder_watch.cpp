#include "programs/config/folder_watch.h"

#include "backends/linux/linux_files.h"
#include "storage/paths.h"

#include <string>

namespace orv::config {
namespace {

// A save is a write and a rename: looked at once they settle.
constexpr unsigned kSettleMs = 150;

} // namespace

FolderWatch::FolderWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
    const std::u16string data = DataFolder();
    for (const std::u16string& folder : {data, data + u"Profiles"}) {
        const std::string path = linux_::PosixPath(folder);
        if (path.empty())
            continue;
        try {
            auto monitor = Gio::File::create_for_path(path)->monitor_directory();
            monitor->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&,
                                                     const Glib::RefPtr<Gio::File>&,
                                                     Gio::FileMonitor::Event) {
                m_settle.disconnect();
                m_settle = Glib::signal_timeout().connect(
                    [this] {
                        m_changed();
                        return false;
                    },
                    kSettleMs);
            });
            m_monitors.push_back(monitor);
        } catch (const Glib::Error&) {
            // A folder that is not there yet: the service's first start makes it.
        }
    }
}

FolderWatch::~FolderWatch() {
    m_settle.disconnect();
    for (const auto& monitor : m_monitors)
        monitor->cancel();
}

} // namespace orv::config
