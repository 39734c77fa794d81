// orvctl against the real service on a session bus of the test's own, on
// the simulated keyboard: status for people and scripts, the slot verbs,
// the uploads, watch, bad arguments (refused before anything is sent), the
// verbs that find no service, and profile edits taken up by the service.
#include "bus_support.h"
#include "common/json_reader.h"
#include "orvctl_support.h"

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace orv::linux_test {
namespace {

constexpr std::uint32_t kSetSlot = 0x658;

using Result = OrvctlResult;

std::string FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class Orvctl : public BusTest {
protected:
    Result Run(const std::vector<std::string>& args, const std::vector<std::string>& before = {},
               int timeoutMs = 15000) {
        return RunOrvctl(args, Environment(), timeoutMs, before);
    }

    // `orvctl status --json`, parsed.
    test::Json Status() {
        Result status = Run({"status", "--json"});
        EXPECT_EQ(status.code, 0) << status.err;
        test::Json json;
        EXPECT_TRUE(test::JsonReader::Parse(status.out, json)) << status.out;
        return json;
    }

    // The keyboard's report for a press of the key at matrix position
    // `position` that carries a program (the key code such a key is given).
    void PressLaunchKey(std::uint8_t position) {
        const std::uint8_t bytes[] = {0x08, position, 0x01, 0xFE, 0, 0, 0, 0, 0};
        SimOk("Report", g_variant_new("(y@ay)", 1,
                                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes,
                                                                sizeof bytes, 1)));
    }

    void RunOk(const std::vector<std::string>& args) {
        Result r = Run(args);
        EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "");
    }
};

// Bad arguments, each refused with one line naming what is wrong, exit 2.
const std::vector<std::vector<std::string>> kBadInputs = {
    {"slot"},
    {"slot", "6"},
    {"slot", "-1"},
    {"slot", "2x"},
    {"slot", ""},
    {"slot", "1", "2"},
    {"slot", "--temporary"},
    {"slot", "--temporary", "9"},
    {"slot", "--back", "1"},
    {"slot", "--soon", "1"},
    {"upload", "--everything"},
    {"upload", "--wait=0"},
    {"reload", "--wait=soon"},
    {"slot", "1", "--wait=86401"},
    {"upload-slot"},
    {"upload-slot", "06"},
    {"reload", "now"},
    {"status", "--xml"},
    {"watch", "--all"},
    {"report", "--xml"},
    {"frobnicate"},
    {},
};

void ExpectRefused(const Result& r, const std::vector<std::string>& args) {
    std::string what = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(r.code, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_NE(r.err.find("orvctl"), std::string::npos) << what;
    if (!args.empty()) { // the usage text, for no verb at all, is longer than a line
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
    }
}

TEST_F(Orvctl, WithoutAServiceTheVerbsSaySoAndBadArgumentsStillComeFirst) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status"},
                                               {"status", "--json"},
                                               {"slot", "1"},
                                               {"slot", "--temporary", "1"},
                                               {"slot", "--back"},
                                               {"upload"},
                                               {"upload-slot", "1"},
                                               {"reload"}}) {
        Result r = Run(args);
        EXPECT_EQ(r.code, 3) << args[0];
        EXPECT_NE(r.err.find("not running"), std::string::npos) << r.err;
    }
    for (const auto& args : kBadInputs)
        ExpectRefused(Run(args), args);

    Result help = Run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* verb :
         {"status", "slot", "upload", "upload-slot", "reload", "watch", "report", "profile"})
        EXPECT_NE(help.out.find(std::string("orvctl ") + verb), std::string::npos) << verb;
    Result slotHelp = Run({"slot", "--help"});
    EXPECT_EQ(slotHelp.code, 0);
    EXPECT_NE(slotHelp.out.find("--temporary"), std::string::npos);
}

