// orvctl: the product's command-line tool. Its verbs reach the running
// service the way the suite's own programs do (through the platform's
// service link) and edit the profiles through the service's storage code.
// Every argument is checked before anything is sent or written, so a
// script that gets exit code 2 knows nothing happened.
#include "i18n/translate.h"
#include "profile_verbs.h"
#include "service_link.h"

#include "base/json_string.h"
#include "base/wstr.h"
#include "messaging/messages.h"
#include "platform/platform.h"
#include "storage/paths.h"
#include "storage/profile_data.h"
#include "storage/profile_edit.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orv::ctl {
namespace {

using i18n::Format;
using Args = std::vector<std::string>;

struct Verb {
    const char* name;
    const char* synopsis;
    const char* help;
    int (*run)(const Args& args);
    bool waits = false; // takes --wait
};

int BadInput(const std::string& verb, const std::string& what) {
    std::cerr << "orvctl " << verb << ": " << what << "\n";
    return kExitBadInput;
}

int NoService() {
    std::cerr << "orvctl: " << _("the Orvane service is not running") << "\n";
    return kExitNoService;
}

// A slot as typed: one decimal digit 0..5, nothing else ("2x", "-1" and " 1" are refused).
bool ParseSlot(const std::string& text, int& slot) {
    if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + kSlotCount)
        return false;
    slot = text[0] - '0';
    return true;
}

// What the service is busy with, as the busy line names it.
std::string WorkInProgress(const std::string& activity) {
    if (activity == "uploading")
        return _("the upload in progress");
    if (activity == "plugging")
        return _("the plug-in in progress");
    return _("the keyboard work in progress");
}

// What came of a request to the service, told once here for every verb: a
// request the service took while busy with the keyboard is carried out
// after that work, and the user hears so rather than nothing.
int Sent(const Reply& reply, IServiceLink& link) {
    if (reply.code == kExitNoService)
        return NoService();
    if (reply.code == kExitOk && reply.queued) {
        ServiceState state;
        link.ReadState(state);
        /* TRANSLATORS: %1 is "the upload in progress" or another work in progress. */
        std::cout << Format(_("busy: queued after %1"), {WorkInProgress(state.activity)})
                  << std::endl;
    }
    return reply.code;
}

// The service counts as done with the keyboard when it has been idle for
// this long: queued requests follow each other within a few milliseconds.
constexpr int kIdlePollMs = 100;
constexpr int kIdleSettledMs = 300;
// How long a request just sent may take to start its keyboard work.
constexpr int kStartMs = 2000;
// How long --wait waits unless told (--wait=SECONDS): a keyboard that stays
// busy, or a slot that never becomes current, ends the wait with a failure
// rather than holding a script for ever. An upload of all six slots with
// their macros takes a few minutes at most.
constexpr int kDefaultWaitSeconds = 600;
constexpr int kLongestWaitSeconds = 86400;

// --wait as given: whether to wait, and for how long at most.
struct Wait {
    bool on = false;
    int seconds = kDefaultWaitSeconds;
};

std::string Duration(int seconds) {
    if (seconds % 60 == 0)
        return Format(P_("%1 min", "%1 min", seconds / 60), {std::to_string(seconds / 60)});
    return Format(P_("%1 s", "%1 s", seconds), {std::to_string(seconds)});
}

