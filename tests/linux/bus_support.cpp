/*
 * Starts orvane-hid with an environment whose config, runtime and home folders point into a fresh
 * temporary folder, and talks to it on the session bus. SetUp makes that folder and subscribes
 * OnSignal to every signal on /org/orvane/Hid; OnSignal decodes four kinds of signal into entries
 * of `signals`. Signals are taken in only while WaitFor or Pump iterates the default main context,
 * so every wait goes through WaitFor. TearDown kills a service that is still running, unsubscribes
 * and deletes the folder.
 */
#include "bus_support.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::linux_test {

namespace {

// Bytes as plain numbers, everything else as GVariant prints it.
std::string Text(GVariant* value) {
    // Bytes become decimal text such as "3" and not GVariant's own form for a byte.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE))
        return std::to_string(g_variant_get_byte(value));
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    return out;
}

// `self` is the test's signal vector. Strings taken with "&s" point into `params`, so they are
// copied into std::string before the handler returns. Members other than the four named here are
// dropped.
void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
              GVariant* params, gpointer self) {
    auto& signals = *static_cast<std::vector<Signal>*>(self);
    Signal signal;
    signal.member = member;
    if (g_strcmp0(member, "Message") == 0) {
        const gchar* window;
        guint32 msg;
        guint64 wParam;
        gint64 lParam;
        g_variant_get(params, "(&sutx)", &window, &msg, &wParam, &lParam);
        signal.window = window;
        signal.msg = msg;
        signal.wParam = wParam;
        signal.lParam = lParam;
        signals.push_back(signal);
    } else if (g_strcmp0(member, "CopyData") == 0) {
        const gchar* window;
        guint64 id;
        GVariant* data;
        // "@ay" hands over a new reference to the byte array, which is released once its bytes are
        // copied; the 1 passed to g_variant_get_fixed_array is the size of one element.
        g_variant_get(params, "(&st@ay)", &window, &id, &data);
        gsize size = 0;
        const void* bytes = g_variant_get_fixed_array(data, &size, 1);
        signal.window = window;
        signal.wParam = id;
        signal.data.assign(static_cast<const char*>(bytes), size);
        g_variant_unref(data);
        signals.push_back(signal);
    } else if (g_strcmp0(member, "ProfileChanged") == 0) {
        guchar slot = 0;
        g_variant_get(params, "(y)", &slot);
        signal.lParam = slot;
        signals.push_back(signal);
    } else if (g_strcmp0(member, "PropertiesChanged") == 0) {
        // Child 1 of PropertiesChanged is the dictionary of changed values. One Signal is recorded
        // per changed property, and the list of invalidated names is not read.
        GVariant* changed = g_variant_get_child_value(params, 1);
        GVariantIter iter;
        g_variant_iter_init(&iter, changed);
        const gchar* name;
        GVariant* value;
        while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
            Signal each = signal;
            each.property = name;
            each.value = Text(value);
            g_variant_unref(value);
            signals.push_back(each);
        }
        g_variant_unref(changed);
    }
}

} // namespace

void BusTest::SetUp() {
    // g_mkdtemp replaces the XXXXXX in `pattern` in place, so `root` takes the name of the folder
    // it created.
    char pattern[] = "/tmp/orv-bus-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    root = pattern;
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/run");
    // The runtime folder is made owner-only, as the XDG base directory rules ask of
    // XDG_RUNTIME_DIR.
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    dataFolder = root + "/config/orvane";
    simLog = root + "/sim.log";
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "") << " (run under dbus-run-session)";
    // No sender or interface is given, so every signal on the path is delivered, with the member
    // vector `signals` as user data.
    m_subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, nullptr, nullptr, "/org/orvane/Hid", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        OnSignal, &signals, nullptr);
}

void BusTest::TearDown() {
    if (service != 0) {
        // The service is killed and reaped before the folder it uses is removed.
        kill(service, SIGKILL);
        waitpid(service, nullptr, 0);
        g_spawn_close_pid(service);
        service = 0;
    }
    if (bus != nullptr) {
        g_dbus_connection_signal_unsubscribe(bus, m_subscription);
        g_object_unref(bus);
        bus = nullptr;
    }
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::filesystem::remove_all(root, error);
}