TEST_F(Orvctl, BadArgumentsSendNothingToARunningService) {
    Start();
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane/Orvane"));
    Pump(500);
    std::string config = FileBytes(dataFolder + "/config.ini");
    std::size_t seen = signals.size();
    int writes = LogLines("write");
    for (const auto& args : kBadInputs)
        ExpectRefused(Run(args), args);
    Pump(1000);
    EXPECT_EQ(signals.size(), seen);
    EXPECT_EQ(LogLines("write"), writes);
    EXPECT_EQ(FileBytes(dataFolder + "/config.ini"), config);
    EXPECT_EQ(Property("Slot"), "0");
}

// A profile name the configuration program allows that JSON must escape.
constexpr char kAwkwardName[] = "Fast \"\xC3\x98\"\tone\\two";

TEST_F(Orvctl, StatusSlotsUploadsAndWatch) {
    std::filesystem::create_directories(dataFolder);
    std::ofstream(dataFolder + "/config.ini", std::ios::binary)
        << "\xEF\xBB\xBF[Setting]\r\nProfile=0\r\n[ProfileData]\r\nMode_2=7\r\n"
        << "[MyXlistIconInfo7]\r\nProfileName=" << kAwkwardName << "\r\n";
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    // The configuration program's child window, to see the notices watch reports.
    CallOk("RegisterWindow", g_variant_new("(s)", "Orvane/Orvane"));

    OrvctlRun watch; // killed however the test ends
    ASSERT_TRUE(watch.Start({"watch"}, Environment()));
    std::string watched;
    auto watchSaw = [&](const std::string& line) {
        return WaitFor(
            [&] {
                watched += watch.TakeOutput();
                return watched.find(line + "\n") != std::string::npos;
            },
            10000);
    };
    ASSERT_TRUE(watchSaw("service running")) << watched;

    test::Json status = Status();
    EXPECT_TRUE(status["running"].boolean);
    EXPECT_EQ(status["plugged"].type, test::Json::kBool);
    EXPECT_TRUE(status["plugged"].boolean);
    EXPECT_EQ(status["firmware"].text, "10");
    EXPECT_EQ(status["slot"].number, 0);
    EXPECT_EQ(status["profile"].text, "Profile 0");
    ASSERT_EQ(status["profiles"].items.size(), 6u);
    for (int slot = 0; slot < 6; ++slot) {
        const test::Json& entry = status["profiles"].items[static_cast<std::size_t>(slot)];
        EXPECT_EQ(entry["slot"].number, slot);
        EXPECT_EQ(entry["name"].text, slot == 1 ? kAwkwardName : "Profile " + std::to_string(slot));
    }
    Result text = Run({"status"});
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("plugged in, firmware 10"), std::string::npos) << text.out;

    RunOk({"slot", "3"});
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "3"; }));
    EXPECT_EQ(Status()["profile"].text, "Profile 3");
    RunOk({"slot", "--temporary", "5"});
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "5"; }));
    RunOk({"slot", "--back"});
    ASSERT_TRUE(WaitFor([&] { return Property("Slot") == "3"; }));

    int writes = LogLines("write");
    RunOk({"upload", "--lighting"});
    EXPECT_TRUE(WaitFor([&] { return LogLines("write") > writes; }));
    RunOk({"upload-slot", "2"}); // made current first, so that its own lighting is written
    // The bus answers at once; the slot is published once the service has
    // carried out the requests queued behind the upload.
    EXPECT_TRUE(WaitFor([&] { return Property("Slot") == "2"; }, 40000));
    EXPECT_TRUE(WaitFor([&] { return HasChange("UploadProgress", "100"); }, 40000));
    RunOk({"reload"});

    EXPECT_TRUE(watchSaw("broadcast QUIV_DEV_SYNC code 0 (select-slot) value 3")) << watched;
    EXPECT_TRUE(watchSaw("message Orvane/Orvane WM_HID_SET_SLOT wparam 0 lparam 3")) << watched;
    EXPECT_TRUE(watchSaw("broadcast QUIV_DEV_SYNC code 1 (temporary-switch) value 6"));
    EXPECT_TRUE(watchSaw("slot 5"));
    EXPECT_TRUE(watchSaw("broadcast QUIV_DEV_SYNC code 1 (temporary-switch) value -1"));
    EXPECT_TRUE(watchSaw("upload-progress 100")) << watched;
    // Each state is told once, however often the service stores it again.
    EXPECT_EQ(watched.find("plugged yes\n"), watched.rfind("plugged yes\n")) << watched;

    ASSERT_EQ(kill(watch.Pid(), SIGINT), 0);
    EXPECT_EQ(watch.Finish(5000).code, 0);
}

