// The audio controller against the media engine stand-in and the fake meeting server: device
// lists and their cache, the pass-through device operations, device events, and the own and
// host microphone commands with the local media following the server's answer.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "extension/thread/service_threads.h"
#include "media_controller_test_support.h"

namespace ovroom {
namespace {

namespace standin = ovrtc::standin;
using ov_testing::WaitUntil;

// Keeps the order of the list, so a comparison with the result also checks the order in which
// devices were listed.
std::vector<std::string> Paths(const std::list<OVDeviceInfo>& devices) {
  std::vector<std::string> paths;
  for (const OVDeviceInfo& device : devices) paths.push_back(device.devicePath);
  return paths;
}

// Writes each callback as one line of text, so a single comparison of the collected lines checks
// the kind of event, the device id, the flag and the order together. The flag is written as 1 or 0
// after the id.
class DeviceReports : public IOVRoomDeviceListener {
 public:
  void onPlayoutDeviceStateChanged(const std::string& id, bool state) override {
    reports.Add("playout " + id + (state ? " 1" : " 0"));
  }
  void onRecordDeviceStateChanged(const std::string& id, bool state) override {
    reports.Add("record " + id + (state ? " 1" : " 0"));
  }
  void onDefaultPlayoutDeviceChanged(const std::string& id) override {
    reports.Add("default playout " + id);
  }
  void onDefaultRecordDeviceChanged(const std::string& id) override {
    reports.Add("default record " + id);
  }
  void onVideoDeviceStateChanged(const std::string& id, bool state) override {
    reports.Add("camera " + id + (state ? " 1" : " 0"));
  }
  void onLocalAudioVolume(int volume) override { reports.Add("volume " + std::to_string(volume)); }
  Reports reports;
};

using AudioControllerTest = MediaControllerTest;

TEST_F(AudioControllerTest, DeviceListsAreCachedUntilTheEngineGoesAndAppendToTheCallersList) {
  standin::SetDevices(standin::DeviceKind::kPlayout, {{"spk-a", "Speaker A", 1, false, false},
                                                      {"spk-b", "Speaker B", 2, true, true}});
  StartEngine();
  std::list<OVDeviceInfo> devices(1);  // one item the caller had already
  ASSERT_EQ(0, Audio()->enumPlayoutDevices(devices));
  // The caller's one item plus the two listed devices; a call that cleared the list first would
  // give 2.
  ASSERT_EQ(devices.size(), 3u);
  const OVDeviceInfo& second = devices.back();
  EXPECT_EQ(second.deviceName, "Speaker B");
  EXPECT_EQ(second.devicePath, "spk-b");
  EXPECT_TRUE(second.unavailable);
  EXPECT_TRUE(second.isDefault);
  EXPECT_EQ(second.type, 2);

  std::list<OVDeviceInfo> again;
  ASSERT_EQ(0, Audio()->enumPlayoutDevices(again));
  EXPECT_EQ(Paths(again), (std::vector<std::string>{"spk-a", "spk-b"}));
  EXPECT_EQ(CallArgs("enumeratePlayoutDevices").size(), 1u);  // the second came from the cache

  // A new engine lists the devices again.
  RtcManager::GetInstance()->uninit();
  // Changed while no engine runs. If the old cache outlived the engine, the list below would still
  // hold spk-a and spk-b.
  standin::SetDevices(standin::DeviceKind::kPlayout, {{"spk-c", "Speaker C", 1, false, true}});
  StartEngine();
  std::list<OVDeviceInfo> fresh;
  ASSERT_EQ(0, Audio()->enumPlayoutDevices(fresh));
  EXPECT_EQ(Paths(fresh), (std::vector<std::string>{"spk-c"}));
}

TEST_F(AudioControllerTest, DefaultDevicesComeFromTheCacheAndPlayoutNamesTheAutomaticDevice) {
  StartEngine();
  OVDeviceInfo untouched;
  untouched.deviceName = "mine";
  // The call succeeds and yet writes nothing, so a 0 does not prove that a device was found.
  ASSERT_EQ(0, Audio()->getDefaultPlayoutDevice(untouched));  // nothing listed yet
  EXPECT_EQ(untouched.deviceName, "mine");

  std::list<OVDeviceInfo> devices;
  // These two calls are made to fill the playout and record caches that the default queries below
  // read; the shared list itself is not looked at.
  ASSERT_EQ(0, Audio()->enumPlayoutDevices(devices));
  ASSERT_EQ(0, Audio()->enumRecordDevices(devices));
  ASSERT_EQ(0, Audio()->selectPlayoutDevice("ovrtc-speaker-1"));
  OVDeviceInfo playout;
  ASSERT_EQ(0, Audio()->getDefaultPlayoutDevice(playout));
  EXPECT_EQ(playout.deviceName, "USB Headset");
  // The playout answer joins a real device's name to the path of the automatic device, while the
  // record answer below carries the device's own path. The selected speaker is reported by
  // getCurrentPlayoutDevice instead.
  EXPECT_EQ(playout.devicePath, "ovrtc-audio-device-auto");
  OVDeviceInfo record;
  ASSERT_EQ(0, Audio()->getDefaultRecordDevice(record));
  EXPECT_EQ(record.deviceName, "Built-in Microphone");
  EXPECT_EQ(record.devicePath, "ovrtc-mic-0");
  std::string current;
  ASSERT_EQ(0, Audio()->getCurrentPlayoutDevice(current));
  EXPECT_EQ(current, "ovrtc-speaker-1");
  // An unknown device is the engine's failure, passed through; the cache is not touched.
  EXPECT_NE(0, Audio()->selectRecordDevice("no-such-mic"));
}

TEST_F(AudioControllerTest, WithoutAnEngineDeviceOperationsAnswerTheManagersCode) {
  std::list<OVDeviceInfo> devices;
  // Without an engine the code is a positive 1, so a caller that tests for negative values would
  // miss this failure. The output list and the path string below stay as they were.
  EXPECT_EQ(1, Audio()->enumPlayoutDevices(devices));
  EXPECT_TRUE(devices.empty());
  std::string path = "kept";
  EXPECT_EQ(1, Audio()->getCurrentRecordDevice(path));
  EXPECT_EQ(path, "kept");
  // The volume getters return the value itself and have no place for a code, so a failed query
  // reads the same as a volume of 0.
  EXPECT_EQ(0u, Audio()->getRecordDeviceVolume());
  EXPECT_EQ(0u, Audio()->getPlayoutDeviceVolume());
  EXPECT_TRUE(Audio()->getRecordDeviceMute());  // the interface reports a failed query as muted
  EXPECT_TRUE(Audio()->getPlayoutDeviceMute());
  EXPECT_EQ(1, Audio()->startRecordDeviceTest());
  // The remembered switches fail without an engine; the profile is kept until one starts.
  EXPECT_EQ(-1, Audio()->enableAudioAI(true));
  EXPECT_EQ(0, Audio()->setAudioProfile(2, 3));
}

TEST_F(AudioControllerTest, DeviceOperationsReachTheEngineAndPassItsCodeThrough) {
  StartEngine();
  OVRoomAudioController* audio = Audio();
  const struct {
    const char* call;
    std::string args;
    std::function<int()> run;
  } cases[] = {
      {"setRecordDeviceVolume", "30", [&] { return audio->setRecordDeviceVolume(30); }},
      {"setPlayoutDeviceVolume", "40", [&] { return audio->setPlayoutDeviceVolume(40); }},
      {"startRecordDeviceTest", "200", [&] { return audio->startRecordDeviceTest(); }},
      {"stopRecordDeviceTest", "", [&] { return audio->stopRecordDeviceTest(); }},
      {"startPlayoutDeviceTest", "/tmp/ring.wav",
       [&] { return audio->startPlayoutDeviceTest("/tmp/ring.wav"); }},
      {"stopPlayoutDeviceTest", "", [&] { return audio->stopPlayoutDeviceTest(); }},
      {"adjustRecordingSignalVolume", "50", [&] { return audio->adjustRecordingSignalVolume(50); }},
      {"adjustPlaybackSignalVolume", "60", [&] { return audio->adjustPlaybackSignalVolume(60); }},
      {"setPlayoutDeviceMute", "1", [&] { return audio->setPlayoutDeviceMute(true); }},
      {"setRecordDeviceMute", "1", [&] { return audio->setRecordDeviceMute(true); }},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.call);
    // Cleared for every row, so the comparison with a one-element list shows that the operation
    // reached the engine exactly once.
    standin::ClearCalls();
    EXPECT_EQ(0, entry.run());
    EXPECT_EQ(CallArgs(entry.call), std::vector<std::string>{entry.args});
    standin::SetNextResult(entry.call, 7);
    EXPECT_EQ(7, entry.run());
  }
  // These read back what the rows of the table set: 30 and 40 for the volumes, and both mutes on.
  EXPECT_EQ(30u, audio->getRecordDeviceVolume());
  EXPECT_EQ(40u, audio->getPlayoutDeviceVolume());
  EXPECT_TRUE(audio->getPlayoutDeviceMute());
  EXPECT_TRUE(audio->getRecordDeviceMute());
}

TEST_F(AudioControllerTest, DeviceEventsRefreshTheCachesAndReachTheDeviceListenerOnThread1) {
  StartEngine();
  DeviceReports listener;
  PreRoom()->setDeviceListener(&listener);
  std::list<OVDeviceInfo> devices;
  ASSERT_EQ(0, Audio()->enumRecordDevices(devices));
  standin::SetDevices(standin::DeviceKind::kRecord, {{"mic-new", "New Mic", 3, false, true}});
  // Drops the enumeration made above to fill the cache, so the counts below cover what the event
  // itself caused.
  standin::ClearCalls();

  // The type 1 marks a recording device, which is why the report below says "record" and the
  // record list is the audio list read again.
  ASSERT_TRUE(standin::InjectDefaultAudioDeviceChanged("mic-new", 1));
  ASSERT_TRUE(listener.reports.WaitFor(1));
  EXPECT_EQ(listener.reports.Texts()[0], "default record mic-new");
  // The report must arrive on the device service thread, whichever thread the engine event came in
  // on.
  EXPECT_EQ(listener.reports.ThreadIds()[0], obase::kThreadDevice);
  // The record list and the camera list were read again; the playout list was not.
  EXPECT_EQ(CallArgs("enumerateRecordDevices").size(), 1u);
  EXPECT_EQ(CallArgs("enumerateCaptureDevices").size(), 1u);
  EXPECT_TRUE(CallArgs("enumeratePlayoutDevices").empty());
  std::list<OVDeviceInfo> fresh;
  ASSERT_EQ(0, Audio()->enumRecordDevices(fresh));
  EXPECT_EQ(Paths(fresh), std::vector<std::string>{"mic-new"});

  // States map to flags; an audio event of another type refreshes only the cameras.
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("spk-x", 2, 0));
  // The arguments are id, type and state. Type 1 is reported as a recording device and type 2 as
  // playout; state 5 gives the flag 1 here, while state 0 above gives 0.
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("mic-new", 1, 5));
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("other", 3, 1));
  ASSERT_TRUE(standin::InjectVideoDeviceStateChanged("cam-x", 0, 1));
  ASSERT_TRUE(standin::InjectLocalAudioVolume(9));
  // Five is the earlier default-device report plus four of the five events injected since. The
  // type 3 event makes no report, and the exact list below would show one if it did.
  ASSERT_TRUE(listener.reports.WaitFor(5));
  EXPECT_EQ(listener.reports.Texts(),
            (std::vector<std::string>{"default record mic-new", "playout spk-x 0",
                                      "record mic-new 1", "camera cam-x 1", "volume 9"}));
  PreRoom()->removeDeviceListener(nullptr);
}

