/*
 * Turns what a desktop reports of the focused program (app id and window class) into file names
 * its executable may have, best first. A desktop entry is looked up under each data folder's
 * `applications`, and its Exec line is split with GLib's shell rules to find the program's base
 * name. The app id, without `.desktop`, and the window class follow that name, with empty names
 * and repeats left out. The data folders are the user's data folder, then the system ones.
 */
#include "backends/linux/foreground/desktop_foreground.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

namespace orv::linux_ {

namespace {

// The desktop entry's Exec, as its program's file name: the first word that
// is not `env` or one of its VAR=value settings. Empty without one.
std::string ExecProgram(const std::string& path) {
    GKeyFile* file = g_key_file_new();
    std::string program;
    // Whether loading fails or succeeds, the key file is freed below and `program` stays empty on
    // failure.
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        // If parsing fails, for example on unbalanced quotes, `argv` is left unset and nothing is
        // freed here.
        if (exec != nullptr && g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
            for (gint i = 0; i < argc; ++i) {
                std::string word = argv[i];
                gchar* base = g_path_get_basename(word.c_str());
                std::string name = base;
                g_free(base);
                // The `=` test looks at the whole word, not its base name. For example, `env
                // LANG=C /usr/bin/foo %U` skips `env` and `LANG=C` and gives `foo`.
                if (name == "env" || word.find('=') != std::string::npos)
                    continue;
                program = name;
                break;
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return program;
}

// A desktop file id ("foo" or "foo.desktop") as a file name; empty for one
// that could climb out of the folder.
std::string EntryFileName(std::string id) {
    // For example, `foo` becomes `foo.desktop`, and `foo.desktop` stays as it is.
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..")
        return {};
    const std::string suffix = ".desktop";
    if (id.size() < suffix.size() ||
        id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0)
        id += suffix;
    return id;
}

std::string FindEntryExec(const std::string& id, const std::vector<std::string>& dataFolders) {
    std::string file = EntryFileName(id);
    if (file.empty())
        return {};
    // The first folder that has the file decides, even when its Exec yields no name; later folders
    // are not read.
    for (const std::string& folder : dataFolders) {
        std::string path = folder + "/applications/" + file;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
            return ExecProgram(path);
    }
    return {};
}

} // namespace

std::vector<std::string> ProgramNamesOf(const DesktopFocus& focus,
                                        const std::vector<std::string>& dataFolders) {
    std::vector<std::string> names;
    // Keeps the order of the first time each name is added.
    auto add = [&names](std::string name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    std::string exec = FindEntryExec(focus.appId, dataFolders);
    // The window class is looked up only when the app id gives no Exec name.
    if (exec.empty())
        exec = FindEntryExec(focus.windowClass, dataFolders);
    add(exec);
    std::string appId = focus.appId;
    const std::string suffix = ".desktop";
    // The strict `>` keeps an app id of exactly `.desktop` from being cut to nothing.
    // `org.foo.Bar.desktop` becomes `org.foo.Bar`.
    if (appId.size() > suffix.size() &&
        appId.compare(appId.size() - suffix.size(), suffix.size(), suffix) == 0)
        appId.resize(appId.size() - suffix.size());
    add(appId);
    add(focus.windowClass);
    return names;
}

std::vector<std::string> DesktopDataFolders() {
    std::vector<std::string> folders;
    folders.emplace_back(g_get_user_data_dir());
    // The system list is a NULL-terminated array owned by GLib.
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir)
        folders.emplace_back(*dir);
    return folders;
}

} // namespace orv::linux_