// While the keyboard takes an upload, a request is answered at once and said
// to wait for it; --wait returns once the service is done, the request's
// work included, or fails once its limit has run out.
TEST_F(Orvctl, RequestsDuringAnUploadAreQueuedAndWaitedForOnlyWhenAsked) {
    Start();
    GiveMacros(Environment(), 1, 3);
    RunOk({"slot", "1", "--wait"});
    EXPECT_EQ(Property("Slot"), "1");

    Result upload = Run({"upload"});
    EXPECT_EQ(upload.code, 0) << upload.err;
    EXPECT_EQ(upload.out.find("busy"), std::string::npos) << upload.out;
    ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'uploading'"; }, 5000));

    const auto start = std::chrono::steady_clock::now();
    Result queued = Run({"slot", "3"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(queued.code, 0) << queued.err;
    EXPECT_NE(queued.out.find("busy: queued after the upload in progress"), std::string::npos)
        << queued.out;
    EXPECT_LT(took, std::chrono::seconds(2));
    Result status = Run({"status"});
    EXPECT_NE(status.out.find("busy      uploading, "), std::string::npos) << status.out;
    EXPECT_EQ(Status()["activity"].text, "uploading");
    EXPECT_EQ(Property("Slot"), "1");

    // A wait with a limit ends when the limit runs out, and says for what.
    const auto limited = std::chrono::steady_clock::now();
    Result gaveUp = Run({"slot", "5", "--wait=1"});
    EXPECT_LT(std::chrono::steady_clock::now() - limited, std::chrono::seconds(3));
    EXPECT_EQ(gaveUp.code, 1) << gaveUp.err;
    EXPECT_EQ(gaveUp.err, "orvctl: gave up after 1 s waiting for the upload in progress to end\n");

    Result waited = Run({"slot", "4", "--wait"}, {}, 60000);
    EXPECT_EQ(waited.code, 0) << waited.err;
    EXPECT_EQ(Property("Slot"), "4");
    EXPECT_EQ(Property("Activity"), "'idle'");
    // The newer selection took the place of the one that waited.
    EXPECT_FALSE(HasChange("Slot", "3"));
    EXPECT_EQ(LogLines(": 0A 03 03"), 0);
}

TEST_F(Orvctl, ProfileEditsAreTakenUpByTheRunningService) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Property("Plugged") == "true"; }));
    const std::string started = root + "/started";
    const std::string program = root + "/probe";
    std::ofstream(program, std::ios::binary) << "#!/bin/sh\ntouch \"" << started << "\"\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    // Esc (matrix position 1) of the current slot starts a program from now
    // on, without the service being started again.
    RunOk({"profile", "assign", "0", "Esc", "launch", program});
    PressLaunchKey(1);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }, 10000))
        << "the service still has the key it had before the edit";

    // A name lives in the service's list for every slot, not only the current one.
    RunOk({"profile", "rename", "4", "Night drive"});
    EXPECT_EQ(Status()["profiles"].items[4]["name"].text, "Night drive");

    // --upload writes the edited slot to the keyboard when it is the current
    // one, and is refused for another before anything is written.
    int effects = LogLines("0A 0A 00 07");
    RunOk({"profile", "set-lighting", "0", "--effect", "7", "--upload"});
    EXPECT_TRUE(WaitFor([&] { return LogLines("0A 0A 00 07") > effects; }, 40000));
    const std::string slot3 = FileBytes(dataFolder + "/Profiles/Profile 3.ini");
    Result other = Run({"profile", "set-lighting", "3", "--effect", "7", "--upload"});
    EXPECT_EQ(other.code, 2);
    EXPECT_NE(other.err.find("which is 0, not 3"), std::string::npos) << other.err;
    EXPECT_EQ(FileBytes(dataFolder + "/Profiles/Profile 3.ini"), slot3);
    EXPECT_EQ(Status()["slot"].number, 0);
}

