// The udev rule's helper, run as udev runs it on descriptor files: what it
// prints for the keyboard's vendor interface, a keyboard, a mixed interface,
// and how it refuses what is no descriptor.
#include "hid_descriptor_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv::linux_ {
namespace {

using fixtures::Bytes;

struct HelperRun {
    int code = -1;
    std::string out;
};

// The helper on `path`, its standard output captured (its errors go to the test's own).
HelperRun RunHelper(const std::string& path) {
    HelperRun run;
    const std::string command = std::string(ORV_HIDRAW_ACCESS_PATH) + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 256> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        run.out += buffer.data();
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The keyboard's vendor interface padded to `size` bytes with long items,
// which carry nothing.
Bytes Padded(std::size_t size) {
    Bytes bytes = fixtures::kVendorWithIds;
    while (bytes.size() < size) {
        const std::size_t left = size - bytes.size();
        const std::size_t data = left <= 258 ? left - 3 : std::min<std::size_t>(255, left - 6);
        bytes.insert(bytes.end(), {0xFE, static_cast<std::uint8_t>(data), 0x00});
        bytes.insert(bytes.end(), data, 0x00);
    }
    return bytes;
}

class HidrawAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-hidraw-access-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string Write(const char* name, const Bytes& bytes) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string folder;
};

TEST_F(HidrawAccessTest, OpensOnlyNodesOfVendorCollectionsAlone) {
    struct Case {
        const char* name;
        const Bytes& bytes;
        const char* out;
    };
    const Case cases[] = {
        {"vendor", fixtures::kVendorWithIds, "ORVANE_VENDOR_ONLY=1\nORVANE_HAS_VENDOR=1\n"},
        {"keyboard", fixtures::kBootKeyboard, "ORVANE_VENDOR_ONLY=0\nORVANE_HAS_VENDOR=0\n"},
        {"mouse", fixtures::kMouseAndConsumer, "ORVANE_VENDOR_ONLY=0\nORVANE_HAS_VENDOR=0\n"},
        {"mixed", fixtures::kKeyboardAndVendor, "ORVANE_VENDOR_ONLY=0\nORVANE_HAS_VENDOR=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HelperRun run = RunHelper(Write(c.name, c.bytes));
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

// Whatever it cannot decide leaves the node closed: nothing for udev to
// import, and a failure udev logs.
TEST_F(HidrawAccessTest, RefusesWhatIsNoDescriptor) {
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
    const std::string cases[] = {
        Write("cut", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}),
        Write("large", Padded(4097)),
        folder + "/missing",
        folder, // a folder
        folder + "/fifo",
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        const HelperRun run = RunHelper(path);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
    }
    // A descriptor of exactly the kernel's largest size is still read whole.
    const Bytes largest = Padded(4096);
    ASSERT_EQ(largest.size(), 4096u);
    EXPECT_EQ(RunHelper(Write("largest", largest)).out,
              "ORVANE_VENDOR_ONLY=1\nORVANE_HAS_VENDOR=1\n");
}

} // namespace
} // namespace orv::linux_
