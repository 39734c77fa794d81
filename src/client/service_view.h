// The service as its clients (orvctl, the configuration window) see it: what
// they read of its bus properties, or on Windows of its stored state; not the
// service's own published state (app/service_api.h), which speaks UTF-16.
#pragma once

#include <string>
#include <vector>

namespace orv::programs {

struct ServiceView {
    bool plugged = false;
    std::string firmware; // as stored; " " after a removal, empty before any plug change
    int slot = 0;         // 0..5
    // Why the keyboard is found but cannot be opened; empty when nothing keeps it closed.
    std::string access;
    // Keyboards of the same model left alone while the one in use is there;
    // empty when none.
    std::string others;
    // What the service does with the keyboard: "idle", "plugging" or
    // "uploading"; empty where the link cannot tell.
    std::string activity;
    int progress = 0; // of the upload, 0..100
    // The six slots' profile names as the service holds them; empty where
    // the link cannot tell (callers then read them from config.ini).
    std::vector<std::string> profileNames;
    std::string currentProfile; // the current slot's; empty where the link cannot tell
    // Which source tells the service the program in front ("x11", "wlroots",
    // "gnome", "kwin" or "off"); empty where the link cannot tell (Windows,
    // where the foreground is always known).
    std::string foregroundSource;
    // On a desktop whose own source is off, what the user does to turn it on
    // ("enable the GNOME extension with: ..."); empty otherwise.
    std::string foregroundHint;
};

// The keyboard's firmware version, or empty while none is known (before a
// plug-in, and the blank a removal leaves).
inline std::string KnownFirmware(const ServiceView& view) {
    return view.firmware.find_first_not_of(' ') == std::string::npos ? std::string()
                                                                     : view.firmware;
}

} // namespace orv::programs
