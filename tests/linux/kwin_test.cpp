// The foreground on KDE Plasma, against a headless KWin 5.27 of the test's
// own. The loader puts the script into KWin (and again after KWin
// restarts, and takes it out when it stops), and the script reports the
// window in front to a stand-in of the service. Then end to end: the
// service on the simulated keyboard loads the script itself, and two
// native Wayland programs linked to two slots switch them as they come to
// the front; a flick switches only for the program left in front; an
// unlinked program switches nothing.
#include "backends/linux/foreground/kwin_script.h"
#include "bus_support.h"
#include "desk_switch.h"
#include "kwin_desk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::linux_test {
using linux_::KwinScript;
namespace {

struct Report {
    std::string source;
    std::string type; // the window's GVariant type, as the bus carried it
    std::int64_t pid = 0;
    std::string appId;
    std::string windowClass;
    bool hasTitle = false;
};

// Owns org.orvane.Hid on the test's bus and keeps each ReportForeground.
class ServiceStandIn {
public:
    ServiceStandIn() {
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.orvane.Hid1'><method name='ReportForeground'>"
            "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {OnMethod, nullptr, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, "/org/orvane/Hid", info->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
        m_name = g_bus_own_name_on_connection(m_bus, "org.orvane.Hid", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    }
    ~ServiceStandIn() {
        g_bus_unown_name(m_name);
        g_dbus_connection_unregister_object(m_bus, m_object);
        g_object_unref(m_bus);
    }

    std::vector<Report> reports;

private:
    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        Report report;
        const gchar* source = nullptr;
        GVariant* window = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &source, &window);
        report.source = source;
        GVariantIter iter;
        g_variant_iter_init(&iter, window);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            const std::string name = key;
            if (name == "pid") {
                report.type = g_variant_get_type_string(value);
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
                    report.pid = g_variant_get_int32(value);
            } else if (name == "app-id") {
                report.appId = g_variant_get_string(value, nullptr);
            } else if (name == "class") {
                report.windowClass = g_variant_get_string(value, nullptr);
            } else {
                report.hasTitle = true; // nothing else may leave KWin
            }
            g_variant_unref(value);
        }
        g_variant_unref(window);
        static_cast<ServiceStandIn*>(self)->reports.push_back(report);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusConnection* m_bus;
    guint m_object;
    guint m_name;
};

std::string Describe(const std::vector<Report>& reports, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < reports.size(); ++i)
        text += "[" + std::to_string(reports[i].pid) + " " + reports[i].appId + "] ";
    return text;
}

bool Await(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

class KwinScriptLoad : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(desk.Start(error)) << error;
    }

    bool WaitForReport(std::size_t from, pid_t pid) {
        return Await(
            [&] {
                for (std::size_t i = from; i < service.reports.size(); ++i) {
                    if (service.reports[i].pid == pid)
                        return true;
                }
                return false;
            },
            15000);
    }

    KwinDesk desk;
    ServiceStandIn service;
    int loads = 0;
};

