// The configuration program edits the current profile with the platform's
// INI functions while the keyboard keeps changing its effect: the service
// writes only the effect, into the file as it is then, so none of the
// program's edits is undone.
#include "e2e_hardening_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace orv::e2e {
namespace {

constexpr int kEdits = 40;   // key colours the program changes, one at a time
constexpr int kEvents = 400; // effect changes of the keyboard
constexpr int kKeyCount = 111;

// A colour set as the profile file holds it.
struct LightData {
    wchar_t name[50];
    std::uint32_t keyColor[kKeyCount];
};
static_assert(sizeof(LightData) == 544);

class KeyboardEdits : public FreshDataTest {
protected:
    void TearDown() override { service.Kill(); }

    ServiceRun service;
};

std::wstring SetKey(int set) {
    return L"LIGHT_DATA_" + std::to_wstring(set);
}

TEST_F(KeyboardEdits, NoEditOfTheConfigurationProgramIsUndone) {
    SimInstall install("unplug");
    ASSERT_TRUE(service.Start(install));
    const std::wstring profile = SlotProfilePath(0);

    // Edit i gives key i of colour set i % 5 a colour of its own: read the
    // set, change the key, write the set, as the program saves a key. A
    // write that meets the instant the service puts a new file in place is
    // refused (a sharing violation) and made again.
    std::atomic<int> refused{0}, failed{0};
    std::thread program([&] {
        for (int i = 0; i < kEdits; ++i) {
            LightData set{};
            const std::wstring key = SetKey(i % 5);
            if (!GetPrivateProfileStructW(L"GROUP", key.c_str(), &set, sizeof set,
                                          profile.c_str())) {
                ++failed;
                continue;
            }
            set.keyColor[i] = 0x010000u + static_cast<std::uint32_t>(i);
            bool done = false;
            for (int attempt = 0; attempt < 50 && !done; ++attempt) {
                done = WritePrivateProfileStructW(L"GROUP", key.c_str(), &set, sizeof set,
                                                  profile.c_str()) != 0;
                if (!done) {
                    ++refused;
                    Sleep(1);
                }
            }
            failed += done ? 0 : 1;
            Sleep(5 + i % 7);
        }
    });
    int effect = 0;
    for (int event = 0; event < kEvents; ++event) {
        effect = 1 + event % 9;
        service.Post(WM_HID_KEY_EVENT, effect, kEffectEvent);
        Sleep(event % 3);
    }
    program.join();
    ASSERT_EQ(failed, 0);
    // An effect that no event above sets, last: once the file holds it, the
    // service has got through every event.
    effect = 0;
    service.Post(WM_HID_KEY_EVENT, effect, kEffectEvent);

    // Then each of the program's colours is there.
    char wanted[3];
    std::snprintf(wanted, sizeof wanted, "%02X", effect);
    auto light = [&] {
        auto values = EngineValues(profile, {"GROUP/LIGHT_INFO"});
        return values && values->count("GROUP/LIGHT_INFO") ? values->at("GROUP/LIGHT_INFO")
                                                           : std::string();
    };
    DWORD start = GetTickCount();
    while (light().substr(0, 2) != wanted && GetTickCount() - start < 30000)
        Sleep(20);
    EXPECT_EQ(light().substr(0, 2), wanted);
    ForgetCachedIni(profile);
    int lost = 0;
    for (int i = 0; i < kEdits; ++i) {
        LightData set{};
        ASSERT_TRUE(GetPrivateProfileStructW(L"GROUP", SetKey(i % 5).c_str(), &set, sizeof set,
                                             profile.c_str()));
        const bool kept = set.keyColor[i] == 0x010000u + static_cast<std::uint32_t>(i);
        EXPECT_TRUE(kept) << "edit " << i;
        lost += kept ? 0 : 1;
    }
    std::printf("%d colour edits beside %d effect changes: %d lost, %d writes refused once and "
                "made again\n",
                kEdits, kEvents, lost, refused.load());
}

} // namespace
} // namespace orv::e2e