// For --wait: until the service is done with the keyboard, the work just
// asked for included, and `reached` (when given; `goal` says what it is)
// holds, for `wait.seconds` at most. A link that cannot tell what the
// service does (Windows) waits for `reached` alone.
int WaitUntilDone(IServiceLink& link, const Wait& wait, bool startsWork,
                  const std::function<bool(const ServiceState&)>& reached,
                  const std::string& goal) {
    int idleFor = 0;
    int waited = 0;
    bool sawWork = !startsWork;
    // By the clock: a service slow to answer stretches no wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait.seconds);
    for (;;) {
        ServiceState state;
        if (!link.ReadState(state))
            return NoService();
        bool known = !state.activity.empty();
        bool idle = !known || state.activity == "idle";
        sawWork = sawWork || !idle || waited >= kStartMs;
        idleFor = idle ? idleFor + kIdlePollMs : 0;
        bool there = !reached || reached(state);
        if (there && sawWork && (!known || idleFor > kIdleSettledMs))
            return kExitOk;
        if (!known && waited >= 5000) {
            std::cerr << "orvctl: " << _("the service did not carry out the request within 5 s")
                      << "\n";
            return kExitFailed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string after = Duration(wait.seconds);
            std::string line;
            if (!idle)
                /* TRANSLATORS: %1 is a time ("10 min"), %2 a work in progress. */
                line = Format(_("gave up after %1 waiting for %2 to end"),
                              {after, WorkInProgress(state.activity)});
            else if (!there)
                /* TRANSLATORS: %1 is a time ("10 min"), %2 "slot 3 to be current", %3 a slot. */
                line = Format(_("gave up after %1 waiting for %2 (slot %3 is)"),
                              {after, goal, std::to_string(state.slot)});
            else
                line = Format(
                    _("gave up after %1 waiting for the service to start the work asked for"),
                    {after});
            std::cerr << "orvctl: " << line << "\n";
            return kExitFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePollMs));
        waited += kIdlePollMs;
    }
}