TEST_F(AudioControllerTest, CommandsNeedALoginAndAMeeting) {
  // -3 is the answer without a login; once logged in but outside a meeting, the commands below
  // answer -1.
  EXPECT_EQ(-3, Audio()->muteMyAudio(true, nullptr));
  // With no meeting to ask, the control state reads as on, while canUnmuteMyAudio reads as false.
  EXPECT_TRUE(Audio()->getAudioControlState());  // nobody logged in
  EXPECT_FALSE(Audio()->canUnmuteMyAudio());
  LogIn();
  EXPECT_EQ(-1, Audio()->muteAllAudio(true, nullptr));
  EXPECT_EQ(-1, Audio()->subscribeAllAudio());
  // The refusals are made locally, so no member request may show up at the server.
  EXPECT_TRUE(server_.RequestsFor("rovoriv/control/member").empty());
}

// The own account is the meeting's host here: a command naming it still reaches its microphone.
TEST_F(AudioControllerTest, OwnMuteGoesToTheServerAndTheMicrophoneFollowsTheServersCommand) {
  JoinMeeting();
  Reports replies;
  ASSERT_EQ(0, Audio()->muteMyAudio(true, Heard(&replies)));
  ASSERT_TRUE(replies.WaitFor(1));
  EXPECT_EQ(replies.Texts()[0], "200 success");
  // Muting the own microphone is sent as action 51 and unmuting as 56, as the last check shows. No
  // account id follows the number, unlike the member commands of a host.
  EXPECT_EQ(SentCommands("rovoriv/control/member"), std::vector<std::string>{"51"});
  // The fake server answers as the real one does: the audio command comes back, and only then
  // the local stream is muted.
  ASSERT_TRUE(WaitUntil([&] { return LastCall("muteLocalAudioStream") == "1"; }));
  // Status 2 is muted and 1 is unmuted. The member's status is waited for separately, since the
  // engine call seen above does not prove that the member record has been updated too.
  ASSERT_TRUE(WaitUntil([&] { return room_->getMyMember()->getAudioStatus() == 2; }));

  ASSERT_EQ(0, Audio()->muteMyAudio(false, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return LastCall("muteLocalAudioStream") == "0"; }));
  ASSERT_TRUE(WaitUntil([&] { return room_->getMyMember()->getAudioStatus() == 1; }));
  // The server logs a request once its handler (which pushed the command) has returned.
  ASSERT_TRUE(WaitForCommands("rovoriv/control/member", 2));
  EXPECT_EQ(SentCommands("rovoriv/control/member"), (std::vector<std::string>{"51", "56"}));
}