// A keyboard the service finds but may not open (a node the udev rule
// leaves closed) is shown by status, from the service's KeyboardAccess, on
// a stand-in of the service that has such a keyboard.
TEST_F(Orvctl, StatusTellsWhyTheKeyboardCannotBeOpened) {
    static const char kWhy[] = "/dev/hidraw3: permission denied: it carries the keyboard's input "
                               "too (collections 0001:0006)";
    static const char kXml[] = "<node><interface name='org.orvane.Hid1'>"
                               "<property name='Slot' type='y' access='read'/>"
                               "<property name='Plugged' type='b' access='read'/>"
                               "<property name='FirmwareVersion' type='s' access='read'/>"
                               "<property name='KeyboardAccess' type='s' access='read'/>"
                               "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    ASSERT_NE(info, nullptr);
    const GDBusInterfaceVTable vtable = {
        nullptr,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
           GError**, gpointer) -> GVariant* {
            if (g_strcmp0(property, "Slot") == 0)
                return g_variant_new_byte(0);
            if (g_strcmp0(property, "Plugged") == 0)
                return g_variant_new_boolean(FALSE);
            return g_variant_new_string(g_strcmp0(property, "KeyboardAccess") == 0 ? kWhy : "");
        },
        nullptr,
        {}};
    const guint object = g_dbus_connection_register_object(
        bus, "/org/orvane/Hid", info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    ASSERT_NE(object, 0u);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.orvane.Hid", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);

    Result text = Run({"status"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(
        text.out.find(std::string("\naccess    keyboard found but not accessible: ") + kWhy + "\n"),
        std::string::npos)
        << text.out;
    EXPECT_EQ(Status()["access"].text, kWhy);

    g_dbus_connection_unregister_object(bus, object);
    g_dbus_node_info_unref(info);
}

// The files a user names, and the data folder's, as this system names them;
// no service runs.
TEST_F(Orvctl, ProfileVerbsNameRealPathsAndSayWhyTheyFail) {
    const std::string profiles = dataFolder + "/Profiles";
    std::filesystem::create_directories(profiles);
    RunOk({"profile", "set-lighting", "5", "--effect", "3"});

    Result show = Run({"profile", "show", "5"});
    ASSERT_EQ(show.code, 0) << show.err;
    const std::string fileLine = "file: " + profiles + "/Profile 5.ini\n";
    EXPECT_NE(show.out.find(fileLine), std::string::npos) << show.out;
    EXPECT_TRUE(std::filesystem::exists(profiles + "/Profile 5.ini"));

    // A named pipe is refused at once, never opened for a read that waits.
    const std::string fifo = root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto begun = std::chrono::steady_clock::now();
    Result pipe = Run({"profile", "import", "1", fifo});
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    EXPECT_EQ(pipe.code, 2);
    EXPECT_EQ(pipe.err,
              "orvctl profile import: " + fifo + " is a named pipe (FIFO), not a profile file\n");

    const std::string out = root + "/out";
    std::filesystem::create_directories(out);
    std::ofstream(out + "/p.ini") << "mine";
    std::ofstream(out + "/p.ini.tmp") << "another program's";
    std::ofstream(out + "/aim.ini") << "aim";
    std::filesystem::create_symlink(out + "/aim.ini", out + "/link.ini");
    std::filesystem::create_symlink(dataFolder, out + "/data");
    std::string cjk;
    for (int i = 0; i < 90; ++i)
        cjk += "\xE5\xA4\x9C";
    struct Refusal {
        std::vector<std::string> args;
        std::string says;
    };
    const Refusal refusals[] = {
        {{"rename", "5", cjk}, "too long for the file system"},
        {{"assign", "5", "Esc", "launch", "bin/relative"}, "is not absolute"},
        {{"assign", "5", "Esc", "launch", "/usr/bin/say \"hi\""}, "holds \""},
        {{"export", "5", out + "/p.ini"}, "p.ini exists; --force replaces it"},
        {{"export", "5", out + "/link.ini"}, "link.ini is a symbolic link to " + out + "/aim.ini"},
        {{"export", "5", out + "/data/Profiles/Profile 3.ini", "--force"},
         "inside the data folder"},
        {{"export", "5", out + "/../config/orvane/Profiles/new.ini"}, "inside the data folder"},
    };
    const std::string config = FileBytes(dataFolder + "/config.ini");
    const std::string slot5 = FileBytes(profiles + "/Profile 5.ini");
    for (const Refusal& r : refusals) {
        std::vector<std::string> args{"profile"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        Result result = Run(args);
        EXPECT_EQ(result.code, 2) << r.args[0] << ": " << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(FileBytes(dataFolder + "/config.ini"), config);
        EXPECT_EQ(FileBytes(profiles + "/Profile 5.ini"), slot5);
        EXPECT_EQ(FileBytes(out + "/p.ini"), "mine");
        EXPECT_EQ(FileBytes(out + "/aim.ini"), "aim");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profiles), {}), 1);

    // What the service starts: an absolute program, or a desktop entry by its path.
    RunOk({"profile", "assign", "5", "Esc", "launch", "/usr/games/some game"});
    RunOk({"profile", "assign", "5", "F1", "launch", "/usr/share/applications/a.desktop"});
    RunOk({"profile", "export", "5", out + "/p.ini", "--force"});
    RunOk({"profile", "export", "5", out + "/link.ini", "--force"});
    const std::string exported = FileBytes(profiles + "/Profile 5.ini");
    EXPECT_EQ(FileBytes(out + "/p.ini"), exported);
    EXPECT_EQ(FileBytes(out + "/aim.ini"), exported);
    EXPECT_TRUE(std::filesystem::is_symlink(out + "/link.ini"));
    EXPECT_EQ(FileBytes(out + "/p.ini.tmp"), "another program's");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 5);

    // A read-only profile folder: the edit fails with the system's reason.
    // Root writes through permissions, so it gets a read-only mount instead.
    std::vector<std::string> readOnly;
    std::string reason = "Permission denied";
    if (geteuid() == 0) {
        readOnly = {"/usr/bin/unshare",
                    "-m",
                    "/bin/sh",
                    "-c",
                    "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" && "
                    "exec \"$@\"",
                    profiles};
        reason = "Read-only file system";
    } else {
        ASSERT_EQ(chmod(profiles.c_str(), 0555), 0);
    }
    Result failed = Run({"profile", "set-key-color", "5", "Esc", "123456"}, readOnly);
    chmod(profiles.c_str(), 0755);
    if (geteuid() == 0 && failed.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << failed.err;
    EXPECT_EQ(failed.code, 1) << failed.err;
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "orvctl profile set-key-color: could not write " + profiles +
                              "/Profile 5.ini: " + reason + "\n");
    EXPECT_EQ(FileBytes(profiles + "/Profile 5.ini"), exported);
}

