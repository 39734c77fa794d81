/*
 * Keeps the window's size, its maximised state and its last page in GSettings between runs. The
 * constructor looks for the schema, either installed or in a schemas folder beside the executable.
 * Without it, m_settings stays null and every other method returns at once or returns empty.
 * Restore is applied before the window appears, and Keep writes the values back and syncs them.
 */
#include "programs/config/window_state.h"

#include "backends/linux/linux_files.h"
#include "storage/paths.h"

#include <cstdio>

namespace orv::config {
namespace {

constexpr const char* kSchema = "org.orvane.Config";

// The installed schema, else the one compiled beside the executable (the
// build tree). Without either the window works as before and keeps nothing:
// g_settings_new() would end the program.
GSettingsSchema* FindSchema() {
    if (GSettingsSchemaSource* installed = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(installed, kSchema, TRUE))
            return schema;
    }
    // An empty path from PosixPath leaves no folder to look in, so no schema is found.
    const std::string beside = linux_::PosixPath(ExecutableFolder() + u"schemas");
    if (beside.empty())
        return nullptr;
    GSettingsSchemaSource* local = g_settings_schema_source_new_from_directory(
        beside.c_str(), g_settings_schema_source_get_default(), FALSE, nullptr);
    if (local == nullptr)
        return nullptr;
    // FALSE limits the lookup to the folder beside the executable; the installed source was
    // already searched above.
    GSettingsSchema* schema = g_settings_schema_source_lookup(local, kSchema, FALSE);
    g_settings_schema_source_unref(local);
    return schema;
}

} // namespace

WindowState::WindowState() {
    GSettingsSchema* schema = FindSchema();
    if (schema == nullptr) {
        std::fprintf(stderr,
                     "orvane-config: the %s settings schema is not installed; the "
                     "window's size and page are not kept\n",
                     kSchema);
        return;
    }
    m_settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
}

WindowState::~WindowState() {
    if (m_settings != nullptr)
        g_object_unref(m_settings);
}

void WindowState::Restore(Gtk::Window& window) const {
    if (m_settings == nullptr)
        return;
    const int width = g_settings_get_int(m_settings, "window-width");
    const int height = g_settings_get_int(m_settings, "window-height");
    // A stored size is used only when both of its sides are positive.
    if (width > 0 && height > 0)
        window.set_default_size(width, height);
    if (g_settings_get_boolean(m_settings, "window-maximized"))
        window.maximize();
}

std::string WindowState::LastPage() const {
    if (m_settings == nullptr)
        return {};
    gchar* page = g_settings_get_string(m_settings, "last-page");
    // The text is copied before g_free releases the string GLib returned, and a null result reads
    // as empty.
    std::string kept = page != nullptr ? page : "";
    g_free(page);
    return kept;
}

void WindowState::Keep(const Gtk::Window& window, const std::string& page) {
    if (m_settings == nullptr)
        return;
    // A maximised window's size is the screen's: the size to come back to
    // from it is the one kept before.
    const bool maximised = window.is_maximized();
    if (!maximised) {
        int width = 0, height = 0;
        window.get_default_size(width, height);
        if (width > 0 && height > 0) {
            g_settings_set_int(m_settings, "window-width", width);
            g_settings_set_int(m_settings, "window-height", height);
        }
    }
    g_settings_set_boolean(m_settings, "window-maximized", maximised);
    // An empty page leaves the last stored page in place.
    if (!page.empty())
        g_settings_set_string(m_settings, "last-page", page.c_str());
    // Pending writes are flushed now, so they reach storage even if the program ends right
    // afterwards.
    g_settings_sync();
}

} // namespace orv::config
