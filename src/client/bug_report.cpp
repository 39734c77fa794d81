/*
 * Gathers the keyboard report that the header describes, and prints it. GatherBugReport fills one
 * BugReport in fixed steps: the service's own view when it is given, the service's version found
 * through its bus name and /proc, the firmware taken from config.ini when the service has none,
 * the other tools' versions from running them with --version, the session's environment, the
 * keyboard's hidraw nodes as udev lists them, the user unit's state and journal, and a check of
 * config.ini and every slot's profile file. A step that fails leaves text in the report in place
 * of an error. BugReportText and BugReportJson only read a finished report and render the same
 * fields, one as aligned lines and one as JSON.
 */
#include "client/bug_report.h"

#include "backends/linux/linux_files.h"
#include "base/json_string.h"
#include "base/wstr.h"
#include "device/reports.h"
#include "hidlib/stacks/hidraw/hid_descriptor.h"
#include "storage/ini_text.h"
#include "storage/paths.h"
#include "storage/profile_edit.h"
#include "storage/profile_file.h"

#include <gio/gio.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orv::programs {

namespace {

// The user unit handed to both systemctl and journalctl, and printed on the report's unit line.
constexpr char kUnit[] = "orvane-hid.service";
// journalctl is asked for 200 lines. After filtering, only the last 20 kept lines stay, so 35
// matching lines lose their first 15.
constexpr std::size_t kJournalLines = 20;

// A program's standard output, or nullopt when it could not run or failed.
bool Capture(std::vector<std::string> argv, std::string& out) {
    // argv is taken by value so that data() gives writable char pointers that live through the
    // spawn.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    // g_spawn_sync needs the argument vector to end in a null pointer.
    args.push_back(nullptr);
    gchar* text = nullptr;
    gint status = 0;
    // The program is looked up on PATH and its stderr is thrown away; only stdout is collected.
    const bool ran = g_spawn_sync(nullptr, args.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &text, nullptr, &status, nullptr);
    // text stays null when the spawn itself failed, so out is cleared rather than keeping a former
    // call's output.
    out = text != nullptr ? text : "";
    g_free(text);
    // True only when the program ran and exited with status 0. out still holds whatever it printed
    // when it exited with an error.
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// What `<program> --version` says: the last word of its first line.
std::string VersionOf(const std::string& program) {
    std::string out;
    // An empty path is what FindProgram and ServiceExecutable give when they find nothing, so
    // nothing is spawned and the version reads as unknown.
    if (program.empty() || !Capture({program, "--version"}, out))
        return {};
    // For output "tool version abc\nmore", the first line is "tool version abc" and the text after
    // its last space is "abc". With no newline the whole output is used, and with no space
    // find_last_of gives npos, so npos + 1 wraps to 0 and the whole line is returned.
    out = out.substr(0, out.find('\n'));
    return out.substr(out.find_last_of(' ') + 1);
}

// A program installed beside this one, else on the search path.
std::string FindProgram(const char* name) {
    std::error_code error;
    // /proc/self/exe names this program's own executable, so a tool installed in the same
    // directory wins over whatever PATH finds first.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / name;
        // X_OK asks whether this user may execute it; a file that is present but not executable
        // falls through to the PATH search.
        if (access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    // g_find_program_in_path returns a newly allocated path or null. Null becomes an empty string,
    // which VersionOf reads as "not found".
    gchar* found = g_find_program_in_path(name);
    std::string path = found != nullptr ? found : "";
    g_free(found);
    return path;
}

// The executable of the process that owns the service's name.
std::string ServiceExecutable() {
    // Only the session bus is asked, the same one the client uses. With no bus the version stays
    // empty and prints as unknown.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return {};
    // The bus daemon is asked for the process id of the name's current owner, with a one second
    // timeout. When nobody owns the name the call fails, the reply is null and the result is
    // empty.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", "org.orvane.Hid"), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr)
        return {};
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    std::error_code error;
    // /proc/<pid>/exe resolves to the owner's executable. A process that has gone, or a link this
    // user may not read, sets error and gives an empty string.
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : exe.string();
}

// An unset variable reads as empty. An empty session type prints as "unknown type", and an empty
// desktop is left out of the line.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "0003:0000258A:00000090": bus, vendor, product.
bool KeyboardIds(const char* hidId) {
    // Each field is read as hex. "0003:00001234:00005678" gives bus 3, vendor 0x1234 and product
    // 0x5678, and it matches only when all three fields parse and both ids equal the keyboard's
    // constants.
    unsigned bus = 0, vendor = 0, product = 0;
    return hidId != nullptr && std::sscanf(hidId, "%x:%x:%x", &bus, &vendor, &product) == 3 &&
           vendor == kKeyboardVendorId && product == kKeyboardProductId;
}

void DescribeCollections(const std::string& hidSyspath, ReportNode& node) {
    // The report descriptor belongs to the hid parent device in sysfs. A missing file and an empty
    // one both read as no bytes and get the same problem text.
    std::ifstream file(hidSyspath + "/report_descriptor", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        node.descriptorProblem = "no report descriptor in sysfs";
        return;
    }
    std::string why;
    // Only top-level collections are listed, each as its usage page and usage. On a parse failure
    // the parser's reason is appended to the problem.
    const auto info = linux_::ParseHidDescriptor(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &why);
    if (!info) {
        node.descriptorProblem = "malformed report descriptor: " + why;
        return;
    }
    for (const linux_::HidTopCollection& c : info->collections)
        node.collections.push_back({c.usagePage, c.usage});
}

// The seat's access tag, as udev keeps it (also listed in the TAGS property,
// which is all some emulations of udev give).
bool Tagged(udev_device* device) {
    // Checks udev's own tag list first, then falls back to the TAGS property, where each tag sits
    // between colons, so ":uaccess:" matches the whole tag and not a longer name that contains it.
    if (udev_device_has_tag(device, "uaccess") != 0)
        return true;
    const char* tags = udev_device_get_property_value(device, "TAGS");
    return tags != nullptr && std::strstr(tags, ":uaccess:") != nullptr;
}

std::vector<ReportNode> KeyboardNodes() {
    std::vector<ReportNode> nodes;
    // When udev cannot be opened the list stays empty, and the report prints "none" just as it
    // would with no keyboard.
    udev* context = udev_new();
    if (context == nullptr)
        return nodes;
    udev_enumerate* listing = udev_enumerate_new(context);
    if (listing != nullptr && udev_enumerate_add_match_subsystem(listing, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(listing) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing)) {
            udev_device* device =
                udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (device == nullptr)
                continue;
            // The hid parent is looked up from the child and is not unreferenced here, because
            // libudev frees a parent together with the child it was found from.
            udev_device* hid =
                udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
            // A node without a /dev entry has no devnode and is skipped, as is any node whose
            // parent's HID_ID is not the keyboard's.
            const char* devnode = udev_device_get_devnode(device);
            if (hid != nullptr && devnode != nullptr &&
                KeyboardIds(udev_device_get_property_value(hid, "HID_ID"))) {
                ReportNode node;
                node.node = devnode;
                node.syspath = udev_device_get_syspath(device);
                DescribeCollections(udev_device_get_syspath(hid), node);
                // access() checks the real user's read and write permission. errno is read
                // straight after, before any other call can change it.
                node.mayOpen = access(devnode, R_OK | W_OK) == 0;
                if (!node.mayOpen)
                    node.openProblem = std::strerror(errno);
                // The property is set on the hidraw device itself. Absent means "not applied", any
                // value other than "1" means "closed", and "1" is then split by the uaccess tag
                // into "tagged" or "not tagged".
                const char* vendorOnly =
                    udev_device_get_property_value(device, "ORVANE_VENDOR_ONLY");
                if (vendorOnly == nullptr)
                    node.rule = "not applied";
                else if (std::strcmp(vendorOnly, "1") != 0)
                    node.rule = "closed";
                else
                    node.rule = Tagged(device) ? "tagged" : "not tagged";
                nodes.push_back(node);
            }
            // Only the child is released here; its hid parent goes with it.
            udev_device_unref(device);
        }
    }
    udev_enumerate_unref(listing);
    udev_unref(context);
    return nodes;
}

void DescribeUnit(BugReport& report) {
    std::string out;
    // systemctl show prints one Key=Value line for each of the four properties asked for.
    if (!Capture({"systemctl", "--user", "show", kUnit, "-p", "LoadState", "-p", "ActiveState",
                  "-p", "SubState", "-p", "UnitFileState"},
                 out)) {
        report.unitState = "unknown: no user service manager answered";
    } else {
        std::map<std::string, std::string> values;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t eq = line.find('=');
            // The line is split at its first '=', so a value that contains '=' keeps it.
            if (eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Keys that are absent read as empty, because operator[] inserts them. With
        // ActiveState=active, SubState=running and UnitFileState=enabled the state is "active
        // (running), enabled", and an empty UnitFileState prints "unknown".
        if (values["LoadState"] == "not-found")
            report.unitState = "not installed";
        else
            report.unitState =
                values["ActiveState"] + " (" + values["SubState"] + "), " +
                (values["UnitFileState"].empty() ? "unknown" : values["UnitFileState"]);
    }
    // Only the service's own lines and the service manager's: with
    // ORV_DEBUG set the service also logs the keyboard's reports, which
    // hold key presses.
    if (!Capture({"journalctl", "--user", "-u", kUnit, "-n", "200", "-o", "short-iso", "--no-pager",
                  "-q"},
                 out)) {
        // This covers journalctl missing as well as a non-zero exit. The journal stays empty and
        // the state line above is kept.
        report.journalProblem = "the journal could not be read";
        return;
    }
    // short-iso lines read "<time> <host> <identifier>[pid]: <message>". The first ": " ends the
    // identifier, because the time's colons are not followed by a space.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string message = line.substr(colon + 2);
        // host is the space after the host name, so who is the identifier with its pid, such as
        // "systemd[1]". A line with fewer than two spaces gets an empty who and is kept only by
        // its message prefix.
        const std::size_t host = line.find(' ', line.find(' ') + 1);
        const std::string who =
            host == std::string::npos ? "" : line.substr(host + 1, colon - host - 1);
        // A line is kept when the service manager wrote it or when the message carries one of the
        // two prefixes the service writes. Every other line, the service's debug reports included,
        // is dropped.
        if (who.rfind("systemd", 0) == 0 || message.rfind("orvane-hid:", 0) == 0 ||
            message.rfind("Orvane_Hid:", 0) == 0)
            report.journal.push_back(line);
    }
    // Keeps the newest kJournalLines. journalctl prints oldest first, so the head is erased.
    if (report.journal.size() > kJournalLines)
        report.journal.erase(report.journal.begin(),
                             report.journal.end() - static_cast<std::ptrdiff_t>(kJournalLines));
    // This also catches a journal that was read but held no matching line, which differs from
    // journalctl failing above.
    if (report.journal.empty())
        report.journalProblem = "no lines of the service in the journal this user may read";
}

// Gives the text shown after a faulty value's key. A State outside the listed cases gives "?".
std::string ValueState(ProfileValueCheck::State state) {
    switch (state) {
    case ProfileValueCheck::State::Whole:
        return "whole";
    case ProfileValueCheck::State::Missing:
        return "missing";
    case ProfileValueCheck::State::WrongLength:
        return "cut short";
    case ProfileValueCheck::State::NotHex:
        return "not hex";
    case ProfileValueCheck::State::WrongSum:
        return "checksum wrong";
    }
    return "?";
}

// Present, readable, a link or not; the bytes when readable.
ReportFile LookAtFile(const std::string& name, const std::string& path, std::string& bytes) {
    ReportFile file;
    file.name = name;
    std::error_code error;
    // symlink_status does not follow the link, so a link is recognised and its target recorded
    // even when it points nowhere.
    const auto status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::is_symlink(status))
        file.linkTarget = std::filesystem::read_symlink(path, error).string();
    // exists() follows the link, so a dangling link counts as not present and gets its own problem
    // text.
    file.present = std::filesystem::exists(path, error);
    if (!file.present) {
        file.problem = file.linkTarget.empty() ? "missing" : "the link points to nothing";
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno comes from the failed open, for example a permission error, and gives the reason
        // shown.
        file.problem = std::string("cannot be read: ") + std::strerror(errno);
        return file;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // bad() marks a read that failed partway. The bytes read so far stay in bytes, but the file is
    // then treated as unreadable.
    file.readable = !in.bad();
    if (!file.readable)
        file.problem = "cannot be read";
    return file;
}

void CheckDataFolder(BugReport& report) {
    // The folder text is joined straight to each file name below, with no separator added.
    const std::u16string folder(FieldText(g_szDataDir));
    report.dataFolder = linux_::PosixPath(folder);
    std::string bytes;
    ReportFile config = LookAtFile("config.ini", linux_::PosixPath(folder + u"config.ini"), bytes);
    // Only a readable config.ini is parsed. It needs at least one key in a section named Setting,
    // in any case, or it gets a problem while still counting as present and readable.
    if (config.readable) {
        bool setting = false;
        for (const auto& [section, key] : ini::Document::Parse(bytes).Keys())
            setting = setting || EqualsNoCase(section, u"Setting");
        if (!setting)
            config.problem = "it has no settings (section Setting)";
    }
    report.files.push_back(config);
    // One entry per slot from 0 to kSlotCount - 1, each named after the profile that slot's record
    // holds. bytes is cleared so that a file that cannot be opened does not keep the previous
    // slot's bytes.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::u16string name = ReadSlotProfile(slot).name;
        bytes.clear();
        ReportFile file = LookAtFile("Profiles/" + ToUtf8(name) + ".ini",
                                     linux_::PosixPath(ProfileFilePath(name)), bytes);
        file.slot = slot;
        if (file.readable) {
            bool group = false;
            for (const auto& [section, key] : ini::Document::Parse(bytes).Keys())
                group = group || EqualsNoCase(section, kProfileGroup);
            if (!group)
                file.problem = "it has no section GROUP";
            // Every checked value counts in values, and only the ones that are not whole become
            // faults. The text report states the count only when no fault was found.
            for (const ProfileValueCheck& check : CheckProfileValues(bytes)) {
                ++file.values;
                if (check.state != ProfileValueCheck::State::Whole)
                    file.faults.push_back({ToUtf8(check.key), ValueState(check.state)});
            }
        }
        report.files.push_back(file);
    }
}

// Four lowercase hex digits, zero padded: 0x1 gives "0001". A uint16_t never needs more than four
// digits, so the buffer of 8 holds them with the terminator.
std::string Hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

// Puts a placeholder in for empty fields in the text report. Each caller picks its own word, such
// as "unknown", "not installed" or "never read".
std::string Or(const std::string& text, const char* otherwise) {
    return text.empty() ? otherwise : text;
}

} // namespace

