// Three orvctl processes editing one profile at once while another program
// reads it, with and without the service running (which reloads the profile
// after each edit): every edit reports saved and is in the file at the end,
// and the reader only ever meets the whole file. Prints its figures.
#include "bus_support.h"
#include "orvctl_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace orv::linux_test {
namespace {

// Writer w edits keys 0 to kEdits - 1 of colour set w, so kEdits may not exceed the keys a set
// holds (checked below) and kWriters may not exceed the colour sets the profile shows.
constexpr int kWriters = 3;
constexpr int kEdits = 60;

using Outcome = OrvctlResult;

class ConcurrentEdits : public BusTest, public ::testing::WithParamInterface<bool> {
protected:
    // From the writers' threads as well.
    Outcome Orvctl(const std::vector<std::string>& args) {
        // The 60000 ms bound is for each single orvctl run; this is called from several writer
        // threads at once.
        return RunOrvctl(args, Environment(), 60000);
    }

    // What `orvctl profile show 0` says of colour set `set`: key name to RRGGBB, in order.
    std::vector<std::pair<std::string, std::string>> ColorSet(int set) {
        Outcome show = Orvctl({"profile", "show", "0"});
        EXPECT_EQ(show.code, 0) << show.err;
        std::istringstream lines(show.out);
        const std::string start = "color set " + std::to_string(set) + " ";
        std::vector<std::pair<std::string, std::string>> colors;
        for (std::string line; std::getline(lines, line);) {
            // A prefix test: rfind from position 0 matches only at the start, so "color set 1 "
            // never picks up set 10.
            if (line.rfind(start, 0) != 0)
                continue;
            // Each word after the first ':' is "name=RRGGBB", split at its last '='.
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string word; words >> word;) {
                std::size_t eq = word.rfind('=');
                colors.emplace_back(word.substr(0, eq), word.substr(eq + 1));
            }
        }
        return colors;
    }
};

// found is false only when the open fails; an empty file gives found true and no bytes.
std::string ReadWhole(const std::string& path, bool& found) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    found = fd >= 0;
    if (fd < 0)
        return bytes;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

TEST_P(ConcurrentEdits, ThreeWritersLoseNoEditAndAReaderSeesOnlyWholeFiles) {
    const bool withService = GetParam();
    const std::string file = dataFolder + "/Profiles/Profile 0.ini";
    if (withService) {
        Start();
    } else {
        std::filesystem::create_directories(dataFolder + "/Profiles");
        Outcome first = Orvctl({"profile", "set-lighting", "0", "--level", "3"});
        ASSERT_EQ(first.code, 0) << first.err;
    }
    std::vector<std::pair<std::string, std::string>> keys = ColorSet(0);
    ASSERT_GE(keys.size(), static_cast<std::size_t>(kEdits));
    bool found = false;
    // Every edit replaces six hex digits with six, so a whole file keeps this size; any read of
    // another size caught the file midway.
    const std::size_t wholeSize = ReadWhole(file, found).size();
    ASSERT_GT(wholeSize, 2u);

    // Writer w gives key i of colour set w a colour of its own.
    auto color = [](int w, int i) {
        char text[8];
        // Both bytes stay two digits (0x10 * (w + 1) is at most 0x30, i at most 59), e.g. w = 1, i
        // = 10 gives "200A5A".
        std::snprintf(text, sizeof text, "%02X%02X5A", 0x10 * (w + 1), i);
        return std::string(text);
    };
    std::atomic<bool> done{false};
    // Only the reader thread touches these, and they are read only after it is joined.
    int reads = 0, empty = 0, missing = 0, shorter = 0;
    std::map<std::size_t, int> sizes; // sizes of the reads that were not whole
    std::thread reader([&] {
        while (!done) {
            bool there = false;
            std::string bytes = ReadWhole(file, there);
            ++reads;
            if (!there)
                ++missing;
            else if (bytes.empty())
                ++empty;
            else if (bytes.size() != wholeSize || bytes.compare(0, 2, "\xFF\xFE") != 0)
                ++shorter, ++sizes[bytes.size()];
        }
    });
    std::atomic<int> failed{0};
    std::vector<std::string> failures;
    std::mutex failuresMutex;
    // Times only the writers; the reader's start and the setup reads are outside it.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEdits; ++i) {
                Outcome edit = Orvctl({"profile", "set-key-color", "0", keys[i].first, color(w, i),
                                       "--set", std::to_string(w)});
                if (edit.code != 0) {
                    // failed is atomic and counted without the lock; only the failure texts need
                    // the mutex.
                    ++failed;
                    std::lock_guard<std::mutex> guard(failuresMutex);
                    failures.push_back(std::to_string(edit.code) + ": " + edit.err);
                }
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Set only after every writer is joined, so the reader runs across the whole edit period.
    done = true;
    reader.join();

    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
        std::vector<std::pair<std::string, std::string>> set = ColorSet(w);
        ASSERT_GE(set.size(), static_cast<std::size_t>(kEdits));
        for (int i = 0; i < kEdits; ++i)
            lost += set[i].second == color(w, i) ? 0 : 1;
    }
    std::printf("concurrent edits (%s): %d edits by %d orvctl processes in %.1f s, %d failed, "
                "%d lost; %d reads: %d empty, %d missing, %d short\n",
                withService ? "service running" : "no service", kWriters * kEdits, kWriters,
                seconds, failed.load(), lost, reads, empty, missing, shorter);
    // The message is built only when the check fails, so front() is reached only with at least one
    // failure recorded.
    EXPECT_EQ(failed, 0) << failures.front();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(missing, 0);
    // Names the smallest of the sizes seen, as sizes is ordered.
    EXPECT_EQ(shorter, 0) << (sizes.empty() ? 0 : sizes.begin()->first) << " bytes";
    EXPECT_GT(reads, 0);

    // Nothing of the writes is left beside the profile.
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "/Profiles"))
        EXPECT_EQ(entry.path().extension(), ".ini") << entry.path();
}

// Runs the test once without the service and once with it, named by the parameter.
INSTANTIATE_TEST_SUITE_P(, ConcurrentEdits, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "ServiceRunning" : "NoService";
});

} // namespace
} // namespace orv::linux_test
