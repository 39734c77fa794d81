// orvane-config: the keyboard's configuration window on a Linux desktop.
#include "i18n/translate.h"
#include "programs/config/config_window.h"

#include "backends/linux/linux_platform.h"
#include "base/wstr.h"
#include "storage/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

bool UseDataFolder() {
    const std::u16string dataDir = orv::DataFolder();
    if (dataDir.empty())
        return false;
    orv::CopyToField(orv::g_szDataDir, dataDir);
    return true;
}

// Without a GPU's render node, GTK's GL renderer runs on a software
// rasteriser that maps some 70 MiB of libraries and draws this window of
// plain widgets no faster than cairo does; there the window draws with
// cairo (which GSK_RENDERER=cairo alone does not spare: GTK still sets up
// GL for the display). A choice of GL the user made stands.
void PreferCairoWithoutGpu() {
    const char* renderer = std::getenv("GSK_RENDERER");
    if (std::getenv("GDK_DEBUG") != nullptr ||
        (renderer != nullptr && std::strcmp(renderer, "cairo") != 0))
        return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0)
            return;
    }
    setenv("GDK_DEBUG", "gl-disable", 0);
}

} // namespace

int main(int argc, char** argv) {
    // Asked by orvctl report; no window, no display needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvane-config %s\n", ORV_VERSION);
        return 0;
    }
    orv::config::Timings timings;
    timings.start = orv::config::Clock::now();
    const char* wanted = std::getenv("ORVANE_CONFIG_TIMINGS");
    timings.on = wanted != nullptr && std::strcmp(wanted, "1") == 0;

    orv::i18n::Init(orv::i18n::Output::Desktop, "..");
    PreferCairoWithoutGpu();
    orv::linux_::InstallLinuxPlatform();
    if (!UseDataFolder()) {
        std::fprintf(stderr, "orvane-config: %s\n",
                     _("this system gives no folder for application data"));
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