// Takes --wait and --wait=SECONDS out of `args`. A --wait= with anything but
// a number of seconds from 1 to a day stays in `args`, for the verb to
// refuse as the unknown argument it is.
Wait TakeWait(Args& args) {
    Wait wait;
    for (auto it = args.begin(); it != args.end();) {
        const std::string& arg = *it;
        int seconds = 0;
        bool number = arg.rfind("--wait=", 0) == 0 && arg.size() > 7 && arg.size() <= 12 &&
                      arg.find_first_not_of("0123456789", 7) == std::string::npos;
        if (number) {
            seconds = std::stoi(arg.substr(7));
            number = seconds >= 1 && seconds <= kLongestWaitSeconds;
        }
        if (arg == "--wait" || number) {
            wait.on = true;
            if (number)
                wait.seconds = seconds;
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    return wait;
}

// A request, and with --wait the wait for its end.
int Request(IServiceLink& link, const Reply& reply, const Wait& wait, bool startsWork,
            const std::function<bool(const ServiceState&)>& reached = nullptr,
            const std::string& goal = {}) {
    int rc = Sent(reply, link);
    if (rc != kExitOk || !wait.on)
        return rc;
    return WaitUntilDone(link, wait, startsWork, reached, goal);
}

int BadSlot(const std::string& verb, const std::string& text) {
    return BadInput(verb, Format(_("'%1' is not a slot (slots are 0 to 5)"), {text}));
}

// The profile names the six slots show, as the service takes them from
// config.ini; nothing is written, even where the service would complete the
// list on its next load.
std::vector<std::string> SlotProfileNames() {
    std::vector<std::string> names;
    for (int slot = 0; slot < kSlotCount; ++slot)
        names.push_back(ToUtf8(ReadSlotProfile(slot).name));
    return names;
}

std::string Trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The name of `slot`'s profile; empty for a slot the list does not have
// (a state read from elsewhere may name any number).
std::string SlotName(const std::vector<std::string>& names, int slot) {
    return slot >= 0 && static_cast<std::size_t>(slot) < names.size()
               ? names[static_cast<std::size_t>(slot)]
               : std::string();
}

void PrintStatusJson(const ServiceState& state, const std::vector<std::string>& names) {
    std::ostringstream out;
    out << "{\"running\": true, \"plugged\": " << (state.plugged ? "true" : "false")
        << ", \"firmware\": " << JsonString(Trimmed(state.firmware))
        << ", \"access\": " << JsonString(state.access)
        << ", \"others\": " << JsonString(state.others)
        << ", \"activity\": " << JsonString(state.activity) << ", \"progress\": " << state.progress
        << ", \"slot\": " << state.slot
        << ", \"profile\": " << JsonString(SlotName(names, state.slot));
    if (!state.foregroundSource.empty())
        out << ", \"foreground_source\": " << JsonString(state.foregroundSource);
    if (!state.foregroundHint.empty())
        out << ", \"foreground_hint\": " << JsonString(state.foregroundHint);
    out << ", \"profiles\": [";
    for (std::size_t slot = 0; slot < names.size(); ++slot)
        out << (slot ? ", " : "") << "{\"slot\": " << slot
            << ", \"name\": " << JsonString(names[slot]) << "}";
    out << "]}\n";
    std::cout << out.str();
}

void PrintStatusText(const ServiceState& state, const std::vector<std::string>& names) {
    std::string firmware = Trimmed(state.firmware);
    std::cout << "service   running\n"
              << "keyboard  " << (state.plugged ? "plugged in" : "not plugged in");
    if (!firmware.empty())
        std::cout << ", firmware " << firmware;
    if (!state.access.empty())
        std::cout << "\naccess    keyboard found but not accessible: " << state.access;
    if (!state.others.empty())
        std::cout << "\nother     " << state.others;
    if (state.activity == "uploading")
        std::cout << "\nbusy      uploading, " << state.progress << "%";
    else if (state.activity == "plugging")
        std::cout << "\nbusy      taking the keyboard in";
    std::cout << "\nslot      " << state.slot << " (" << SlotName(names, state.slot)
              << ")\nprofiles\n";
    for (std::size_t slot = 0; slot < names.size(); ++slot)
        std::cout << (static_cast<int>(slot) == state.slot ? "  * " : "    ") << slot << "  "
                  << names[slot] << "\n";
    if (!state.foregroundHint.empty())
        std::cout << "per-app switching: "
                  << (state.foregroundSource == "x11" ? "X11 programs only"
                                                      : state.foregroundSource)
                  << ", " << state.foregroundHint << "\n";
    else if (!state.foregroundSource.empty())
        std::cout << "per-app switching: " << state.foregroundSource << "\n";
}

int RunStatus(const Args& args) {
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else
            return BadInput("status",
                            Format(_("unknown argument '%1' (allowed: %2)"), {arg, "--json"}));
    }
    ServiceState state;
    if (!OpenServiceLink()->ReadState(state))
        return NoService();
    std::vector<std::string> names =
        state.profileNames.size() == static_cast<std::size_t>(kSlotCount) ? state.profileNames
                                                                          : SlotProfileNames();
    if (json)
        PrintStatusJson(state, names);
    else
        PrintStatusText(state, names);
    return kExitOk;
}

std::string SlotGoal(int slot) {
    return Format(_("slot %1 to be current"), {std::to_string(slot)});
}

int RunSlot(const Args& given) {
    const std::string forms =
        _(" (use: slot N, slot --temporary N, slot --back, each with --wait; N is 0 to 5)");
    Args args = given;
    Wait wait = TakeWait(args);
    int slot = 0;
    if (args.size() == 1 && args[0] == "--back") {
        auto link = OpenServiceLink();
        return Request(*link, link->ReturnSlot(), wait, false);
    }
    auto isSlot = [&slot](const ServiceState& state) { return state.slot == slot; };
    if (args.size() == 2 && args[0] == "--temporary") {
        if (!ParseSlot(args[1], slot))
            return BadSlot("slot", args[1]);
        auto link = OpenServiceLink();
        return Request(*link, link->TemporarySlot(slot), wait, false, isSlot, SlotGoal(slot));
    }
    if (args.size() == 1 && args[0].rfind("--", 0) != 0) {
        if (!ParseSlot(args[0], slot))
            return BadSlot("slot", args[0]);
        auto link = OpenServiceLink();
        return Request(*link, link->SelectSlot(slot), wait, false, isSlot, SlotGoal(slot));
    }
    if (args.empty())
        return BadInput("slot", _("which slot?") + forms);
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) == 0 && arg != "--temporary" && arg != "--back")
            return BadInput("slot", Format(_("unknown option '%1'"), {arg}) + forms);
    }
    return BadInput("slot", _("wrong arguments") + forms);
}

int RunUpload(const Args& given) {
    Args args = given;
    Wait wait = TakeWait(args);
    bool lighting = false;
    for (const std::string& arg : args) {
        if (arg == "--lighting")
            lighting = true;
        else
            return BadInput("upload", Format(_("unknown argument '%1' (allowed: %2)"),
                                             {arg, "--lighting, --wait"}));
    }
    auto link = OpenServiceLink();
    return Request(*link, link->Upload(lighting), wait, true);
}

