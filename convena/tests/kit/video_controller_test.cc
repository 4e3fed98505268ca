// The video controller against the media engine stand-in and the fake meeting server: the camera
// list, camera choice, render mode, views, remote streams, and the camera and focus commands.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "media_controller_test_support.h"
#include "services/ov_convena.h"

namespace ovroom {
namespace {

namespace standin = ovrtc::standin;
using ov_testing::WaitUntil;

using VideoControllerTest = MediaControllerTest;

// The account "acc-2" and the uid 43 name the same member. Tests inject engine events by uid and
// call the controller by account, so both must match the literals used below.
const char kRemoteMember[] =
    R"({"accountId":"acc-2","nickName":"Two","avRoomUid":43,"audio":1,"video":1,)"
    R"("roleType":1,"handsUps":[]})";

// The controller appends to the caller's list and does not clear it: two cameras listed twice give
// 2 + 2 = 4 entries. The engine still records one enumeration, so the second answer comes from
// what the controller kept.
TEST_F(VideoControllerTest, CamerasAreListedOnceWithTheirTypeAndNoFlags) {
  standin::SetDevices(standin::DeviceKind::kCapture, {{"cam-a", "Camera A", 5, true, true},
                                                      {"cam-b", "Camera B", 6, false, false}});
  StartEngine();
  std::list<OVDeviceInfo> devices;
  ASSERT_EQ(0, Video()->enumCaptureDevices(devices));
  ASSERT_EQ(0, Video()->enumCaptureDevices(devices));
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(CallArgs("enumerateCaptureDevices").size(), 1u);
  const OVDeviceInfo& first = devices.front();
  EXPECT_EQ(first.deviceName, "Camera A");
  EXPECT_EQ(first.devicePath, "cam-a");
  EXPECT_EQ(first.type, 5);
  EXPECT_FALSE(first.unavailable);  // cameras carry no flags
  EXPECT_FALSE(first.isDefault);
  // No camera was selected here, yet one is already current: the first of the list set above.
  std::string current;
  ASSERT_EQ(0, Video()->getCurrentCaptureDevice(current));
  EXPECT_EQ(current, "cam-a");
}

TEST_F(VideoControllerTest, SelectingACameraOutsideAMeetingOnlySelectsIt) {
  StartEngine();
  EXPECT_EQ(0, Video()->selectCaptureDevice("ovrtc-camera-0"));
  EXPECT_EQ(CallArgs("setDevice"), std::vector<std::string>{"ovrtc-camera-0"});
  EXPECT_TRUE(CallArgs("enableLocalVideo").empty());
  EXPECT_NE(0, Video()->selectCaptureDevice("no-such-camera"));  // the engine's code
}

// A kit that offers no room service: the camera is still selected, and the answer is -1.
TEST_F(VideoControllerTest, SelectingACameraWithoutARoomServiceSelectsItAndAnswersMinusOne) {
  // The fixture's kit has to go first, so that the kit made below is built with the creators set
  // here.
  destroyOVConvena();
  KitServiceCreators pre_room_only;
  pre_room_only.preRoom = [] { return std::make_shared<OVPreRoomService>(); };
  OVConvena::SetServiceCreators(pre_room_only);
  OVConvenaOptions options;
  options.dataDirectory = data_.Child("no-room");
  options.customHost = server_.BaseUrl();
  // The result is kept and not asserted at once. An assertion that fails returns from the test,
  // which would skip the restore below and leave later tests in this process with a kit that has
  // no room service.
  const bool initialized = createOVConvena()->initialize(options);
  if (initialized) {
    StartEngine();
    // The two checks belong together: -1 does not mean that nothing happened, because the engine
    // was already told to use the camera.
    EXPECT_EQ(-1, Video()->selectCaptureDevice("ovrtc-camera-0"));
    EXPECT_EQ(CallArgs("setDevice"), std::vector<std::string>{"ovrtc-camera-0"});
  }
  destroyOVConvena();
  KitServiceCreators kit_services;  // the kit's own, for the tests that follow
  kit_services.auth = [] { return std::make_shared<AuthService>(); };
  kit_services.preRoom = [] { return std::make_shared<OVPreRoomService>(); };
  // One object serves both roles. The plain pointer is taken before the move, since `service` is
  // empty afterwards, and the shared pointer in `room` keeps the object alive for both.
  kit_services.room = [] {
    RoomServices services;
    auto service = std::make_shared<RovorivService>();
    services.inRoom = service.get();
    services.room = std::move(service);
    return services;
  };
  OVConvena::SetServiceCreators(kit_services);
  ASSERT_TRUE(initialized);
}

// Joining makes engine calls of its own, so the record is cleared before each selection. What is
// left shows whether the selection itself turned the camera on again.
TEST_F(VideoControllerTest, SelectingACameraInAMeetingRestartsTheRunningCamera) {
  JoinMeeting();
  standin::ClearCalls();
  EXPECT_EQ(0, Video()->selectCaptureDevice("ovrtc-camera-0"));
  EXPECT_EQ(CallArgs("enableLocalVideo"), std::vector<std::string>{"1"});
  // While the own member shares its screen the camera is left alone.
  AsMemberInfo(room_->getMyMember())->setScreenSharing(true);
  standin::ClearCalls();
  EXPECT_EQ(0, Video()->selectCaptureDevice("ovrtc-camera-0"));
  EXPECT_TRUE(CallArgs("enableLocalVideo").empty());
}

// The two refusals differ: -3 before this test has joined a meeting, -1 during one. The missing
// "initialize" call and the single live engine show that the refused switch did not rebuild the
// engine under the running meeting.
TEST_F(VideoControllerTest, InternalRenderIsRefusedDuringAMeeting) {
  EXPECT_EQ(-3, Video()->enableInternalRender(true));
  JoinMeeting();
  standin::ClearCalls();
  EXPECT_EQ(-1, Video()->enableInternalRender(true));
  EXPECT_TRUE(CallArgs("initialize").empty());
  EXPECT_EQ(standin::LiveEngines(), 1);
}

TEST_F(VideoControllerTest, ViewsOfTheOwnAndARemoteMember) {
  server_.AddMember(kRemoteMember);
  JoinMeeting();
  ASSERT_TRUE(standin::InjectUserJoined(43, "Two"));
  // The join reaches the room's member list some time after the injection. A view set up before
  // that could find no member for "acc-2".
  ASSERT_TRUE(WaitUntil([&] { return room_->getMemberCount() == 2; }));
  standin::ClearCalls();
  int view = 0;
  EXPECT_EQ(0, Video()->setupVideoCanvas("fake-account", &view, nullptr, 0));
  ASSERT_EQ(CallArgs("setupLocalVideoCanvas").size(), 1u);
  // Comparing the found position with 0 makes this a prefix check: the recorded text must start
  // this way, and whatever follows is left open. The remote check below works the same way, with
  // the account turned into uid 43.
  EXPECT_EQ(CallArgs("setupLocalVideoCanvas")[0].find("callback set"), 0u);
  EXPECT_EQ(0, Video()->setupVideoCanvas("acc-2", &view, nullptr, 0));
  ASSERT_EQ(CallArgs("setupRemoteVideoCanvas").size(), 1u);
  EXPECT_EQ(CallArgs("setupRemoteVideoCanvas")[0].find("43, callback set"), 0u);
  EXPECT_EQ(-3, Video()->setupSubVideoCanvas("nobody", &view, nullptr, 0));
}

TEST_F(VideoControllerTest, RemoteStreamsNameARemoteMember) {
  server_.AddMember(kRemoteMember);
  JoinMeeting();
  ASSERT_TRUE(standin::InjectUserJoined(43, "Two"));
  ASSERT_TRUE(WaitUntil([&] { return room_->getMemberCount() == 2; }));
  // The own account is refused with the same code as an unknown one, as neither names a remote
  // member.
  EXPECT_EQ(-2, Video()->subscribeRemoteVideo("fake-account", 0));
  EXPECT_EQ(-2, Video()->subscribeRemoteVideo("nobody", 0));
  // The stream's start is injected and flushed before the record is cleared, so that the checks
  // below see the calls made for the subscriptions.
  ASSERT_TRUE(standin::InjectUserVideoStart(43, 0));
  ASSERT_TRUE(standin::Flush());
  standin::ClearCalls();
  // Any stream type but 0 asks for the low quality (engine stream type 1).
  EXPECT_EQ(0, Video()->subscribeRemoteVideo("acc-2", 5));
  // The subscription may reach the engine after the method has returned 0, so the test waits for
  // the call before it compares the arguments.
  ASSERT_TRUE(WaitUntil([&] { return !CallArgs("subscribeRemoteVideoStream").empty(); }));
  EXPECT_EQ(CallArgs("subscribeRemoteVideoStream"), std::vector<std::string>{"43, 1, 1"});
  EXPECT_EQ(0, Video()->unsubscribeRemoteVideo("acc-2"));
  EXPECT_EQ(0, Video()->subscribeRemoteSubStreamVideo("acc-2"));
  EXPECT_EQ(0, Video()->unsubscribeRemoteSubStreamVideo("acc-2"));
  EXPECT_EQ(CallArgs("subscribeRemoteVideoSubStream"),
            (std::vector<std::string>{"43, 1", "43, 0"}));
}

// The rows run in order against one meeting in which the own member is the host. The last row
// leaves the focus on "acc-2", which the checks after the loop build on, so it has to stay last.
TEST_F(VideoControllerTest, CameraAndFocusCommandsCarryTheirActions) {
  JoinMeeting();
  EXPECT_TRUE(Video()->canStartMyVideo());
  EXPECT_FALSE(Video()->isMyVideoOff());
  // `sent` is the action number, followed by the target account where the command names one: "10
  // acc-2" is action 10 for that member, "14" goes out without a target.
  const struct {
    std::function<int()> run;
    const char* path;
    const char* sent;
  } cases[] = {
      {[&] { return Video()->muteMyVideo(true, nullptr); }, "rovoriv/control/member", "50"},
      {[&] { return Video()->muteMyVideo(false, nullptr); }, "rovoriv/control/member", "55"},
      {[&] { return Video()->muteMemberVideo("acc-2", nullptr); }, "rovoriv/control/host",
       "10 acc-2"},
      {[&] { return Video()->unmuteMemberVideo("acc-2", nullptr); }, "rovoriv/control/host",
       "15 acc-2"},
      {[&] { return Video()->muteAllVideo(true, nullptr); }, "rovoriv/control/host", "14"},
      {[&] { return Video()->muteAllVideo(false, nullptr); }, "rovoriv/control/host", "43"},
      {[&] { return Video()->unmuteAllVideo(nullptr); }, "rovoriv/control/host", "19"},
      {[&] { return Video()->setFocus("acc-2", true, nullptr); }, "rovoriv/control/host",
       "30 acc-2"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.sent);
    // Rows share a path, so the count from before the call tells this row's command from earlier
    // ones. For the second host row it is 1; the test waits for 2, and only then is the last
    // command the row's own.
    const size_t before = server_.RequestsFor(entry.path).size();
    EXPECT_EQ(0, entry.run());
    ASSERT_TRUE(WaitForCommands(entry.path, before + 1));
    EXPECT_EQ(SentCommands(entry.path).back(), entry.sent);
  }
  // The server's focus command comes back and sets the meeting's focus.
  ASSERT_TRUE(WaitUntil([&] { return Video()->isFocus("acc-2"); }));
  EXPECT_EQ(Video()->getFocusAccountId(), "acc-2");

  // A member who is not the host may still ask for the focus; the camera commands are refused.
  room_->currentRecord()->update([](RovorivFields& fields) { fields.hostAccountId = "acc-2"; });
  // The record now names another host, and these calls are answered with -7 at once, while the
  // focus request below still goes out.
  EXPECT_EQ(-7, Video()->muteMemberVideo("acc-2", nullptr));
  EXPECT_EQ(-7, Video()->unmuteAllVideo(nullptr));
  EXPECT_EQ(0, Video()->setFocus("acc-2", false, nullptr));
  // Six rows of the table went to the host path, so the focus request sent here is the seventh.
  ASSERT_TRUE(WaitForCommands("rovoriv/control/host", 7));
  EXPECT_EQ(SentCommands("rovoriv/control/host").back(), "31 acc-2");
}

// The 0 only says that the request was taken. The engine's camera and the meeting's state change
// later, and each is waited for by itself, as the test relies on no order between them.
TEST_F(VideoControllerTest, OwnCameraFollowsTheServersCommand) {
  JoinMeeting();
  ASSERT_EQ(0, Video()->muteMyVideo(true, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return LastCall("enableLocalVideo") == "0"; }));
  ASSERT_TRUE(WaitUntil([&] { return Video()->isMyVideoOff(); }));
  EXPECT_TRUE(Video()->canStartMyVideo());  // turned off by the member, not the host
}

// The queries have answers of their own when there is no meeting: no focus account, video control
// on, and the own camera not startable.
TEST_F(VideoControllerTest, MeetingQueriesWithoutAMeeting) {
  EXPECT_EQ(Video()->getFocusAccountId(), "");
  // The focus account is empty here too, so a plain comparison would call the empty account
  // focused. The answer must still be false.
  EXPECT_FALSE(Video()->isFocus(""));
  EXPECT_TRUE(Video()->getVideoControlState());
  EXPECT_FALSE(Video()->canStartMyVideo());
  EXPECT_EQ(-3, Video()->setupLocalCanvas(nullptr, nullptr, 0));
  // Canvas and preview need no meeting: once logged in, the calls below succeed although none was
  // joined.
  LogIn();
  standin::ClearCalls();
  int view = 0;
  EXPECT_EQ(0, Video()->setupLocalCanvas(&view, nullptr, 0));
  EXPECT_EQ(CallArgs("setupLocalVideoCanvas").size(), 1u);
  EXPECT_EQ(0, Video()->startVideoPreview());
  EXPECT_EQ(0, Video()->stopVideoPreview());
}

}  // namespace
}  // namespace ovroom