TEST_F(AudioControllerTest, HostCommandsCarryTheirActionsAndANonHostSendsNothing) {
  JoinMeeting();
  // The flag of muteAllAudio picks between two mute actions, 12 for true and 40 for false;
  // unmuting all is a third, 17. The commands for one member carry the account id after the action
  // number.
  const struct {
    std::function<int()> run;
    const char* sent;
  } cases[] = {
      {[&] { return Audio()->muteAllAudio(true, nullptr); }, "12"},
      {[&] { return Audio()->muteAllAudio(false, nullptr); }, "40"},
      {[&] { return Audio()->unmuteAllAudio(nullptr); }, "17"},
      {[&] { return Audio()->muteMemberAudio("acc-2", true, nullptr); }, "11 acc-2"},
      {[&] { return Audio()->muteMemberAudio("acc-2", false, nullptr); }, "16 acc-2"},
  };
  std::vector<std::string> expected;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.sent);
    EXPECT_EQ(0, entry.run());
    expected.push_back(entry.sent);
    // Waits until this row's request is logged before the next is sent, so the server's log has
    // the same order as the table and can be compared as a whole.
    ASSERT_TRUE(WaitForCommands("rovoriv/control/host", expected.size()));
  }
  EXPECT_EQ(SentCommands("rovoriv/control/host"), expected);

  // Someone else became the host: every host command is refused before it is sent.
  room_->currentRecord()->update([](RovorivFields& fields) { fields.hostAccountId = "acc-2"; });
  for (const auto& entry : cases) EXPECT_EQ(-7, entry.run());
  // The count is still the five commands sent as host, so the -7 came without a request.
  EXPECT_EQ(SentCommands("rovoriv/control/host").size(), expected.size());
}

