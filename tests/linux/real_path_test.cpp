// The real service, without --simulated-keyboard, on keyboards under
// umockdev: listed by udev, opened and driven through hidraw, its nodes
// coming and going by uevent, the keyboard answering through the same
// firmware model as the simulated keyboard.
#include "bus_support.h"
#include "emulated_keyboard.h"
#include "orvctl_support.h"
#include "traffic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::linux_test {
namespace {

class RealPathTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        keyboards = std::make_unique<EmulatedKeyboards>();
    }
    void TearDown() override {
        BusTest::TearDown();
        keyboards.reset();
    }

    // The keyboard taken in: plugged, and its plug rounds over.
    bool WaitTakenIn(int timeoutMs = 40000) {
        return WaitFor(
            [&] { return Property("Plugged") == "true" && Property("Activity") == "'idle'"; },
            timeoutMs);
    }
    // As the configuration program asks for it: slot 2 selected, then uploaded
    // with its lighting; false when it was not seen to begin.
    void BeginUpload() {
        CallOk("Sync", g_variant_new("(ux)", 0u, static_cast<gint64>(2)));
        CallOk("Post",
               g_variant_new("(utx)", 0x650u, static_cast<guint64>(1), static_cast<gint64>(1)));
        ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'uploading'"; }, 10000));
    }
    void Upload() {
        ASSERT_NO_FATAL_FAILURE(BeginUpload());
        ASSERT_TRUE(WaitFor([&] { return Property("Activity") == "'idle'"; }, 120000));
    }
    void StopService() {
        kill(service, SIGTERM);
        ASSERT_EQ(WaitForExit(), 0);
    }
    // The orvctl status text.
    std::string Status() {
        std::vector<std::string> argv{ORV_ORVCTL_PATH, "status"};
        std::vector<std::string> env = Environment();
        auto argp = Pointers(argv);
        auto envp = Pointers(env);
        gchar* out = nullptr;
        g_spawn_sync(nullptr, argp.data(), envp.data(), G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                     nullptr, &out, nullptr, nullptr, nullptr);
        std::string text = out != nullptr ? out : "";
        g_free(out);
        return text;
    }

    std::unique_ptr<EmulatedKeyboards> keyboards;
};

// The plug-in and an upload give the keyboard the very reports, with the
// very pauses, that the simulated keyboard logs for the same upload; only
// the keyboard's vendor node is ever opened.
TEST_F(RealPathTest, PlugInAndUploadAsOnTheSimulatedKeyboard) {
    // The simulated keyboard's traffic for the upload, from the same data folder.
    ASSERT_NO_FATAL_FAILURE(Start({"--simulated-keyboard"}));
    const Traffic simPlug = SimTraffic(simLog, 0);
    std::ifstream counted(simLog);
    int from = 0;
    for (std::string line; std::getline(counted, line);)
        ++from;
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic simUpload = SimTraffic(simLog, from);
    ASSERT_NO_FATAL_FAILURE(StopService());
    ASSERT_GT(simUpload.size(), 20u);

    const int keyboard = keyboards->PlugKeyboard();
    keyboards->PlugMouse();
    const double start = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(Start({}));
    ASSERT_TRUE(WaitTakenIn());
    EXPECT_EQ(Property("FirmwareVersion"), "'10'");
    const std::string vendor = keyboards->VendorNode(keyboard);
    const Traffic realPlug = NodeTraffic(keyboards->EventsOf(vendor), start);
    EXPECT_EQ(Differs(simPlug, realPlug), "");
    const double uploadFrom = keyboards->Now();
    ASSERT_NO_FATAL_FAILURE(Upload());
    const Traffic realUpload = NodeTraffic(keyboards->EventsOf(vendor), uploadFrom);
    EXPECT_EQ(Differs(simUpload, realUpload), "");
    EXPECT_EQ(keyboards->Firmware(keyboard).slot, 2);

    for (const std::string& node : keyboards->AllNodes()) {
        if (node != vendor) {
            EXPECT_TRUE(keyboards->EventsOf(node).empty()) << node << " was used";
        }
    }
}

} // namespace
} // namespace orv::linux_test
