// How orvctl reaches the running service: one narrow interface, one backend
// per platform (window messages, the registry and config.ini on Windows;
// the session bus on Linux), so the verbs themselves are written once.
#pragma once

#include "client/service_view.h"
#include "profile_verbs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::ctl {

// What the service shows of itself (client/service_view.h).
using ServiceState = programs::ServiceView;

// How a request went: `queued` when the service took it while busy with the
// keyboard, to carry it out once that work is done.
struct Reply {
    ExitCode code = kExitOk;
    bool queued = false;
};

// Something the service told the suite, as watch prints it.
struct WatchEvent {
    enum Kind {
        kServiceUp,
        kServiceDown,
        kSlot,
        kPlugged,
        kFirmware,
        kProgress,
        kActivity,
        kProfileChanged,
        kSync,
        kMessage
    };
    Kind kind = kSlot;
    std::int64_t value = 0; // slot, plug state, progress, sync value (lParam)
    std::uint64_t code = 0; // sync code (wParam)
    std::string text;       // firmware version; activity; the window of a message
    std::uint32_t msg = 0;  // message number
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

class IServiceLink {
public:
    virtual ~IServiceLink() = default;
    // False (and `state` untouched) when no service runs.
    virtual bool ReadState(ServiceState& state) = 0;
    // Select slot 0..5, switch to it for a while, and go back to the slot
    // before the first switch, as the configuration program does.
    virtual Reply SelectSlot(int slot) = 0;
    virtual Reply TemporarySlot(int slot) = 0;
    virtual Reply ReturnSlot() = 0;
    virtual Reply Upload(bool lighting) = 0;
    virtual Reply UploadSlot(int slot) = 0;
    // Makes the slot current and writes its lighting in one request, where
    // the service takes one; nothing where the caller has to do it in two.
    virtual std::optional<Reply> SelectAndUploadSlot(int) { return std::nullopt; }
    virtual Reply Reload() = 0;
    // Reports what the service tells the suite until the user interrupts
    // (SIGINT, SIGTERM, Ctrl+C); kExitFailed when it cannot listen at all.
    virtual ExitCode Watch(const std::function<void(const WatchEvent&)>& onEvent) = 0;
};

std::unique_ptr<IServiceLink> OpenServiceLink();
// The system's look at the files a user names (native_files.h).
std::unique_ptr<INativeFiles> OpenNativeFiles();

// The data folder as the service names it (application data + "\Orvane\"),
// set for the storage code without creating anything; false when the
// platform has no application-data folder.
bool UseDataFolder();

// orvctl report: prints the report for a bug report, as text or JSON;
// `state` is the service's, or null when none runs. The exit code.
int PrintReport(const ServiceState* state, bool json);

// The verbs only one platform has: on Windows the low-level message driver
// the demo and the end-to-end tests use. kVerbUnknown when `verb` is none.
inline constexpr int kVerbUnknown = -1;
int RunPlatformVerb(const std::string& verb, const std::vector<std::string>& args);
// Their lines for --help; empty when the platform has none.
const char* PlatformVerbsUsage();

// The portable program: `args` are the words after the program name, in UTF-8.
int Main(const std::vector<std::string>& args);

} // namespace orv::ctl
