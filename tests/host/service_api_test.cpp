// The service's typed interface seen from the host: the shared sequence of
// client requests through the suite's window messages and as typed calls,
// the state it publishes on the way, and the stop that keyboard work in
// progress and later requests obey.
#include "app/service_api.h"
#include "common/service_api_cases.h"
#include "service_test_support.h"

#include <algorithm>

namespace orv {
namespace {

using api_cases::Request;
using testing_service::ServiceTest;

// Every state the service published, and every profile it said it wrote.
struct Recorder final : IServiceObserver {
    void StateChanged(const ServiceState& state) override { states.push_back(state); }
    void ProfileChanged(int slot) override { profiles.push_back(slot); }
    std::vector<ServiceState> states;
    std::vector<int> profiles;
};

class ServiceApiTest : public ServiceTest {
protected:
    // As a suite program asks: a window message.
    void Drive(const api_cases::Case& c) {
        switch (c.request) {
        case Request::SelectSlot:
            Sync(kSyncSelectSlot, c.slot);
            break;
        case Request::SwitchTemporarily:
            Sync(kSyncTemporarySwitch, c.slot + 1);
            break;
        case Request::SwitchBack:
            Sync(kSyncTemporarySwitch, -1);
            break;
        case Request::Upload:
            Post(WM_HID_UPLOAD, 0, 0);
            break;
        case Request::UploadLighting:
            Post(WM_HID_UPLOAD, 1, 0);
            break;
        case Request::UploadSlot:
            Post(WM_HID_UPLOAD_SLOT, static_cast<WParam>(c.slot), 0);
            break;
        case Request::Reload:
            Post(WM_HID_RELOAD, 0, 0);
            break;
        }
    }

