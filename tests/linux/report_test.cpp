// orvctl report on an emulated system: the keyboard's hidraw nodes come from
// a umockdev description (umockdev-run), the data folder holds a value with
// a wrong checksum, one cut short and symbolic links. The report lists the
// nodes with their collections, access and the rule's tagging, names every
// fault and link, and never shows what the files hold.
#include "common/json_reader.h"
#include "hid_descriptor_fixtures.h"
#include "orvctl_support.h"
#include "storage/profile_data.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orv::linux_test {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::JsonReader;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// The keyboard's USB device with three interfaces, and another maker's
// mouse: the boot keyboard's node, untouched by the rule; the vendor node,
// tagged; a node mixing key reports with a vendor collection, left closed
// by the rule and (as umockdev gives a device no node without an N: line)
// not there to open.
std::string Description() {
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    struct Node {
        int n;
        const linux_::fixtures::Bytes& descriptor;
        const char* vendorOnly; // what the rule's helper said; null when it never ran
        bool tagged, node;
        const char* ids;
    };
    const Node nodes[] = {
        {0, linux_::fixtures::kBootKeyboard, nullptr, false, true, "258A:0090"},
        {1, linux_::fixtures::kVendorWithIds, "1", true, true, "258A:0090"},
        {2, linux_::fixtures::kKeyboardAndVendor, "0", false, false, "258A:0090"},
        {3, linux_::fixtures::kMouseAndConsumer, nullptr, false, true, "046D:C077"},
    };
    std::string out = "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n\n";
    for (const Node& node : nodes) {
        const std::string index = std::to_string(node.n);
        const std::string iface = usb + "/1-1:1." + index;
        const std::string hid = iface + "/0003:" + node.ids + ".000" + index;
        const std::string vendor = std::string(node.ids).substr(0, 4);
        const std::string product = std::string(node.ids).substr(5);
        out += "P: " + iface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n";
        out += "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" + vendor + ":0000" +
               product + "\nH: report_descriptor=" + Hex(node.descriptor) + "\n\n";
        out += "P: " + hid + "/hidraw/hidraw" + index + "\n";
        if (node.node)
            out += "N: hidraw" + index + "\n";
        out += "E: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw" + index + "\n";
        if (node.vendorOnly != nullptr)
            out += std::string("E: ORVANE_VENDOR_ONLY=") + node.vendorOnly + "\n";
        if (node.tagged)
            out += "E: TAGS=:uaccess:\n";
        out += "A: dev=241:" + index + "\n\n";
    }
    return out;
}

// A structure value of `size` zero bytes, its sum right.
std::string Zeros(std::size_t size) {
    return std::string(size * 2 + 2, '0');
}