// A program that owns the service's name while the service is down and
// serves the interface's properties with values of its own choosing.
class Stranger {
public:
    struct Values {
        guchar slot = 0;
        guchar progress = 0;
        std::vector<std::string> names;
    };

    Stranger(GDBusConnection* bus, Values values) : m_bus(bus), m_values(std::move(values)) {
        m_info =
            g_dbus_node_info_new_for_xml("<node><interface name='org.orvane.Hid1'>"
                                         "<property name='Slot' type='y' access='read'/>"
                                         "<property name='Plugged' type='b' access='read'/>"
                                         "<property name='FirmwareVersion' type='s' access='read'/>"
                                         "<property name='UploadProgress' type='y' access='read'/>"
                                         "<property name='Activity' type='s' access='read'/>"
                                         "<property name='ProfileNames' type='as' access='read'/>"
                                         "</interface></node>",
                                         nullptr);
        static const GDBusInterfaceVTable vtable = {nullptr, &Stranger::Get, nullptr, {}};
        m_object = g_dbus_connection_register_object(
            m_bus, "/org/orvane/Hid", m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        m_name = g_bus_own_name_on_connection(m_bus, "org.orvane.Hid", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    }
    ~Stranger() {
        g_bus_unown_name(m_name);
        g_dbus_connection_unregister_object(m_bus, m_object);
        g_dbus_node_info_unref(m_info);
    }
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

private:
    static GVariant* Get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* property, GError**, gpointer self) {
        const Values& v = static_cast<Stranger*>(self)->m_values;
        const std::string name = property;
        if (name == "Slot")
            return g_variant_new_byte(v.slot);
        if (name == "UploadProgress")
            return g_variant_new_byte(v.progress);
        if (name == "Plugged")
            return g_variant_new_boolean(TRUE);
        if (name == "Activity")
            return g_variant_new_string("uploading");
        if (name == "ProfileNames") {
            GVariantBuilder names;
            g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
            for (const std::string& each : v.names)
                g_variant_builder_add(&names, "s", each.c_str());
            return g_variant_builder_end(&names);
        }
        return g_variant_new_string("");
    }

    GDBusConnection* m_bus;
    Values m_values;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0, m_name = 0;
};

// Whoever owns the name is read, but only values the service could hold
// are taken: a slot, a progress or a list of names out of range is left
// out rather than used, and orvctl neither crashes nor prints garbage.
TEST_F(Orvctl, StatusTakesOnlyValuesInRangeFromWhoeverOwnsTheName) {
    const std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
    const std::vector<Stranger::Values> cases = {
        {9, 0, six},
        {255, 250, six},
        {3, 0, {"only", "two"}},
        {200, 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
    };
    for (const Stranger::Values& values : cases) {
        const std::string what = "slot " + std::to_string(values.slot) + ", " +
                                 std::to_string(values.names.size()) + " names";
        Stranger stranger(bus, values);
        ASSERT_TRUE(WaitFor([&] { return NameOwned(); }, 5000));
        Result json = Run({"status", "--json"});
        ASSERT_EQ(json.code, 0) << what << ": " << json.err;
        test::Json status;
        ASSERT_TRUE(test::JsonReader::Parse(json.out, status)) << what << ": " << json.out;
        EXPECT_GE(status["slot"].number, 0) << what;
        EXPECT_LE(status["slot"].number, 5) << what;
        EXPECT_LE(status["progress"].number, 100) << what;
        EXPECT_EQ(status["profiles"].items.size(), 6u) << what;
        Result text = Run({"status"});
        EXPECT_EQ(text.code, 0) << what << ": " << text.err;
        EXPECT_TRUE(g_utf8_validate(text.out.data(), static_cast<gssize>(text.out.size()), nullptr))
            << what;
    }
}

// The file the user names is that file: one whose name differs only in
// case is another file, neither refused as existing nor written over.
TEST_F(Orvctl, ExportAndImportNameTheFileExactly) {
    const std::string profiles = dataFolder + "/Profiles";
    std::filesystem::create_directories(profiles);
    RunOk({"profile", "set-lighting", "5", "--effect", "3"});
    const std::string out = root + "/out";
    std::filesystem::create_directories(out);
    std::ofstream(out + "/notes") << "mine";

    RunOk({"profile", "export", "5", out + "/Notes"});
    EXPECT_EQ(FileBytes(out + "/notes"), "mine");
    EXPECT_EQ(FileBytes(out + "/Notes"), FileBytes(profiles + "/Profile 5.ini"));
    Result refused = Run({"profile", "export", "5", out + "/Notes"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find(out + "/Notes exists"), std::string::npos) << refused.err;

    Result missing = Run({"profile", "import", "5", out + "/NOTES"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("cannot read " + out + "/NOTES"), std::string::npos) << missing.err;
    EXPECT_EQ(FileBytes(out + "/notes"), "mine");
}

} // namespace
} // namespace orv::linux_test
