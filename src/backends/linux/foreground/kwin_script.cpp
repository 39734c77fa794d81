#include "backends/linux/foreground/kwin_script.h"

#include <cstdio>
#include <filesystem>
#include <utility>

namespace orv::linux_ {

namespace {

constexpr const char* kKwinName = "org.kde.KWin";
constexpr const char* kScriptingPath = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
constexpr int kCallTimeoutMs = 5000;
constexpr int kUnloadTimeoutMs = 1000;
constexpr guint kRetryMs = 250;
constexpr unsigned kAttempts = 40; // some 10 s

} // namespace

struct KwinScript::State {
    KwinScript* owner = nullptr;
    // Counted up each time KWin comes or goes: what a call in flight was
    // made for is then over.
    unsigned generation = 0;
};

namespace {

// One call of the load sequence; `next` runs with the reply (nullptr on
// an error) while the sequence is still wanted.
struct Step {
    std::shared_ptr<KwinScript::State> state;
    unsigned generation;
    std::function<void(GVariant* reply, const GError* error)> next;
};

void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Step> step(static_cast<Step*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (step->state->owner != nullptr && step->state->generation == step->generation)
        step->next(reply, error);
    if (reply != nullptr)
        g_variant_unref(reply);
    if (error != nullptr)
        g_error_free(error);
}

void Call(GDBusConnection* bus, const std::string& destination, const char* method,
          GVariant* parameters, const GVariantType* replyType, Step* step) {
    // KWin is never started for this: only the one on the bus is asked.
    g_dbus_connection_call(bus, destination.c_str(), kScriptingPath, kScriptingInterface, method,
                           parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                           nullptr, OnReply, step);
}

} // namespace

KwinScript::KwinScript(GDBusConnection* bus, std::string file)
    : m_context(g_main_context_ref_thread_default()),
      m_bus(static_cast<GDBusConnection*>(g_object_ref(bus))), m_file(std::move(file)),
      m_state(std::make_shared<State>()) {
    m_state->owner = this;
}

KwinScript::~KwinScript() {
    m_state->owner = nullptr;
    if (m_watch != 0)
        g_bus_unwatch_name(m_watch);
    // Also when a load is still on its way: the calls reach KWin in order.
    if (!m_owner.empty() && !m_file.empty()) {
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, m_owner.c_str(), kScriptingPath, kScriptingInterface, "unloadScript",
            g_variant_new("(s)", kName), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kUnloadTimeoutMs,
            nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
    }
    g_object_unref(m_bus);
    g_main_context_unref(m_context);
}

void KwinScript::Start() {
    if (m_watch != 0)
        return;
    m_watch = g_bus_watch_name_on_connection(m_bus, kKwinName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             OnAppeared, OnVanished, this, nullptr);
}

void KwinScript::OnAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    auto* script = static_cast<KwinScript*>(self);
    ++script->m_state->generation;
    script->m_owner = owner;
    script->m_attempts = 0;
    if (script->m_wanted)
        script->Load();
}

void KwinScript::SetWanted(bool wanted) {
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    if (m_owner.empty())
        return;
    // What is under way for the other wish is over.
    ++m_state->generation;
    m_attempts = 0;
    if (wanted) {
        Load();
        return;
    }
    // After any load already sent: KWin takes the calls in order.
    Call(m_bus, m_owner, "unloadScript", g_variant_new("(s)", kName), nullptr,
         new Step{m_state, m_state->generation, [](GVariant*, const GError*) {}});
}

void KwinScript::OnVanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* script = static_cast<KwinScript*>(self);
    ++script->m_state->generation;
    script->m_owner.clear();
}

void KwinScript::Load() {
    if (m_file.empty()) {
        std::fprintf(stderr, "orvane-hid: KWin is there, but its script was not found: "
                             "programs in front are known from X11 only\n");
        Loaded(false);
        return;
    }
    const unsigned generation = m_state->generation;
    auto step = [this, generation](std::function<void(GVariant*, const GError*)> next) {
        return new Step{m_state, generation, std::move(next)};
    };
    // A copy left by an earlier run (which may have ended without a stop)
    // goes first; a failure there only means there was none.
    Call(m_bus, m_owner, "unloadScript", g_variant_new("(s)", kName), nullptr,
         step([this, step](GVariant*, const GError*) {
             Call(m_bus, m_owner, "loadScript", g_variant_new("(ss)", m_file.c_str(), kName),
                  G_VARIANT_TYPE("(i)"), step([this, step](GVariant* reply, const GError* error) {
                      gint32 id = -1;
                      if (reply != nullptr)
                          g_variant_get(reply, "(i)", &id);
                      if (id < 0) {
                          Failed(error != nullptr ? error->message : "refused");
                          return;
                      }
                      Call(m_bus, m_owner, "start", nullptr, nullptr,
                           step([this](GVariant*, const GError* error) {
                               if (error != nullptr) {
                                   Failed(error->message);
                                   return;
                               }
                               m_attempts = 0;
                               Loaded(true);
                           }));
                  }));
         }));
}

void KwinScript::Failed(const char* why) {
    // KWin takes its name on the bus a moment before it serves its
    // scripting object: it is asked again a little later.
    if (++m_attempts < kAttempts) {
        auto* later = new std::pair<std::shared_ptr<State>, unsigned>(m_state, m_state->generation);
        GSource* timer = g_timeout_source_new(kRetryMs);
        g_source_set_callback(
            timer,
            [](gpointer data) {
                auto* state = static_cast<std::pair<std::shared_ptr<State>, unsigned>*>(data);
                if (state->first->owner != nullptr && state->first->generation == state->second)
                    state->first->owner->Load();
                return G_SOURCE_REMOVE;
            },
            later,
            [](gpointer data) {
                delete static_cast<std::pair<std::shared_ptr<State>, unsigned>*>(data);
            });
        g_source_attach(timer, m_context);
        g_source_unref(timer);
        return;
    }
    std::fprintf(stderr, "orvane-hid: KWin did not run %s: %s\n", m_file.c_str(), why);
    m_attempts = 0;
    Loaded(false);
}

void KwinScript::Loaded(bool ok) {
    if (onLoaded)
        onLoaded(ok);
}

std::string KwinScript::ShippedFileFrom(const std::string& exeFolder) {
    namespace fs = std::filesystem;
    const fs::path folder(exeFolder);
    for (const fs::path& candidate :
         {folder / "kwin" / "foreground.js",
          folder / ".." / ".." / "share" / "orvane-hid" / "kwin" / "foreground.js"}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error))
            return fs::weakly_canonical(candidate, error).string();
    }
    return {};
}

std::string KwinScript::ShippedFile() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return ShippedFileFrom(exe.parent_path().string());
}

} // namespace orv::linux_
