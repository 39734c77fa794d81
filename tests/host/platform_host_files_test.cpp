// The host's file system where Linux would do what Windows never does (the
// contract suite, tests/contract, holds what both must do alike), and what
// the POSIX writes leave beside a file.
#include "backends/host/host_platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace orv {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.files->MakeDirectory(u"C:\\t")); }

    // The names in C:\t.
    std::set<std::string> Names() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(host.files->HostPath(u"C:\\t")))
            names.insert(entry.path().filename().string());
        return names;
    }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(host.files->HostPath(u"C:\\t") + "/" + name, std::ios::binary) << bytes;
    }

    host::HostPlatform host;
};

TEST_F(HostFilesTest, FolderRemovalNeverFollowsALink) {
    ASSERT_TRUE(host.files->MakeDirectory(u"C:\\t\\target"));
    ASSERT_TRUE(host.files->CreateNew(u"C:\\t\\target\\a.ini", "a"));
    fs::create_directory_symlink(host.files->HostPath(u"C:\\t\\target"),
                                 host.files->HostPath(u"C:\\t\\link"));
    EXPECT_FALSE(host.files->RemoveFolder(u"C:\\t\\link"));
    EXPECT_TRUE(host.files->Exists(u"C:\\t\\target\\a.ini"));
}

// Removing a file named by a dotfile manager's link removes what the link
// leads to, where the write went, and the link stays.
TEST_F(HostFilesTest, FileRemovalKeepsALinkAndRemovesItsTarget) {
    ASSERT_TRUE(host.files->CreateNew(u"C:\\t\\target.ini", "t"));
    fs::create_symlink(host.files->HostPath(u"C:\\t\\target.ini"),
                       host.files->HostPath(u"C:\\t\\link.ini"));
    EXPECT_TRUE(host.files->RemoveFile(u"C:\\t\\link.ini"));
    EXPECT_FALSE(host.files->Exists(u"C:\\t\\target.ini"));
    EXPECT_TRUE(fs::is_symlink(host.files->HostPath(u"C:\\t\\link.ini")));
}

// A writer killed half-way leaves its temporary; the next write of that file
// removes it once its process is gone, and never touches one whose writer
// still runs or still holds it, nor any other file.
TEST_F(HostFilesTest, AWriteRemovesTheTemporariesOfKilledWritersOnly) {
    const std::string gone = "a.ini.999999999-7-0000abcd.tmp"; // no such process
    const std::string ours = "a.ini." + std::to_string(getpid()) + "-999999-0000abcd.tmp";
    const std::string running = "a.ini.1-7-0000abcd.tmp"; // the init process
    const std::string held = "a.ini.999999998-7-0000abcd.tmp";
    const std::set<std::string> others = {"a.ini.tmp", "a.ini.prev",
                                          "b.ini.999999999-7-0000abcd.tmp",
                                          "a.ini.999999999-7-abcd.tmp", "a.ini.x-7-0000abcd.tmp"};
    for (const std::string& name : {gone, ours, running, held})
        Put(name, "half");
    for (const std::string& name : others)
        Put(name, "other");
    int holder = open((host.files->HostPath(u"C:\\t") + "/" + held).c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(host.files->ReplaceContent(u"C:\\t\\a.ini", "new"));
    std::set<std::string> expected = others;
    expected.insert({"a.ini", running, held});
    EXPECT_EQ(Names(), expected);
    close(holder);
    ASSERT_TRUE(host.files->ReplaceContent(u"C:\\t\\a.ini", "newer"));
    expected.erase(held);
    EXPECT_EQ(Names(), expected);
}

// What a write leaves is the file alone, whatever its name's length (the
// temporary's name is cut to fit), with the permissions it had.
TEST_F(HostFilesTest, AWriteLeavesOnlyTheFileWithItsPermissions) {
    const std::u16string longName = u"C:\\t\\" + std::u16string(240, u'n') + u".ini";
    const std::u16string wideName = u"C:\\t\\" + std::u16string(80, u'\u041F') + u".ini";
    for (const std::u16string& path : {std::u16string(u"C:\\t\\a.ini"), longName, wideName}) {
        ASSERT_TRUE(host.files->CreateNew(path, "one"));
        chmod(host.files->HostPath(path).c_str(), 0600);
        ASSERT_TRUE(host.files->ReplaceContent(path, "two"));
        std::string replaced;
        ASSERT_EQ(host.files->ReplaceChecked(path, "two", "three", false, replaced),
                  ReplaceOutcome::Done);
        struct stat st;
        ASSERT_EQ(stat(host.files->HostPath(path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        std::string bytes;
        EXPECT_EQ(host.files->ReadAll(path, bytes), ReadResult::Ok);
        EXPECT_EQ(bytes, "three");
    }
    EXPECT_EQ(Names().size(), 3u);
}

// A pipe or a device is no file to read whole: the read fails at once
// rather than waiting for a writer that may never come.
TEST_F(HostFilesTest, AReadOfAPipeFailsAtOnce) {
    ASSERT_EQ(mkfifo(host.files->HostPath(u"C:\\t\\pipe.ini").c_str(), 0600), 0);
    std::string bytes;
    EXPECT_EQ(host.files->ReadAll(u"C:\\t\\pipe.ini", bytes), ReadResult::Failed);
}

} // namespace
} // namespace orv