TEST_F(KwinScriptLoad, TheServiceLoadsTheScriptWhichReportsEachWindowInFront) {
    const std::string file = KwinScript::ShippedFileFrom(ORV_BUILD_FOLDER);
    ASSERT_FALSE(file.empty());
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A copy left running by a service that ended without its stop (a crash).
    GVariant* left = g_dbus_connection_call_sync(
        bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
        g_variant_new("(ss)", file.c_str(), KwinScript::kName), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    ASSERT_NE(left, nullptr);
    g_variant_unref(left);
    auto script = std::make_unique<KwinScript>(bus, file);
    g_object_unref(bus);
    script->onLoaded = [&](bool ok) { loads += ok ? 1 : 100; };
    script->SetWanted(true);
    script->Start();
    ASSERT_TRUE(Await([&] { return loads > 0; }, 15000));
    ASSERT_EQ(loads, 1);
    // At once on start: nothing is in front yet.
    ASSERT_TRUE(Await([&] { return !service.reports.empty(); }, 5000));
    EXPECT_EQ(service.reports[0].source, "kwin");
    EXPECT_EQ(service.reports[0].appId, "");

    const pid_t race = desk.StartProgram("race");
    const pid_t firstKart = desk.StartProgram("kart");
    ASSERT_TRUE(Await([&] { return desk.Focus("race") && desk.Focus("kart"); }, 15000));
    // What the windows' opening and those changes made is all in.
    ASSERT_TRUE(WaitForReport(0, firstKart));
    Await([] { return false; }, 300);
    std::size_t from = service.reports.size();
    ASSERT_TRUE(desk.Focus("race"));
    ASSERT_TRUE(WaitForReport(from, race));
    const Report& report = service.reports.back();
    EXPECT_EQ(report.source, "kwin");
    EXPECT_EQ(report.type, "i");
    EXPECT_EQ(report.pid, race);
    // The process names the program: nothing more leaves KWin.
    EXPECT_EQ(report.appId, "");
    EXPECT_EQ(report.windowClass, "");
    EXPECT_FALSE(report.hasTitle);
    // One copy of the script runs: the one left behind was replaced.
    Await([] { return false; }, 300);
    EXPECT_EQ(std::count_if(service.reports.begin() + static_cast<std::ptrdiff_t>(from),
                            service.reports.end(),
                            [race](const Report& each) { return each.pid == race; }),
              1)
        << Describe(service.reports, from);

    // KWin starts again: the script is loaded into the new one, which
    // reports what is in front at once (the windows went with the old one).
    desk.Stop();
    std::string error;
    ASSERT_TRUE(desk.Start(error)) << error;
    ASSERT_TRUE(Await([&] { return loads == 2; }, 15000));
    from = service.reports.size();
    const pid_t kart = desk.StartProgram("kart");
    ASSERT_TRUE(WaitForReport(from, kart));

    // Not wanted (no slot links a program): the script is out, nothing is
    // reported; wanted again, the window in front is reported at once.
    script->SetWanted(false);
    Await([] { return false; }, 500);
    const pid_t later = desk.StartProgram("race");
    from = service.reports.size();
    ASSERT_TRUE(Await([&] { return desk.Focus("race"); }, 15000));
    Await([] { return false; }, 500);
    EXPECT_EQ(service.reports.size(), from) << Describe(service.reports, from);
    script->SetWanted(true);
    ASSERT_TRUE(WaitForReport(from, later));
    ASSERT_TRUE(desk.Focus("kart"));
    ASSERT_TRUE(WaitForReport(from, kart));

    // A stopped service takes its script out of KWin: a copy left behind
    // would start it again through bus activation at the next change.
    script.reset();
    from = service.reports.size();
    ASSERT_TRUE(Await([&] { return desk.Focus("race"); }, 15000));
    ASSERT_TRUE(desk.Focus("kart"));
    Await([] { return false; }, 500);
    EXPECT_EQ(service.reports.size(), from);

    // A service that starts while a window is in front hears of it at once.
    GDBusConnection* again = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    script = std::make_unique<KwinScript>(again, file);
    g_object_unref(again);
    script->SetWanted(true);
    script->Start();
    ASSERT_TRUE(Await([&] { return service.reports.size() > from; }, 15000));
    EXPECT_EQ(service.reports[from].pid, kart);
}

TEST(KwinScriptFile, IsFoundInTheBuildTreeOrWhereThePackagePutsIt) {
    char pattern[] = "/tmp/orv-kwin-file-XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/usr/lib/orvane");
    EXPECT_EQ(KwinScript::ShippedFileFrom(root + "/usr/lib/orvane"), "");
    std::filesystem::create_directories(root + "/usr/share/orvane-hid/kwin");
    std::ofstream(root + "/usr/share/orvane-hid/kwin/foreground.js") << "//\n";
    EXPECT_EQ(KwinScript::ShippedFileFrom(root + "/usr/lib/orvane"),
              root + "/usr/share/orvane-hid/kwin/foreground.js");
    // The build tree's copy beside the executable comes first.
    std::filesystem::create_directories(root + "/usr/lib/orvane/kwin");
    std::ofstream(root + "/usr/lib/orvane/kwin/foreground.js") << "//\n";
    EXPECT_EQ(KwinScript::ShippedFileFrom(root + "/usr/lib/orvane"),
              root + "/usr/lib/orvane/kwin/foreground.js");
    std::filesystem::remove_all(root);
}

class KwinSwitch : public DeskSwitch<KwinDesk> {
protected:
    void SetUp() override {
        BusTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // As in a Plasma session: a Wayland display whose compositor offers
        // no wlroots toplevel list, and no X display.
        StartDesk();
        ASSERT_FALSE(HasFatalFailure());
        // The programs come up before any is linked (each takes the focus
        // as it opens), and the unlinked one is in front when the links are read.
        for (const char* appId : {"race", "kart", "desk"})
            ASSERT_NE(desk.StartProgram(appId), 0);
        ASSERT_TRUE(WaitFor([&] { return desk.Focus("race") && desk.Focus("kart"); }, 15000));
        setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
        Start();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitFor([&] { return desk.Focus("desk"); }, 15000));
        // The script runs once a slot links a program.
        Link({{2, "/usr/games/Race"}, {4, "kart"}});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitFor([&] { return Property("ForegroundSource") == "'kwin'"; }, 15000));
        EXPECT_EQ(Property("PerAppSwitching"), "true");
    }
    void TearDown() override {
        DeskSwitch::TearDown();
        unsetenv("XDG_CURRENT_DESKTOP");
    }
};

TEST_F(KwinSwitch, TheSlotFollowsTheFocusAndAFlickSwitchesOnlyForTheLastProgram) {
    CheckTheSlotFollowsTheFocus();
    EXPECT_EQ(Property("ForegroundSource"), "'kwin'");
}

} // namespace
} // namespace orv::linux_test