// The test's own environment is copied with XDG_CONFIG_HOME, XDG_RUNTIME_DIR and HOME left out,
// and those three are then appended pointing into `root`. rfind(prefix, 0) == 0 is a prefix test.
std::vector<std::string> BusTest::Environment() const {
    std::vector<std::string> env;
    gchar** current = g_get_environ();
    for (gchar** e = current; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            entry.rfind("HOME=", 0) != 0)
            env.push_back(entry);
    }
    g_strfreev(current);
    env.push_back("XDG_CONFIG_HOME=" + root + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    env.push_back("HOME=" + root);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The argv is `launcher`, then the service path, then `args`. With --simulated-keyboard, --sim-log
// is appended so the traffic goes to `simLog`, which LogLines reads.
void BusTest::Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = launcher;
    argv.push_back(ORV_SERVICE_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    const bool simulated =
        std::find(args.begin(), args.end(), "--simulated-keyboard") != args.end();
    if (simulated) {
        argv.push_back("--sim-log");
        argv.push_back(simLog);
    }
    std::vector<std::string> env = Environment();
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    GError* error = nullptr;
    // -1 leaves the child's standard error the same as the test's own.
    int errors = -1;
    if (!serviceLog.empty()) {
        errors = open(serviceLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(errors, 0) << serviceLog;
    }
    const bool spawned = g_spawn_async_with_pipes_and_fds(
        nullptr, argp.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, -1, -1,
        errors, nullptr, nullptr, 0, &service, nullptr, nullptr, nullptr, &error);
    // The parent closes its own copy of the log descriptor once the spawn has duplicated it for
    // the child.
    if (errors >= 0)
        close(errors);
    ASSERT_TRUE(spawned) << error->message;
    const gint64 spawnedAt = g_get_monotonic_time();
    ASSERT_TRUE(WaitFor([&] { return NameOwned(); })) << "the service never took its name";
    nameTakenAfterMs = static_cast<std::uint32_t>((g_get_monotonic_time() - spawnedAt) / 1000);
    if (simulated) {
        // Two " read " lines for each of the five collections; all ten must appear within 60 s.
        ASSERT_TRUE(WaitFor([&] { return LogLines(" read ") >= 2 * 5; }, 60000))
            << "the start-up queries never ended";
    }
}

// The log is reopened on every call. A file that does not exist yet counts 0.
int BusTest::LogLines(const std::string& text) const {
    std::ifstream log(simLog);
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// No launcher and no --sim-log are added. Standard output is always piped, and standard error only
// when `errors` is given. The pipes are read only after the child has ended or been killed.
int BusTest::RunOnce(const std::vector<std::string>& args, std::string* output, int timeoutMs,
                     std::string* errors) {
    std::vector<std::string> argv{ORV_SERVICE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment();
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    GPid pid = 0;
    gint out = -1;
    gint err = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argp.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                                  nullptr, nullptr, &pid, nullptr, &out,
                                  errors != nullptr ? &err : nullptr, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (auto [fd, text] : {std::pair{out, output}, std::pair{err, errors}}) {
        char buf[4096];
        ssize_t n;
        while (text != nullptr && (n = read(fd, buf, sizeof buf)) > 0)
            text->append(buf, static_cast<std::size_t>(n));
        if (fd >= 0)
            close(fd);
    }
    g_spawn_close_pid(pid);
    // -1 covers both a timeout (the child is killed) and an end other than a normal exit.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `service` is cleared only when the child has been reaped, so after a timeout TearDown still
// kills it.
int BusTest::WaitForExit(int timeoutMs) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(service, &status, WNOHANG) == service; }, timeoutMs))
        return -1;
    g_spawn_close_pid(service);
    service = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failed call to the bus daemon counts as the name having no owner.
bool BusTest::NameOwned(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

// The destination is always org.orvane.Hid and the timeout is 60 s; the reply type is not checked.
// On failure `errorName` takes the remote D-Bus error name, or the message when there is none. The
// caller owns the reply.
GVariant* BusTest::Call(const char* method, GVariant* params, std::string* errorName,
                        const char* path, const char* iface) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.orvane.Hid", path, iface, method, params, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
    if (reply == nullptr) {
        if (errorName != nullptr) {
            gchar* name = g_dbus_error_get_remote_error(error);
            *errorName = name != nullptr ? name : error->message;
            g_free(name);
        }
        g_error_free(error);
    }
    return reply;
}

void BusTest::CallOk(const char* method, GVariant* params) {
    std::string error;
    GVariant* reply = Call(method, params, &error);
    ASSERT_NE(reply, nullptr) << method << ": " << error;
    g_variant_unref(reply);
}

void BusTest::SimOk(const char* method, GVariant* params) {
    std::string error;
    GVariant* reply =
        Call(method, params, &error, "/org/orvane/Hid/Simulator", "org.orvane.Hid1.Simulator");
    ASSERT_NE(reply, nullptr) << method << ": " << error;
    g_variant_unref(reply);
}

std::string BusTest::Property(const char* name) {
    GVariant* reply = Call("Get", g_variant_new("(ss)", "org.orvane.Hid1", name), nullptr,
                           "/org/orvane/Hid", "org.freedesktop.DBus.Properties");
    if (reply == nullptr)
        return "<none>";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string out = Text(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

// The deadline is in microseconds. Each round drains the pending main-context events without
// blocking, which is when signals reach OnSignal, checks again and then sleeps 10 ms. The deadline
// is tested only after a failed check, so a condition that holds is reported even when it comes
// late.
bool BusTest::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done())
            return true;
        g_usleep(10000);
    }
    return true;
}

void BusTest::Pump(int ms) {
    // The condition never holds, so this always runs the full `ms` while signals are taken in.
    WaitFor([] { return false; }, ms);
}

bool BusTest::HasMessage(const std::string& window, std::uint32_t msg, std::uint64_t wParam,
                         std::int64_t lParam) const {
    // Every signal since SetUp is searched; `signals` is never cleared here, so a match from
    // earlier in the test also counts.
    for (const Signal& s : signals) {
        if (s.member == "Message" && s.window == window && s.msg == msg && s.wParam == wParam &&
            s.lParam == lParam)
            return true;
    }
    return false;
}

bool BusTest::HasChange(const std::string& property, const std::string& value) const {
    for (const Signal& s : signals) {
        if (s.member == "PropertiesChanged" && s.property == property && s.value == value)
            return true;
    }
    return false;
}

} // namespace orv::linux_test
