/*
 * Decides whether a desktop's report of the program in front may be believed, and reads that
 * report. A source name picks an entry from a fixed table of two desktops. The session's desktop
 * list is checked against the entry's desktop name. A process id from the bus daemon is then
 * checked through /proc to see that it runs the entry's compositor from a file owned by root and
 * writable by no one else. FocusOf turns the report's dictionary into a DesktopFocus. The
 * functions keep no state between calls; desktop_sources.cpp calls them in the order lookup,
 * session, owner, process.
 */
#include "programs/service-linux/bus/desktop_trust.h"

#include "programs/service-linux/manager_environment.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace orv::linux_ {

namespace {

// Unused executable slots hold nullptr. Only KWin's entry has nameKept set, so only a KWin process
// whose executable cannot be read may pass by its status file.
constexpr TrustedDesktop kTrustedDesktops[] = {
    {"gnome", "org.gnome.Shell", "GNOME", {"gnome-shell", nullptr}, false},
    {"kwin", "org.kde.KWin", "KDE", {"kwin_wayland", "kwin_x11"}, true},
};

} // namespace

// Exact, case-sensitive match on source; any other string, the empty one included, gives null.
const TrustedDesktop* FindTrustedDesktop(const std::string& source) {
    for (const TrustedDesktop& desktop : kTrustedDesktops) {
        if (source == desktop.source)
            return &desktop;
    }
    return nullptr;
}

const char* TrustedBusName(const std::string& source) {
    const TrustedDesktop* desktop = FindTrustedDesktop(source);
    return desktop != nullptr ? desktop->busName : nullptr;
}

// The service's own variable is used when it is set and not empty; otherwise the user manager's
// environment is scanned.
std::string CurrentDesktops(GDBusConnection* bus) {
    const char* own = g_getenv("XDG_CURRENT_DESKTOP");
    if (own != nullptr && *own != '\0')
        return own;
    std::string found;
    // An environment that cannot be read counts as an empty list; when several entries match, the
    // last one wins; none gives an empty string.
    for (const std::string& entry : ManagerEnvironment(bus).value_or(std::vector<std::string>{})) {
        if (entry.rfind("XDG_CURRENT_DESKTOP=", 0) == 0)
            found = entry.substr(std::strlen("XDG_CURRENT_DESKTOP="));
    }
    return found;
}

// "ubuntu:GNOME" splits into "ubuntu" and "GNOME", each compared ASCII case-insensitively, so
// "gnome" matches too; an empty list splits into no names and gives false.
bool SessionRuns(const TrustedDesktop& desktop, const std::string& desktops) {
    gchar** names = g_strsplit(desktops.c_str(), ":", -1);
    bool runs = false;
    for (gchar** name = names; *name != nullptr && !runs; ++name)
        runs = g_ascii_strcasecmp(*name, desktop.desktop) == 0;
    g_strfreev(names);
    return runs;
}

namespace {

// One of the compositor's executable names.
bool IsCompositorName(const std::string& name, const TrustedDesktop& desktop) {
    for (const char* executable : desktop.executables) {
        if (executable != nullptr && name == executable)
            return true;
    }
    return false;
}

} // namespace

bool RunsCompositor(std::uint32_t processId, const TrustedDesktop& desktop) {
    // 0 is what the caller holds when the bus daemon gave no answer, so it never passes.
    if (processId == 0)
        return false;
    const std::string folder = "/proc/" + std::to_string(processId);
    const std::string link = folder + "/exe";
    GError* error = nullptr;
    gchar* target = g_file_read_link(link.c_str(), &error);
    if (target == nullptr) {
        // Only a permission failure may fall back to the status file; any other failure, such as a
        // process that has gone, fails.
        const bool hidden = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_ACCES);
        g_error_free(error);
        if (!hidden || !desktop.nameKept)
            return false;
        // Name is the name the process gives itself, CapPrm its permitted capabilities as hex
        // digits: "0000000001000000" passes, an all-zero mask or a missing line does not.
        gchar* status = nullptr;
        if (!g_file_get_contents((folder + "/status").c_str(), &status, nullptr, nullptr))
            return false;
        std::string name, permitted;
        gchar** lines = g_strsplit(status, "\n", -1);
        for (gchar** line = lines; *line != nullptr; ++line) {
            if (g_str_has_prefix(*line, "Name:\t"))
                name = *line + std::strlen("Name:\t");
            else if (g_str_has_prefix(*line, "CapPrm:\t"))
                permitted = *line + std::strlen("CapPrm:\t");
        }
        g_strfreev(lines);
        g_free(status);
        return IsCompositorName(name, desktop) && !permitted.empty() &&
               permitted.find_first_not_of('0') != std::string::npos;
    }
    std::string path = target;
    g_free(target);
    // The link's target ends in " (deleted)" once the file was replaced or removed:
    // "/usr/bin/kwin_wayland (deleted)" becomes "/usr/bin/kwin_wayland".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    gchar* base = g_path_get_basename(path.c_str());
    const std::string name = base;
    g_free(base);
    // stat follows the link, so ownership is read from the running file: mode 0755 owned by uid 0
    // passes, 0775 or a user's file fails.
    struct stat file {};
    // The file the process runs, whatever its path shows now.
    return IsCompositorName(name, desktop) && stat(link.c_str(), &file) == 0 && file.st_uid == 0 &&
           (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// A number as the desktops' scripts send it: any integer type, a double
// (what a script's number may become) or decimal text; 0 when it is none
// or out of range.
std::uint32_t ProcessIdOf(GVariant* value) {
    // Every accepted type becomes a double, then must be whole and within 1 to G_MAXUINT32: 4.0
    // gives 4, while 4.5, -1, "12x", "" and a boolean all give 0. Text above G_MAXUINT32 is turned
    // to 0 before the check.
    if (value == nullptr)
        return 0;
    double number = 0;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        const gchar* text = g_variant_get_string(value, nullptr);
        gchar* end = nullptr;
        guint64 parsed = g_ascii_strtoull(text, &end, 10);
        number = end != text && *end == '\0' && parsed <= G_MAXUINT32 ? double(parsed) : 0;
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        number = g_variant_get_int32(value);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        number = g_variant_get_uint32(value);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
        number = double(g_variant_get_int64(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) {
        number = double(g_variant_get_uint64(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        number = g_variant_get_double(value);
    }
    if (!(number >= 1 && number <= G_MAXUINT32) || number != static_cast<std::uint32_t>(number))
        return 0;
    return static_cast<std::uint32_t>(number);
}

// Empty when the key is missing or its value is not a string.
std::string StringOf(GVariant* dict, const char* key) {
    const gchar* text = nullptr;
    if (!g_variant_lookup(dict, key, "&s", &text))
        return {};
    return text;
}

} // namespace

// A missing or unusable pid gives 0, a missing app-id or class an empty string; a report that
// comes out equal to a default-built DesktopFocus gives none.
std::optional<DesktopFocus> FocusOf(GVariant* window) {
    DesktopFocus focus;
    // The lookup returns a new reference, released once the number is read.
    GVariant* pid = g_variant_lookup_value(window, "pid", nullptr);
    focus.processId = ProcessIdOf(pid);
    if (pid != nullptr)
        g_variant_unref(pid);
    focus.appId = StringOf(window, "app-id");
    focus.windowClass = StringOf(window, "class");
    if (focus == DesktopFocus{})
        return std::nullopt;
    return focus;
}

} // namespace orv::linux_