// A profile file in UTF-8 with every structure value whole, but for the
// line of `key`, which is `line`.
std::string Profile(const std::string& key = {}, const std::string& line = {}) {
    std::vector<std::pair<std::string, std::size_t>> values{{"LIGHT_INFO", sizeof(LIGHT_INFO)}};
    for (int i = 0; i < kColorSetCount; ++i)
        values.emplace_back("LIGHT_DATA_" + std::to_string(i), sizeof(LIGHT_DATA));
    for (int part = 0; part < 12; ++part)
        values.emplace_back("BUTTON_INFO_PART" + std::to_string(part + 1),
                            (part < 11 ? 10 : 1) * sizeof(BUTTON_INFO));
    std::string out = "\xEF\xBB\xBF[GROUP]\r\nLinkExe0=secret-game.exe\r\n";
    for (const auto& [name, size] : values)
        out += (name == key ? line : name + "=" + Zeros(size)) + "\r\n";
    return out;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-report-XXXXXX";
        ASSERT_NE(g_mkdtemp(pattern), nullptr);
        root = pattern;
        const std::string data = root + "/config/orvane";
        fs::create_directories(data + "/Profiles");
        fs::create_directories(root + "/elsewhere");
        std::ofstream(data + "/config.ini") << "[Setting]\r\nProfile=0\r\nFWVersion=10\r\n";
        const std::string profiles = data + "/Profiles/Profile ";
        std::ofstream(profiles + "0.ini") << Profile();
        std::string sumWrong = "BUTTON_INFO_PART3=" + Zeros(10 * sizeof(BUTTON_INFO));
        sumWrong.back() = '1';
        std::ofstream(profiles + "1.ini") << Profile("BUTTON_INFO_PART3", sumWrong);
        std::ofstream(profiles + "2.ini") << Profile("LIGHT_DATA_0", "LIGHT_DATA_0=0000");
        std::ofstream(root + "/elsewhere/three.ini") << Profile();
        fs::create_symlink(root + "/elsewhere/three.ini", profiles + "3.ini");
        fs::create_symlink(root + "/elsewhere/gone.ini", profiles + "4.ini");
        std::ofstream(root + "/keyboard.umockdev") << Description();
        // The user's service manager and journal, as their tools print them;
        // the journal holds the lines the service writes with ORV_DEBUG set,
        // an input report among them.
        fs::create_directories(root + "/bin");
        Script("systemctl", "printf 'LoadState=loaded\\nActiveState=active\\nSubState=running\\n"
                            "UnitFileState=enabled\\n'");
        Script("journalctl",
               "cat <<'EOF'\n"
               "2026-12-13T20:00:00+0000 desk systemd[900]: Started orvane-hid.service - Orvane "
               "keyboard service.\n"
               "2026-12-13T20:00:01+0000 desk orvane-hid[42]: orvane-hid: keyboard found but not "
               "accessible: /dev/hidraw2: permission denied\n"
               "2026-12-13T20:00:02+0000 desk orvane-hid[42]: ID:0x101,pBuffer=0x55d0a1\n"
               "2026-12-13T20:00:02+0000 desk orvane-hid[42]: 0d 03 04 00 00 00 00 00\n"
               "EOF");
    }
    void Script(const std::string& name, const std::string& body) {
        const std::string path = root + "/bin/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root); }

    // orvctl report under umockdev-run with the description; its output.
    std::string Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"report"};
        argv.insert(argv.end(), args.begin(), args.end());
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "XDG_CONFIG_HOME", (root + "/config").c_str(), TRUE);
        env = g_environ_setenv(env, "HOME", root.c_str(), TRUE);
        const char* path = g_environ_getenv(env, "PATH");
        env = g_environ_setenv(env, "PATH",
                               (root + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), TRUE);
        const std::vector<std::string> environment(env, env + g_strv_length(env));
        g_strfreev(env);
        const OrvctlResult report = RunOrvctl(
            argv, environment, 60000, {ORV_UMOCKDEV_RUN, "-d", root + "/keyboard.umockdev", "--"});
        EXPECT_EQ(report.code, 0) << report.out;
        return report.out;
    }

    std::string root;
};

const Json* NodeNamed(const Json& report, const std::string& node) {
    for (const Json& n : report["nodes"].items) {
        if (n["node"].text == node)
            return &n;
    }
    return nullptr;
}