int RunUploadSlot(const Args& given) {
    Args args = given;
    Wait wait = TakeWait(args);
    if (args.size() != 1)
        return BadInput("upload-slot", _("needs exactly one slot, 0 to 5"));
    int slot = 0;
    if (!ParseSlot(args[0], slot))
        return BadSlot("upload-slot", args[0]);
    // The service writes the lighting of its current profile into the slot
    // it is asked to, so the slot is made current first, as the
    // configuration program does; otherwise another profile's lighting would
    // land in it. Where the service takes both as one request, nothing comes
    // between them: a linked program in front switches back to its slot at
    // the watcher's next tick, which may fall between two requests.
    std::unique_ptr<IServiceLink> link = OpenServiceLink();
    if (std::optional<Reply> both = link->SelectAndUploadSlot(slot))
        return Request(*link, *both, wait, true);
    // A service that queues both carries them out in that order.
    Reply selected = link->SelectSlot(slot);
    if (selected.code != kExitOk)
        return Sent(selected, *link);
    ServiceState state;
    for (int waited = 0; !selected.queued && !(link->ReadState(state) && state.slot == slot);
         waited += 50) {
        if (waited >= 5000) {
            std::cerr << "orvctl upload-slot: "
                      << Format(_("the service did not make slot %1 current; nothing was "
                                  "written to the keyboard"),
                                {std::to_string(slot)})
                      << "\n";
            return kExitFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Request(*link, link->UploadSlot(slot), wait, true);
}

int RunReload(const Args& given) {
    Args args = given;
    Wait wait = TakeWait(args);
    if (!args.empty())
        return BadInput("reload", Format(_("takes no arguments but --wait, got '%1'"), {args[0]}));
    auto link = OpenServiceLink();
    return Request(*link, link->Reload(), wait, false);
}

// Names of the messages the service posts to the suite's windows.
std::string MessageName(std::uint32_t msg) {
    struct Named {
        MsgId value;
        const char* name;
    };
    static constexpr Named kNames[] = {
        {WM_DESTROY, "WM_DESTROY"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_COPYDATA, "WM_COPYDATA"},
        {WM_HID_FE_NOTIFY, "WM_HID_FE_NOTIFY"},
        {WM_HID_UPLOAD, "WM_HID_UPLOAD"},
        {WM_HID_SET_SLOT, "WM_HID_SET_SLOT"},
        {WM_HID_LIGHT_EFFECT, "WM_HID_LIGHT_EFFECT"},
        {WM_HID_LIGHT_OPTION, "WM_HID_LIGHT_OPTION"},
        {WM_HID_LIGHT_LEVEL, "WM_HID_LIGHT_LEVEL"},
        {WM_HID_PLUG, "WM_HID_PLUG"},
        {WM_HID_STATUS_NOTIFY, "WM_HID_STATUS_NOTIFY"},
    };
    for (const Named& n : kNames) {
        if (n.value == msg)
            return n.name;
    }
    char number[16];
    std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(msg));
    return number;
}

const char* SyncCodeName(std::uint64_t code) {
    switch (code) {
    case kSyncSelectSlot:
    case kSyncSelectSlotToo:
        return "select-slot";
    case kSyncTemporarySwitch:
        return "temporary-switch";
    case kSyncHeldFunction:
        return "held-function";
    case kSyncPickSlot:
        return "pick-slot";
    case kSyncHoldKey:
        return "hold-key";
    case kSyncMode:
        return "mode";
    default:
        return "other";
    }
}

std::string FormatEvent(const WatchEvent& e) {
    switch (e.kind) {
    case WatchEvent::kServiceUp:
        return "service running";
    case WatchEvent::kServiceDown:
        return "service stopped";
    case WatchEvent::kSlot:
        return "slot " + std::to_string(e.value);
    case WatchEvent::kPlugged:
        return std::string("plugged ") + (e.value != 0 ? "yes" : "no");
    case WatchEvent::kFirmware:
        return "firmware " + (Trimmed(e.text).empty() ? std::string("unknown") : Trimmed(e.text));
    case WatchEvent::kProgress:
        return "upload-progress " + std::to_string(e.value);
    case WatchEvent::kActivity:
        return "activity " + e.text;
    case WatchEvent::kProfileChanged:
        return "profile-changed " + std::to_string(e.value);
    case WatchEvent::kSync:
        return "broadcast QUIV_DEV_SYNC code " + std::to_string(e.code) + " (" +
               SyncCodeName(e.code) + ") value " + std::to_string(e.value);
    case WatchEvent::kMessage:
        return "message " + e.text + " " + MessageName(e.msg) + " wparam " +
               std::to_string(e.wParam) + " lparam " + std::to_string(e.lParam);
    }
    return {};
}

int RunWatch(const Args& args) {
    if (!args.empty())
        return BadInput("watch", Format(_("takes no arguments, got '%1'"), {args[0]}));
    // The service may tell the same state again (each collection's plug
    // handling stores it); only changes are printed, until it restarts.
    std::map<WatchEvent::Kind, std::string> shown;
    return OpenServiceLink()->Watch([&shown](const WatchEvent& e) {
        std::string line = FormatEvent(e);
        bool isState = e.kind == WatchEvent::kSlot || e.kind == WatchEvent::kPlugged ||
                       e.kind == WatchEvent::kFirmware || e.kind == WatchEvent::kActivity;
        if (e.kind == WatchEvent::kServiceUp || e.kind == WatchEvent::kServiceDown)
            shown.clear();
        if (isState) {
            auto last = shown.find(e.kind);
            if (last != shown.end() && last->second == line)
                return;
            shown[e.kind] = line;
        }
        // Flushed line by line for a script that reads as it happens.
        std::cout << line << std::endl;
    });
}

// A profile edit asks the running service through the same link.
class LinkHooks : public IServiceHooks {
public:
    int CurrentSlot() override {
        ServiceState state;
        return m_link->ReadState(state) ? state.slot : -1;
    }
    bool Reload() override { return Sent(m_link->Reload(), *m_link) == kExitOk; }
    bool UploadCurrent() override { return Sent(m_link->Upload(true), *m_link) == kExitOk; }

private:
    std::unique_ptr<IServiceLink> m_link = OpenServiceLink();
};

int RunProfile(const Args& args) {
    LinkHooks hooks;
    return RunProfileVerb(args, hooks, *OpenNativeFiles(), std::cout, std::cerr);
}

int RunKeys(const Args& args) {
    return RunKeysVerb(args, std::cout, std::cerr);
}

int RunReport(const Args& args) {
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json")
            json = true;
        else
            return BadInput("report",
                            Format(_("unknown argument '%1' (allowed: %2)"), {arg, "--json"}));
    }
    ServiceState state;
    const bool running = OpenServiceLink()->ReadState(state);
    return PrintReport(running ? &state : nullptr, json);
}