BugReport GatherBugReport(const ServiceView* state, const std::string& program,
                          const std::string& version) {
    BugReport report;
    // A null state means no service. Its version, plugged state, access text and foreground fields
    // then stay empty or false.
    report.serviceRunning = state != nullptr;
    if (state != nullptr) {
        report.serviceVersion = VersionOf(ServiceExecutable());
        report.plugged = state->plugged;
        report.firmware = KnownFirmware(*state);
        report.access = state->access;
        report.foregroundSource = state->foregroundSource;
        report.foregroundHint = state->foregroundHint;
    }
    // The firmware the service knows wins. Otherwise FWVersion from config.ini's Setting section
    // is used, and it stays empty when config.ini is missing or has no such key.
    if (report.firmware.empty()) {
        std::ifstream in(linux_::PosixPath(std::u16string(FieldText(g_szDataDir)) + u"config.ini"),
                         std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const ini::Document config = ini::Document::Parse(bytes);
        if (auto stored = config.Find(u"Setting", u"FWVersion"))
            report.firmware = ToUtf8(*stored);
    }
    // The program running this report gives its own version; the other tool's version comes from
    // its executable. "config" is compared here, but the executable looked for is orvane-config.
    report.orvctlVersion = program == "orvctl" ? version : VersionOf(FindProgram("orvctl"));
    report.configVersion = program == "config" ? version : VersionOf(FindProgram("orvane-config"));
    report.sessionType = Env("XDG_SESSION_TYPE");
    report.desktop = Env("XDG_CURRENT_DESKTOP");
    // The nodes, the unit and the data folder are gathered one after another and do not depend on
    // each other's results.
    report.nodes = KeyboardNodes();
    DescribeUnit(report);
    CheckDataFolder(report);
    return report;
}

// Labels are padded to 13 columns, and lines that continue a section start with spaces in place of
// the label.
std::string BugReportText(const BugReport& r) {
    std::ostringstream out;
    out << "Orvane keyboard report (it holds no key presses, window titles or file contents)\n";
    out << "versions     service " << Or(r.serviceVersion, "unknown") << ", orvctl "
        << Or(r.orvctlVersion, "unknown") << ", configuration window "
        << Or(r.configVersion, "not installed") << ", firmware " << Or(r.firmware, "never read")
        << "\n";
    out << "service      "
        << (r.serviceRunning
                ? (r.plugged ? "running, keyboard plugged in" : "running, no keyboard taken in")
                : "not running")
        << "\n";
    if (!r.access.empty())
        out << "             keyboard found but not accessible: " << r.access << "\n";
    out << "session      " << Or(r.sessionType, "unknown type");
    if (!r.desktop.empty())
        out << " (" << r.desktop << ")";
    out << ", foreground from " << Or(r.foregroundSource, "unknown (no service)");
    if (!r.foregroundHint.empty())
        out << ": " << r.foregroundHint;
    out << "\n";
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x:%04x", kKeyboardVendorId, kKeyboardProductId);
    // A node line shows either the descriptor problem or its collections as page:usage in hex,
    // separated by spaces. Its second line says whether this user may open it and what the rule
    // made of it.
    out << "hidraw nodes of " << ids << (r.nodes.empty() ? ": none\n" : "\n");
    for (const ReportNode& n : r.nodes) {
        out << "  " << n.node << "  ";
        if (!n.descriptorProblem.empty())
            out << n.descriptorProblem;
        for (std::size_t i = 0; i < n.collections.size(); ++i)
            out << (i == 0 ? "" : " ") << Hex4(n.collections[i].usagePage) << ':'
                << Hex4(n.collections[i].usage);
        out << "\n    "
            << (n.mayOpen ? "this user may open it" : "this user may not open it: " + n.openProblem)
            << "; rule: " << n.rule << "\n";
    }
    out << "unit         " << kUnit << ": " << r.unitState << "\n";
    if (r.journal.empty())
        out << "journal      " << r.journalProblem << "\n";
    else
        out << "journal      last " << r.journal.size() << " lines of the service\n";
    for (const std::string& line : r.journal)
        out << "  " << line << "\n";
    out << "data folder  " << r.dataFolder << "\n";
    for (const ReportFile& f : r.files) {
        // Slot files get a "slot N" prefix; config.ini has slot -1 and gets none.
        out << "  " << (f.slot >= 0 ? "slot " + std::to_string(f.slot) + "  " : "") << f.name
            << ": ";
        if (!f.linkTarget.empty())
            out << "symbolic link to " << f.linkTarget << "; ";
        // A missing or unreadable file shows only its problem. A readable one shows "present,
        // readable", then any problem, then either the value count or each faulty key with its
        // state.
        if (!f.present || !f.readable) {
            out << f.problem << "\n";
            continue;
        }
        out << "present, readable";
        if (!f.problem.empty())
            out << "; " << f.problem;
        if (f.slot >= 0 && f.faults.empty())
            out << ", " << f.values << " values whole, checksums right";
        for (const ReportValue& v : f.faults)
            out << "; " << v.key << " " << v.state;
        out << "\n";
    }
    return out.str();
}

// Every string goes through JsonString. Numbers are written in decimal, so usage pages show as
// decimal here and as hex in the text report, and config.ini's slot appears as -1. Each array
// element after the first is preceded by a comma.
std::string BugReportJson(const BugReport& r) {
    std::ostringstream out;
    out << "{\"versions\": {\"service\": " << JsonString(r.serviceVersion)
        << ", \"orvctl\": " << JsonString(r.orvctlVersion)
        << ", \"config\": " << JsonString(r.configVersion)
        << ", \"firmware\": " << JsonString(r.firmware) << "},\n";
    out << " \"service\": {\"running\": " << (r.serviceRunning ? "true" : "false")
        << ", \"plugged\": " << (r.plugged ? "true" : "false")
        << ", \"access\": " << JsonString(r.access) << "},\n";
    out << " \"session\": {\"type\": " << JsonString(r.sessionType)
        << ", \"desktop\": " << JsonString(r.desktop)
        << ", \"foregroundSource\": " << JsonString(r.foregroundSource)
        << ", \"foregroundHint\": " << JsonString(r.foregroundHint) << "},\n";
    out << " \"nodes\": [";
    for (std::size_t i = 0; i < r.nodes.size(); ++i) {
        const ReportNode& n = r.nodes[i];
        out << (i == 0 ? "" : ",") << "\n  {\"node\": " << JsonString(n.node)
            << ", \"syspath\": " << JsonString(n.syspath) << ", \"collections\": [";
        for (std::size_t c = 0; c < n.collections.size(); ++c)
            out << (c == 0 ? "" : ", ") << "{\"usagePage\": " << n.collections[c].usagePage
                << ", \"usage\": " << n.collections[c].usage << "}";
        out << "], \"descriptorProblem\": " << JsonString(n.descriptorProblem)
            << ", \"mayOpen\": " << (n.mayOpen ? "true" : "false")
            << ", \"openProblem\": " << JsonString(n.openProblem)
            << ", \"rule\": " << JsonString(n.rule) << "}";
    }
    out << "],\n \"unit\": {\"state\": " << JsonString(r.unitState) << ", \"journal\": [";
    for (std::size_t i = 0; i < r.journal.size(); ++i)
        out << (i == 0 ? "" : ", ") << JsonString(r.journal[i]);
    out << "], \"journalProblem\": " << JsonString(r.journalProblem) << "},\n";
    out << " \"dataFolder\": {\"path\": " << JsonString(r.dataFolder) << ", \"files\": [";
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const ReportFile& f = r.files[i];
        out << (i == 0 ? "" : ",") << "\n  {\"name\": " << JsonString(f.name)
            << ", \"slot\": " << f.slot << ", \"link\": " << JsonString(f.linkTarget)
            << ", \"present\": " << (f.present ? "true" : "false")
            << ", \"readable\": " << (f.readable ? "true" : "false")
            << ", \"problem\": " << JsonString(f.problem) << ", \"values\": " << f.values
            << ", \"faults\": [";
        for (std::size_t v = 0; v < f.faults.size(); ++v)
            out << (v == 0 ? "" : ", ") << "{\"key\": " << JsonString(f.faults[v].key)
                << ", \"state\": " << JsonString(f.faults[v].state) << "}";
        out << "]}";
    }
    out << "]}}\n";
    return out.str();
}

} // namespace orv::programs