TEST_F(Report, JsonListsTheNodesAndNamesEveryFaultOfTheDataFolder) {
    const std::string text = Run({"--json"});
    Json report;
    ASSERT_TRUE(JsonReader::Parse(text, report)) << text;

    EXPECT_FALSE(report["service"]["running"].boolean);
    EXPECT_EQ(report["versions"]["orvctl"].text, ORV_VERSION);
    EXPECT_EQ(report["versions"]["firmware"].text, "10"); // as config.ini keeps it

    // Only the keyboard's ids: the mouse's node is not listed.
    EXPECT_EQ(report["nodes"].items.size(), 3u) << text;
    struct NodeCase {
        const char* node;
        std::vector<std::pair<int, int>> collections; // usage page, usage
        bool mayOpen;
        const char* rule;
    };
    const NodeCase nodes[] = {
        {"/dev/hidraw0", {{1, 6}}, true, "not applied"},
        {"/dev/hidraw1",
         {{0xFF00, 1}, {0xFF00, 2}, {0xFF00, 3}, {0xFF00, 4}, {0xFF00, 5}},
         true,
         "tagged"},
        {"/dev/hidraw2", {{1, 6}, {1, 0x80}, {0xFF00, 2}}, false, "closed"},
    };
    for (const NodeCase& c : nodes) {
        SCOPED_TRACE(c.node);
        const Json* node = NodeNamed(report, c.node);
        ASSERT_NE(node, nullptr);
        std::vector<std::pair<int, int>> collections;
        for (const Json& col : (*node)["collections"].items)
            collections.emplace_back(int(col["usagePage"].number), int(col["usage"].number));
        EXPECT_EQ(collections, c.collections);
        EXPECT_EQ((*node)["mayOpen"].boolean, c.mayOpen);
        EXPECT_EQ((*node)["openProblem"].text.empty(), c.mayOpen);
        EXPECT_EQ((*node)["rule"].text, c.rule);
    }

    const std::vector<Json>& files = report["dataFolder"]["files"].items;
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files[0]["name"].text, "config.ini");
    EXPECT_TRUE(files[0]["readable"].boolean);
    EXPECT_EQ(files[0]["problem"].text, "");
    struct FileCase {
        const char* name;
        bool present;
        const char* link;  // the end of the link's target; "" for none
        std::string fault; // "KEY state"; "" for none
        const char* problem;
    };
    const FileCase cases[] = {
        {"Profiles/Profile 0.ini", true, "", "", ""},
        {"Profiles/Profile 1.ini", true, "", "BUTTON_INFO_PART3 checksum wrong", ""},
        {"Profiles/Profile 2.ini", true, "", "LIGHT_DATA_0 cut short", ""},
        {"Profiles/Profile 3.ini", true, "/elsewhere/three.ini", "", ""},
        {"Profiles/Profile 4.ini", false, "/elsewhere/gone.ini", "", "the link points to nothing"},
        {"Profiles/Profile 5.ini", false, "", "", "missing"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const FileCase& c = cases[i];
        const Json& file = files[i + 1];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file["name"].text, c.name);
        EXPECT_EQ(int(file["slot"].number), int(i));
        EXPECT_EQ(file["present"].boolean, c.present);
        EXPECT_EQ(file["readable"].boolean, c.present);
        const std::string& link = file["link"].text;
        EXPECT_TRUE(link.size() >= std::strlen(c.link) &&
                    link.compare(link.size() - std::strlen(c.link), std::string::npos, c.link) == 0)
            << link;
        std::string faults;
        for (const Json& fault : file["faults"].items)
            faults += (faults.empty() ? "" : ", ") + fault["key"].text + " " + fault["state"].text;
        EXPECT_EQ(faults, c.fault);
        EXPECT_EQ(file["problem"].text, c.problem);
        if (c.present) {
            EXPECT_EQ(file["values"].number, 18.0); // LIGHT_INFO, 5 colour sets, 12 key parts
        }
    }
}

// The text an owner pastes: every fault in words, the unit's state and the
// service's own lines of the journal, and nothing of what the files hold (a
// linked program's name, the values' digits) nor the debug lines that carry
// the keyboard's reports.
TEST_F(Report, TextNamesTheFaultsAndHoldsNoFileContents) {
    const std::string text = Run({});
    for (const char* expected :
         {"/dev/hidraw1  ff00:0001 ff00:0002 ff00:0003 ff00:0004 ff00:0005",
          "this user may open it; rule: tagged", "rule: not applied", "rule: closed",
          "Profiles/Profile 1.ini: present, readable; BUTTON_INFO_PART3 checksum wrong",
          "Profiles/Profile 2.ini: present, readable; LIGHT_DATA_0 cut short",
          "Profiles/Profile 0.ini: present, readable, 18 values whole, checksums right",
          "Profiles/Profile 4.ini: symbolic link to", "the link points to nothing",
          "orvane-hid.service: active (running), enabled", "journal      last 2 lines",
          "systemd[900]: Started orvane-hid.service", "orvane-hid: keyboard found but not"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("hidraw3"), std::string::npos) << "another maker's node listed";
    for (const std::string& output : {text, Run({"--json"})}) {
        EXPECT_EQ(output.find("secret-game"), std::string::npos);
        EXPECT_EQ(output.find("00000000"), std::string::npos);
        EXPECT_EQ(output.find("pBuffer"), std::string::npos);
        EXPECT_EQ(output.find("0d 03 04"), std::string::npos);
    }
}

} // namespace
} // namespace orv::linux_test