constexpr char kWaitHelp[] =
    N_("While the service is busy with the keyboard the request waits for that work\n"
       "(\"busy: queued after the upload in progress\"); orvctl returns at once unless\n"
       "--wait is given, which waits until the service is done with it: 10 minutes at\n"
       "most, or SECONDS with --wait=SECONDS (1 to 86400); a wait that runs out says\n"
       "what it waited for and exits with 1.\n");

const Verb kVerbs[] = {
    {"status", "status [--json]",
     /* TRANSLATORS: the JSON keys and values stay as they are. */
     N_("Shows whether the keyboard is plugged in, its firmware version, what the service\n"
        "is busy with, the current slot and its profile, and the profiles of the six slots.\n"
        "--json prints one object:\n"
        "  {\"running\": true, \"plugged\": BOOL, \"firmware\": STRING, \"access\": STRING,\n"
        "   \"others\": STRING,\n"
        "   \"activity\": \"idle\"|\"plugging\"|\"uploading\"|\"\", \"progress\": 0-100,\n"
        "   \"slot\": 0-5, \"profile\": STRING,\n"
        "   \"profiles\": [{\"slot\": 0-5, \"name\": STRING}, ...6]}\n"),
     RunStatus},
    {"slot", "slot N | slot --temporary N | slot --back  [--wait[=SECONDS]]",
     N_("Selects slot N (0 to 5) as the configuration program does. --temporary switches\n"
        "to N for a while (the slot before the first temporary switch is remembered);\n"
        "--back returns to the remembered slot.\n"),
     RunSlot, true},
    {"upload", "upload [--lighting] [--wait[=SECONDS]]",
     N_("Writes the current slot's profile to the keyboard (macros, keys, and with\n"
        "--lighting the lighting too), after reloading everything from disk.\n"),
     RunUpload, true},
    {"upload-slot", "upload-slot N [--wait[=SECONDS]]",
     N_("Makes slot N (0 to 5) current, as `slot N` does, and writes its lighting to the\n"
        "keyboard.\n"),
     RunUploadSlot, true},
    {"reload", "reload [--wait[=SECONDS]]",
     N_("Makes the service read its settings and profiles again; nothing is written to\n"
        "the keyboard.\n"),
     RunReload, true},
    {"watch", "watch",
     N_("Prints what the service tells the suite as it happens, one line each, until\n"
        "interrupted: slot and plug changes, firmware version, broadcasts with their codes\n"
        "(and on Linux the messages to the suite's windows and the upload progress).\n"),
     RunWatch},
    {"report", "report [--json]",
     N_("Prints what to paste into a bug report about the keyboard: the versions, the\n"
        "session, the keyboard's hidraw nodes with their collections, whether this user\n"
        "may open each and whether the udev rule tagged it, the service's unit and its\n"
        "last lines in the journal, and the data folder checked (config.ini and the six\n"
        "profile files: present, readable, each value whole with its checksum right,\n"
        "symbolic links named). It holds no key presses, window titles or file contents.\n"
        "Needs no root, and works without the service.\n"),
     RunReport},
    {"profile", "profile ...", nullptr, RunProfile},
    {"keys", "keys ...", N_("Lists the key names the profile verbs accept.\n"), RunKeys},
};