TEST_F(AudioControllerTest, AudioControlStateFollowsTheMeetingsFirstAudioControl) {
  JoinMeeting();
  EXPECT_FALSE(Audio()->getAudioControlState());  // the settings carry no control
  room_->currentRecord()->update([](RovorivFields& fields) {
    // The first entry is video with value 0 and is passed over. The second is the first audio
    // entry and its value 1 decides, so the state is on; taking the first entry of any kind, or
    // the last audio entry, would give off.
    fields.settings.controls = {{0, 1}, {1, 0}, {0, 0}};  // {value, kind}: video, audio, audio
  });
  EXPECT_TRUE(Audio()->getAudioControlState());
}

TEST_F(AudioControllerTest, MemberSubscriptionsSkipUnknownAccountsAndRole4KeepsItsAudio) {
  server_.AddMember(R"({"accountId":"acc-2","nickName":"Two","avRoomUid":43,"audio":1,"video":1,)"
                    R"("roleType":1,"handsUps":[]})");
  server_.AddMember(R"({"accountId":"acc-4","nickName":"Guest","avRoomUid":44,"audio":1,"video":1,)"
                    R"("roleType":4,"handsUps":[]})");
  JoinMeeting();
  ASSERT_TRUE(standin::InjectUserJoined(43, "Two"));
  ASSERT_TRUE(standin::InjectUserJoined(44, "Guest"));
  // Three is the own member plus the two added above. Their accounts must be known before the
  // subscriptions below can turn an account id into a uid.
  ASSERT_TRUE(WaitUntil([&] { return room_->getMemberCount() == 3; }));
  // Drops the calls made while joining, so the lists below hold the calls of the subscription
  // commands.
  standin::ClearCalls();

  ASSERT_EQ(0, Audio()->subscribeMembersAudio({"nobody", "acc-2"}));
  // The unknown account is skipped without failing the call, and the known one still goes through.
  // The logged pair is the uid and the switch: "43, 1" subscribes the uid of acc-2.
  EXPECT_EQ(CallArgs("subscribeRemoteAudioStream"), std::vector<std::string>{"43, 1"});
  // Subscribed explicitly so that the unsubscribe below has a role-4 audio stream it could drop;
  // otherwise its absence from the calls would prove nothing.
  ASSERT_EQ(0, Audio()->subscribeMembersAudio({"acc-4"}));
  standin::ClearCalls();
  // Unsubscribing all drops the explicitly subscribed audio except a role-4 member's.
  ASSERT_EQ(0, Audio()->unsubscribeAllAudio());
  EXPECT_EQ(CallArgs("subscribeRemoteAudioStream"), std::vector<std::string>{"43, 0"});
  standin::ClearCalls();
  // Subscribing all takes the members of roles 1 to 3 but the own uid.
  ASSERT_EQ(0, Audio()->subscribeAllAudio());
  // Uid 43 has role 1 and is taken. Uid 44 is left out for its role 4, and the own uid because a
  // client does not subscribe to itself.
  EXPECT_EQ(CallArgs("subscribeRemoteAudioStream"), std::vector<std::string>{"43, 1"});
}

TEST_F(AudioControllerTest, TheInRoomServiceHandsOutThePreRoomController) {
  JoinMeeting();
  // The cast brings both sides to the same interface type, so equal pointers mean that the room
  // hands out the very same controller and not a second one with its own device cache.
  EXPECT_EQ(static_cast<IOVInRoomAudioController*>(Audio()), room_->getAudioController());
  EXPECT_EQ(static_cast<IOVInRoomVideoController*>(Video()), room_->getVideoController());
}

}  // namespace
}  // namespace ovroom
