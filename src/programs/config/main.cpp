// orvane-config: the keyboard's configuration window on a Linux desktop.
#include "programs/config/config_window.h"

#include "backends/linux/linux_platform.h"
#include "base/wstr.h"
#include "storage/paths.h"

#include <cstdlib>
#include <cstring>

namespace {

bool UseDataFolder() {
    const std::u16string dataDir = orv::DataFolder();
    if (dataDir.empty())
        return false;
    orv::CopyToField(orv::g_szDataDir, dataDir);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    orv::config::Timings timings;
    timings.start = orv::config::Clock::now();
    const char* wanted = std::getenv("ORVANE_CONFIG_TIMINGS");
    timings.on = wanted != nullptr && std::strcmp(wanted, "1") == 0;

    orv::linux_::InstallLinuxPlatform();
    if (!UseDataFolder()) {
        std::fprintf(stderr, "orvane-config: this system gives no folder for application data\n");
        return 1;
    }

    auto app = Gtk::Application::create("org.orvane.Config");
    app->signal_startup().connect([] { adw_init(); });
    app->signal_activate().connect([app, &timings] {
        if (auto* window = app->get_active_window()) {
            window->present();
            return;
        }
        auto* window = new orv::config::ConfigWindow(app, timings);
        window->signal_hide().connect([window] { delete window; });
        app->add_window(*window);
        window->present();
    });
    return app->run(argc, argv);
}