void PrintUsage(std::ostream& out) {
    out << _("Usage: orvctl VERB [ARGUMENTS]   (orvctl VERB --help for one verb)") << "\n\n"
        << _("Verbs:") << "\n";
    for (const Verb& verb : kVerbs)
        out << "  orvctl " << verb.synopsis << "\n";
    out << "\n" << ProfileUsage();
    const char* platform = PlatformVerbsUsage();
    if (platform[0] != '\0')
        out << "\n" << _("Verbs for tests:") << "\n" << platform;
    out << "\n"
        << _("Exit codes: 0 done, 1 failed, 2 bad arguments (nothing was sent or written),\n"
             "3 the service is not running.\n");
}

int PrintVerbHelp(const Verb& verb) {
    if (verb.help == nullptr) {
        std::cout << ProfileUsage();
    } else {
        std::cout << Format(_("Usage: %1"), {std::string("orvctl ") + verb.synopsis}) << "\n\n"
                  << _(verb.help) << (verb.waits ? _(kWaitHelp) : "");
    }
    return kExitOk;
}

bool WantsHelp(const Args& args) {
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

} // namespace

bool UseDataFolder() {
    const std::u16string dataDir = DataFolder();
    if (dataDir.empty())
        return false;
    CopyToField(g_szDataDir, dataDir);
    return true;
}

int Main(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() == 2) {
            for (const Verb& verb : kVerbs) {
                if (args[1] == verb.name)
                    return PrintVerbHelp(verb);
            }
        }
        PrintUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? kExitBadInput : kExitOk;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "orvctl " << ORV_VERSION << "\n";
        return kExitOk;
    }
    const std::string& name = args[0];
    Args rest(args.begin() + 1, args.end());
    for (const Verb& verb : kVerbs) {
        if (name != verb.name)
            continue;
        // The profile verbs have --help of their own, one per sub-verb.
        if (WantsHelp(rest) && verb.run != RunProfile && verb.run != RunKeys)
            return PrintVerbHelp(verb);
        if (!UseDataFolder()) {
            std::cerr << "orvctl: " << _("this system gives no folder for application data")
                      << "\n";
            return kExitFailed;
        }
        return verb.run(rest);
    }
    int platform = RunPlatformVerb(name, rest);
    if (platform != kVerbUnknown)
        return platform;
    std::cerr << "orvctl: " << Format(_("unknown verb '%1' (orvctl --help lists them)"), {name})
              << "\n";
    return kExitBadInput;
}

} // namespace orv::ctl