    // As the Linux bus asks: a call of the typed interface, on the
    // service's thread, with no message around it.
    void Call(const api_cases::Case& c) {
        IServiceApi& service = *wnd;
        switch (c.request) {
        case Request::SelectSlot:
            service.SelectSlot(c.slot);
            break;
        case Request::SwitchTemporarily:
            service.SwitchTemporarily(c.slot);
            break;
        case Request::SwitchBack:
            service.SwitchBack();
            break;
        case Request::Upload:
            service.Upload(false);
            break;
        case Request::UploadLighting:
            service.Upload(true);
            break;
        case Request::UploadSlot:
            service.UploadSlot(c.slot);
            break;
        case Request::Reload:
            service.Reload();
            break;
        }
    }
};

// The same cases whichever way they come in; a typed call publishes the
// state it leaves by itself, as no message handler does it after the call.
class EachWayIn : public ServiceApiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EachWayIn, EachRequestLeavesItsStateAndTraffic) {
    const bool typed = GetParam();
    Start();
    for (const api_cases::Case& c : api_cases::kCases) {
        Forget();
        if (typed)
            Call(c);
        else
            Drive(c);
        const ServiceState state = app.StateBoard().Snapshot();
        EXPECT_EQ(state.slot, c.slotAfter) << c.name;
        EXPECT_EQ(state.activity, Activity::Idle) << c.name;
        EXPECT_EQ(state.uploadProgress, 0) << c.name;
        EXPECT_EQ(state.currentProfile, state.profileNames[state.slot]) << c.name;
        EXPECT_TRUE(state.plugged) << c.name;
        const std::vector<std::string> writes = Writes();
        EXPECT_EQ(static_cast<int>(writes.size()), c.writes) << c.name;
        EXPECT_EQ(api_cases::Fingerprint(writes), c.traffic)
            << c.name << ": " << std::hex << api_cases::Fingerprint(writes);
    }
}

INSTANTIATE_TEST_SUITE_P(MessageOrTypedCall, EachWayIn, ::testing::Bool());

// What a client follows: an upload is seen as it runs, its progress rising,
// and then idle again; a plug-in likewise; the profile files the service
// writes or reads again are told of.
TEST_F(ServiceApiTest, TheStateIsPublishedAsTheWorkRuns) {
    Recorder recorder;
    app.StateBoard().AddObserver(&recorder);
    Start();
    ASSERT_FALSE(recorder.states.empty());
    EXPECT_TRUE(
        std::any_of(recorder.states.begin(), recorder.states.end(),
                    [](const ServiceState& s) { return s.activity == Activity::Plugging; }));
    EXPECT_TRUE(recorder.states.back().plugged);
    EXPECT_NE(recorder.states.back().firmwareVersion, u"");
    EXPECT_EQ(recorder.states.back().activity, Activity::Idle);

    Sync(kSyncSelectSlot, 2);
    recorder.states.clear();
    recorder.profiles.clear();
    Post(WM_HID_UPLOAD, 1, 0);
    std::vector<int> progress;
    for (const ServiceState& s : recorder.states) {
        if (s.activity == Activity::Uploading)
            progress.push_back(s.uploadProgress);
    }
    ASSERT_GE(progress.size(), 3u);
    EXPECT_NE(std::find(progress.begin(), progress.end(), 20), progress.end());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(recorder.states.back().activity, Activity::Idle);
    EXPECT_EQ(recorder.states.back().uploadProgress, 0);
    EXPECT_EQ(recorder.profiles, std::vector<int>{2}); // the upload reads the profiles again

    recorder.profiles.clear();
    Post(WM_HID_KEY_EVENT, 7, 0x00010000 + 0xDF); // the keyboard's own effect change
    EXPECT_EQ(recorder.profiles, std::vector<int>{2});
    app.StateBoard().RemoveObserver(&recorder);
}

// A stop in the middle of an upload: not one report reaches the keyboard
// after it, no further pause is waited, and the service ends as on WM_CLOSE.
// A session end takes the same path.
class StopTest : public ServiceApiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopTest, MidUploadNothingMoreReachesTheKeyboardAndTheServiceEnds) {
    const bool sessionEnd = GetParam();
    Start();
    Sync(kSyncSelectSlot, 1);
    Forget();
    const WndHandle main = Main();
    int writes = 0;
    std::size_t pausesAtStop = 0;
    sim.onEvent = [&](const sim::SimEvent& e) {
        if (e.kind != sim::SimEventKind::Write || ++writes != 10)
            return;
        if (sessionEnd)
            host.windows.SendMsg(main, WM_ENDSESSION, 1, 0);
        else
            RequestServiceStop(app.StateBoard());
        pausesAtStop = host.clock.pauses.size();
    };
    // A slot change queued behind the upload is dropped with the rest.
    host.windows.PostMsg(main, WM_HID_UPLOAD, 1, 0);
    Sync(kSyncSelectSlot, 3);
    sim.onEvent = nullptr;

    EXPECT_EQ(app.StateBoard().Snapshot().slot, 1);
    EXPECT_NE(FileText(SettingsFilePath()).find("Profile=1"), std::string::npos);
    EXPECT_EQ(writes, 10);
    EXPECT_EQ(Writes().size(), 10u);
    EXPECT_EQ(host.clock.pauses.size(), pausesAtStop);
    EXPECT_FALSE(host.windows.IsWnd(main));
    EXPECT_EQ(app.StateBoard().Snapshot().activity, Activity::Idle);
}

INSTANTIATE_TEST_SUITE_P(StopOrSessionEnd, StopTest, ::testing::Bool());

// A typed call that comes in once the service is stopping is dropped, as a
// queued message is: nothing reaches the keyboard or the settings.
TEST_F(ServiceApiTest, OnceStoppingATypedCallDoesNothing) {
    Start();
    Sync(kSyncSelectSlot, 1);
    Forget();
    RequestServiceStop(app.StateBoard());
    IServiceApi& service = *wnd;
    service.SelectSlot(3);
    service.SwitchTemporarily(4);
    EXPECT_FALSE(service.SwitchBack());
    service.Upload(true);
    service.UploadSlot(2);
    service.Reload();
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(app.StateBoard().Snapshot().slot, 1);
    EXPECT_NE(FileText(SettingsFilePath()).find("Profile=1"), std::string::npos);
}

} // namespace
} // namespace orv
