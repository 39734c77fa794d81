// The profile edits that orvctl and the configuration program share, where
// their rules are not already shown through orvctl's verbs: the one data
// folder, and what a link asks of a profile's five entries.
#include "storage/paths.h"
#include "storage/profile_edit.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::testing {
namespace {

class ProfileEditTest : public StorageTest {};

TEST_F(ProfileEditTest, TheDataFolderIsTheApplicationDataFolderJoinedWithOrvane) {
    struct Case {
        std::u16string appData;
        std::u16string expected;
    };
    const std::u16string longest(kPathCapacity - 9, u'a'); // with "\Orvane\": 259 units
    for (const Case& c : {Case{u"C:\\Users\\tester\\AppData\\Roaming", kDataDir}, Case{u"", u""},
                          Case{longest, longest + u"\\Orvane\\"}, Case{longest + u"a", u""}}) {
        host.shell.appData = c.appData;
        EXPECT_EQ(DataFolder(), c.expected) << c.appData.size();
    }
}

TEST_F(ProfileEditTest, LinkingFindsAProgramWithoutRegardToCase) {
    auto profile = ZeroRecord<PROFILE_DATA>();
    for (int i = 0; i < kLinkExeCount - 1; ++i)
        SetFieldText(profile->LinkExe[i],
                     u"C:\\Games\\Game" + std::u16string(1, u'0' + i) + u".exe");
    struct Step {
        const char16_t* path;
        bool add;
        LinkResult result;
    };
    for (const Step& s : {
             Step{u"c:\\games\\GAME1.EXE", true, LinkResult::Unchanged},
             Step{u"C:\\Games\\New.exe", true, LinkResult::Changed}, // the last free entry
             Step{u"C:\\Games\\More.exe", true, LinkResult::Full},
             Step{u"C:\\GAMES\\game2.exe", false, LinkResult::Changed},
             Step{u"C:\\Games\\Game2.exe", false, LinkResult::NotLinked},
             Step{u"C:\\Games\\More.exe", true, LinkResult::Changed}, // into the freed entry
         }) {
        EXPECT_EQ(LinkProgram(*profile, s.path, s.add), s.result)
            << (s.add ? "link " : "unlink ") << ToUtf8(s.path);
    }
    EXPECT_EQ(std::u16string(FieldText(profile->LinkExe[2])), u"C:\\Games\\More.exe");
    EXPECT_EQ(std::u16string(FieldText(profile->LinkExe[4])), u"C:\\Games\\New.exe");
}

} // namespace
} // namespace orv::testing
