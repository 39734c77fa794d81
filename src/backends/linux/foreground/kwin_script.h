// The foreground on KDE Plasma: KWin knows the window in front, and a
// script running inside KWin tells the service (ReportForeground on the
// service's own interface, from KWin's own bus connection, which the
// service trusts as the "kwin" source). The service loads that script
// itself through KWin's scripting interface, so the user has nothing to
// do: each time `org.kde.KWin` appears on the session bus (at start, and
// again after KWin restarts) an old copy of the same name is unloaded, the
// shipped file is loaded and started, and the script reports the window in
// front at once. On a clean stop the script is unloaded again: a copy left
// behind would start the service anew through bus activation at the next
// focus change. The script runs only while it is wanted (SetWanted: a slot
// links a program and the keyboard is plugged in): every program of the
// user can watch the reports on the bus, so none are made for nothing.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

namespace orv::linux_ {

class KwinScript {
public:
    // The name KWin knows the script by.
    static constexpr const char* kName = "orvane-foreground";

    // Loads `file` into each KWin that appears on `bus`, served on the
    // calling thread's default main context.
    KwinScript(GDBusConnection* bus, std::string file);
    // Unloads the script from KWin while KWin is there (a short wait).
    ~KwinScript();
    KwinScript(const KwinScript&) = delete;
    KwinScript& operator=(const KwinScript&) = delete;

    // Starts watching for KWin; separate from construction so that the
    // callback is set first.
    void Start();
    // Called on the loop after each attempt: true when KWin runs the script.
    std::function<void(bool loaded)> onLoaded;
    // Whether the script should run; nothing is loaded until it is wanted,
    // and it is taken out when no longer wanted.
    void SetWanted(bool wanted);

    // The script shipped with the service: beside the executable in a
    // build tree (kwin/foreground.js), else where the package installs it
    // (share/orvane-hid/kwin/foreground.js under the prefix of the
    // executable's lib/orvane folder). "" when neither is there.
    static std::string ShippedFile();
    // The same search from another executable folder.
    static std::string ShippedFileFrom(const std::string& exeFolder);

    struct State;

private:
    static void OnAppeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
    static void OnVanished(GDBusConnection*, const gchar* name, gpointer self);
    void Load();
    void Failed(const char* why);
    void Loaded(bool ok);

    GMainContext* m_context;
    GDBusConnection* m_bus;
    std::string m_file;
    guint m_watch = 0;
    std::string m_owner; // KWin's unique name while it is on the bus
    unsigned m_attempts = 0;
    bool m_wanted = false;
    // What the calls in flight hold: they may finish after this object has gone.
    std::shared_ptr<State> m_state;
};

} // namespace orv::linux_
