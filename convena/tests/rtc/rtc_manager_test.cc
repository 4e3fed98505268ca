// The media engine manager against the engine stand-in. The manager is a process singleton, so
// these tests run in an executable of their own, each starting from an uninitialised manager.
#include "manager/rtc_manager.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "extension/path_util.h"
#include "iov_convena.h"
#include "ovrtc/ovrtc_testing.h"
#include "services/ov_convena.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

namespace standin = ovrtc::standin;

std::vector<std::string> Args(const std::string& name) {
  std::vector<std::string> args;
  for (const standin::Call& call : standin::CallsNamed(name)) args.push_back(call.args);
  return args;
}

// Comparing parsed values instead of texts keeps the checks independent of key order and of the
// whitespace in the styled form the engine receives.
Json::Value ParseObject(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The manager outlives every test here, so whatever a test stores in it has to be undone by this
// fixture or by the test itself.
class RtcManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_->uninit();
    standin::Reset();
    // Back to the defaults a process starts with.
    manager_->setAudioDeviceAutoSelectType(1);
    // The setters have one signature, so a member pointer can walk them. There is no engine at
    // this point, but the manager still stores the values, and false adds no key to the parameters
    // of a later join.
    for (auto send : {&RtcManager::enableAudioAI, &RtcManager::enableAudioEchoCancellation,
                      &RtcManager::enableAudioVolumeAutoAdjust})
      (manager_->*send)(false);
    // The recording choices also live in the singleton. The fresh-init test expects a join without
    // their keys, whichever test ran before it.
    manager_->clearRecordMode();
  }
  // Runs before the fixture's members are destroyed, so the engine is gone by the time its log
  // directory object is.
  void TearDown() override { manager_->uninit(); }

  // The code starts at -5, a value success does not give, so the check for 0 proves that init
  // wrote it. A failed ASSERT returns from this helper only, not from the calling test.
  void Init(const std::string& key = "rtc-key") {
    int code = -5;
    ASSERT_TRUE(manager_->init(&code, key, logs_.Child("OvRTC"), false));
    ASSERT_EQ(0, code);
  }
  // A 0 from joinChannel means just that the join was started. The channel operations answer 3
  // until the connection state reaches 3, so the helper waits for that.
  void Join() {
    ASSERT_EQ(0, manager_->joinChannel("sum", "channel-1", 42));
    ASSERT_TRUE(ov_testing::WaitUntil([&] { return manager_->getConnectionState() == 3; }));
  }

  // Owned by the singleton, not by the fixture, so it is never deleted here.
  RtcManager* manager_ = RtcManager::GetInstance();
  ov_testing::TempDir logs_;
};

// The refusals must come before any engine is created, so the order in this test matters: the
// record is checked for createOVRtcEngine before the first successful init.
TEST_F(RtcManagerTest, InitRefusesEmptyTextsAndASecondInitKeepsTheFirstEngine) {
  int code = 0;
  EXPECT_FALSE(manager_->init(&code, "", "logs", false));
  EXPECT_EQ(-1, code);
  EXPECT_FALSE(manager_->init(&code, "key", "", false));
  EXPECT_EQ(-1, code);
  EXPECT_TRUE(standin::CallsNamed("createOVRtcEngine").empty());

  Init();
  ovrtc::RtcEngineContext context = {};
  std::string key, dir;
  ASSERT_TRUE(standin::LastContext(&context, &key, &dir));
  EXPECT_EQ("rtc-key", key);
  EXPECT_EQ(logs_.Child("OvRTC"), dir);
  EXPECT_EQ(3, context.logLevel);
  EXPECT_EQ(std::string(), context.serverAddresses.channelServer);  // not a private deployment
  // Comparing with a vector of one text checks the arguments and also that init makes the call
  // exactly once.
  EXPECT_EQ((std::vector<std::string>{"1, 1"}), Args("setAudioProfile"));
  EXPECT_EQ((std::vector<std::string>{"3, 2"}), Args("setVideoConfig"));
  EXPECT_EQ((std::vector<std::string>{"1"}), Args("setStartupOption"));
  EXPECT_EQ(1u, standin::CallsNamed("setStatsObserver").size());
  EXPECT_EQ("ovrtc-standin 1.0.0", manager_->getVersion());

  // Already initialised: true, code 0, no second engine, the render setting is not taken.
  EXPECT_TRUE(manager_->init(&code, "other", "elsewhere", true));
  EXPECT_EQ(0, code);
  EXPECT_EQ(1, standin::LiveEngines());
  // Internal rendering would show up as a setParameters call carrying "opengl", as in the reinit
  // test, so an empty list proves that the true passed above was ignored.
  EXPECT_TRUE(Args("setParameters").empty());
  EXPECT_EQ("rtc-key", manager_->getAppKey());
}

TEST_F(RtcManagerTest, AFailedEngineStartReleasesTheEngineAtOnce) {
  // Makes the engine's next initialize call return 30001. The manager hands that number on through
  // the code argument instead of replacing it with one of its own.
  standin::SetNextResult("initialize", 30001);
  int code = 0;
  EXPECT_FALSE(manager_->init(&code, "rtc-key", logs_.Child("OvRTC"), false));
  EXPECT_EQ(30001, code);
  EXPECT_FALSE(manager_->isInitialized());
  // No engine is left behind for operations to reach or for the next init to leak.
  EXPECT_EQ(0, standin::LiveEngines());
  EXPECT_EQ(1u, standin::CallsNamed("destroyOVRtcEngine").size());
  // 1 is the manager's answer when it has no engine, so the failed one is not reachable through
  // it.
  EXPECT_EQ(1, manager_->enableLocalVideo(true));
  // The forced result is used up by the one failed call, so the same manager can be initialised
  // right afterwards.
  Init();
  EXPECT_EQ(1, standin::LiveEngines());
}

// Follows settings from before the engine exists to the single setParameters call of the join. A
// return of 1 does not mean that the value was lost.
TEST_F(RtcManagerTest, ParametersSetBeforeInitAreFilteredAndTheJoinSendsThemWithRecordingKeys) {
  manager_->setRecordMode(2);
  EXPECT_EQ(1, manager_->setAudioDeviceAutoSelectType(2));  // no engine yet, stored
  EXPECT_EQ(1, manager_->enableAudioAI(false));
  EXPECT_EQ(1, manager_->enableAudioEchoCancellation(true));
  Init();
  // The stored 2 replaces the default 1 of the auto select type. Echo cancellation, set to true,
  // gets a key, while audio AI, set to false, gets none: that is the filtering the test name
  // speaks of.
  Json::Value expected =
      ParseObject(R"({"audio_device_auto_select_type":2,"video_sendonpub_type":0,)"
                  R"("auto_subscribe_audio":true,"enable_report_volume_when_mute":true,)"
                  R"("audio_processing_aec_enable":true})");
  EXPECT_EQ(expected, manager_->pendingParameters());

  EXPECT_TRUE(manager_->enableAudioRecord(true));
  EXPECT_TRUE(manager_->enableVideoRecord(false));
  Join();
  const std::vector<std::string> sent = Args("setParameters");
  ASSERT_EQ(1u, sent.size());
  EXPECT_NE(std::string::npos, sent[0].find('\n'));  // the styled form
  // The recording flags are not among the pending parameters checked above but are added by the
  // time of the join. Unlike the audio switches, a false one is sent as well.
  expected["record_audio_enabled"] = true;
  expected["record_video_enabled"] = false;
  EXPECT_EQ(expected, ParseObject(sent[0]));
  EXPECT_EQ((std::vector<std::string>{"sum, channel-1, 42"}), Args("joinChannel"));
  EXPECT_EQ((std::vector<std::string>{"0"}), Args("enableLocalVideo"));
}

// Relies on SetUp having put the stored settings back to their defaults. A fifth key here means
// that a setting leaked from another test or that a default changed.
TEST_F(RtcManagerTest, AFreshInitJoinsWithExactlyTheFourFixedKeys) {
  Init();
  Join();
  const std::vector<std::string> sent = Args("setParameters");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(ParseObject(R"({"audio_device_auto_select_type":1,"video_sendonpub_type":0,)"
                        R"("auto_subscribe_audio":true,"enable_report_volume_when_mute":true})"),
            ParseObject(sent[0]));
}

// Three answers are told apart: 1 without an engine, 3 with an engine but no joined channel, and
// otherwise the engine's own result.
TEST_F(RtcManagerTest, ResultsFollowTheEngineAndChannelGuards) {
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const ovrtc::Rectangle rect = {0, 0, 10, 10};
  const ovrtc::ScreenCaptureParameters params = {};
  // The calls are kept as lambdas because the same list runs twice, once before Init and once
  // between Init and Join.
  const std::vector<Case> guarded = {
      {"subscribeRemoteVideoStream", [&] { return manager_->subscribeRemoteVideoStream(7, 0); }},
      {"unsubscribeRemoteVideoStream", [&] { return manager_->unsubscribeRemoteVideoStream(7); }},
      {"subscribeRemoteAudioStream", [&] { return manager_->subscribeRemoteAudioStream(7, true); }},
      {"subscribeRemoteVideoSubStream",
       [&] { return manager_->subscribeRemoteVideoSubStream(7, true); }},
      {"startScreenCaptureByDisplayId",
       [&] { return manager_->startScreenCaptureByDisplayId(1, rect, params); }},
      {"stopScreenCapture", [&] { return manager_->stopScreenCapture(); }},
      {"startSystemAudioLoopbackCapture",
       [&] { return manager_->startSystemAudioLoopbackCapture(); }},
  };
  for (const Case& c : guarded) EXPECT_EQ(1, c.call()) << c.name << " without an engine";
  EXPECT_EQ(1, manager_->getConnectionState());
  // These calls are not in the list because they are checked here for the missing engine alone.
  // The preview, for one, answers 0 before a join, as its own test shows.
  EXPECT_EQ(1, manager_->leaveChannel());
  EXPECT_EQ(1, manager_->startVideoPreview());
  EXPECT_EQ(1, manager_->setupVideoCanvas(RtcCanvasInfo()));

  Init();
  for (const Case& c : guarded) EXPECT_EQ(3, c.call()) << c.name << " before the join";
  Join();
  // The manager appends a 1 for subscribing: user 7 and quality 1 become "7, 1, 1". Unsubscribing
  // goes through the same engine function as "7, 2, 0", so a search for a separate engine call
  // would find nothing.
  EXPECT_EQ(0, manager_->subscribeRemoteVideoStream(7, 1));
  EXPECT_EQ((std::vector<std::string>{"7, 1, 1"}), Args("subscribeRemoteVideoStream"));
  // An engine error passes through unchanged, so callers can meet numbers beyond the manager's own
  // 1 and 3.
  standin::SetNextResult("subscribeRemoteAudioStream", 30002);
  EXPECT_EQ(30002, manager_->subscribeRemoteAudioStream(7, true));
  EXPECT_EQ(0, manager_->unsubscribeRemoteVideoStream(7));
  EXPECT_EQ("7, 2, 0", Args("subscribeRemoteVideoStream").back());
}

// While loopback runs, a mute acts on the recording device and its volume, and the stream stays
// unmuted. When loopback ends, the mute must survive but change place, or the user would suddenly
// be heard.
TEST_F(RtcManagerTest, MutingUnderLoopbackMutesTheDeviceAndStoppingLoopbackMovesItBack) {
  Init();
  Join();
  ASSERT_EQ(0, manager_->startSystemAudioLoopbackCapture());
  EXPECT_EQ(-1, manager_->setLocalAudioStatus(false));  // the loopback needs the microphone path
  // Drops the calls of the join and the loopback start, so the exact lists below hold what the
  // mute alone did.
  standin::ClearCalls();
  ASSERT_EQ(0, manager_->muteLocalAudio(true));
  EXPECT_TRUE(Args("muteLocalAudioStream").empty());
  EXPECT_EQ((std::vector<std::string>{"1"}), Args("setRecordDeviceMute"));
  EXPECT_EQ((std::vector<std::string>{"0"}), Args("adjustRecordingSignalVolume"));

  standin::ClearCalls();
  // Stopping swaps the two kinds of mute: the stream is muted with 1, the device is released with
  // 0 and its signal volume returns from 0 to 100.
  ASSERT_EQ(0, manager_->stopSystemAudioLoopbackCapture());
  EXPECT_EQ((std::vector<std::string>{"0, (null)"}), Args("setSystemAudioLoopback"));
  EXPECT_EQ((std::vector<std::string>{"1"}), Args("muteLocalAudioStream"));
  EXPECT_EQ((std::vector<std::string>{"0"}), Args("setRecordDeviceMute"));
  EXPECT_EQ((std::vector<std::string>{"100"}), Args("adjustRecordingSignalVolume"));
  // Starts as true so that the false below proves the manager wrote the answer.
  bool capturing = true;
  EXPECT_EQ(0, manager_->isSystemAudioLoopbackCapturing(&capturing));
  EXPECT_FALSE(capturing);
  // With loopback over, unmuting goes to the stream again.
  ASSERT_EQ(0, manager_->muteLocalAudio(false));
  EXPECT_EQ("0", Args("muteLocalAudioStream").back());
}

TEST_F(RtcManagerTest, PreviewStartsOnceAndTheJoinStopsIt) {
  Init();
  EXPECT_EQ(0, manager_->startVideoPreview());
  // The second start succeeds without reaching the engine, which is why the count below stays at
  // 1.
  EXPECT_EQ(0, manager_->startVideoPreview());
  EXPECT_EQ(1u, standin::CallsNamed("startVideoPreview").size());
  Join();
  EXPECT_EQ(1u, standin::CallsNamed("stopVideoPreview").size());
  // The join already stopped the preview, so this stop has nothing to do: it answers 0 and the
  // count stays at 1.
  EXPECT_EQ(0, manager_->stopVideoPreview());
  EXPECT_EQ(1u, standin::CallsNamed("stopVideoPreview").size());
}

// Exists for its address: the canvas test needs a callback that is not null and never has a frame
// rendered.
void RenderNothing(uint64_t, ovrtc::VideoFrame*, void*) {}

// A user's main and sub-stream canvases share one entry in the manager. Setting up the second must
// reuse that entry and leave the first one's view alone.
TEST_F(RtcManagerTest, CanvasEntriesKeepTheFirstAccountAndChangeOnlyTheirStreamsView) {
  Init();
  // The field has to be set before the canvas, because the canvas given to the engine shows
  // whether a callback was there.
  manager_->renderCallback = &RenderNothing;
  int view_a = 0, view_b = 0;
  EXPECT_EQ(0, manager_->setupVideoCanvas({9, "acc-9", &view_a, nullptr}));
  EXPECT_EQ(0, manager_->setupSubStreamVideoCanvas({9, "acc-other", &view_b, nullptr}));
  const std::vector<std::string> main = Args("setupRemoteVideoCanvas");
  const std::vector<std::string> sub = Args("setupRemoteSubStreamVideoCanvas");
  ASSERT_EQ(1u, main.size());
  ASSERT_EQ(1u, sub.size());
  EXPECT_NE(std::string::npos, main[0].find("callback set"));
  EXPECT_NE(std::string::npos, sub[0].find("callback none"));  // no sub-stream callback set
  // Both canvases carry the same entry as user data.
  const std::string entry = main[0].substr(main[0].find("user data"));
  // Cuts both texts from "user data" to the next comma, which leaves just the entry's part to
  // compare; the rest may differ between the two canvases.
  EXPECT_EQ(entry.substr(0, entry.find(',')),
            sub[0].substr(sub[0].find("user data")).substr(0, entry.find(',')));
  // User 0 stands for the local user and goes to the local canvas call. A null view is accepted.
  EXPECT_EQ(0, manager_->setupVideoCanvas({0, "me", nullptr, nullptr}));
  EXPECT_EQ(1u, standin::CallsNamed("setupLocalVideoCanvas").size());
  // SetUp does not reset this field, so the test clears it for those that follow.
  manager_->renderCallback = nullptr;
}

TEST_F(RtcManagerTest, ReinitWithTheSameKeyDoesNoWorkAndAnotherKeyMakesANewEngine) {
  Init("key-1");
  EXPECT_TRUE(manager_->reinitWithAppKey("key-1"));
  EXPECT_EQ(1u, standin::CallsNamed("createOVRtcEngine").size());
  EXPECT_TRUE(manager_->reinitWithAppKey("key-2"));
  EXPECT_EQ(2u, standin::CallsNamed("createOVRtcEngine").size());
  // Two engines were created but one is alive, so the old one was destroyed on the way to the new
  // key.
  EXPECT_EQ(1, standin::LiveEngines());
  EXPECT_EQ("key-2", manager_->getAppKey());

  manager_->uninit();
  EXPECT_TRUE(manager_->reinitWithAppKey("key-2"));  // the stored key: true without an engine
  EXPECT_EQ(0, standin::LiveEngines());
  // Works after uninit because the manager kept the arguments of the earlier init. This creates
  // the third engine.
  EXPECT_TRUE(manager_->reinitWithInternalRender(true));
  EXPECT_EQ(1, standin::LiveEngines());
  EXPECT_EQ((std::vector<std::string>{"{\n\t\"opengl\" : true\n}\n"}), Args("setParameters"));
  // With internal rendering on, even the stored key re-creates the engine, rendering off.
  EXPECT_TRUE(manager_->reinitWithAppKey("key-2"));
  // The four engines are those of key-1, key-2, the internal render call and this last one, which
  // a plain comparison of keys would have skipped.
  EXPECT_EQ(4u, standin::CallsNamed("createOVRtcEngine").size());
}

TEST_F(RtcManagerTest, UninitRunsTheReleasedCallbacksWhileTheEngineStillLives) {
  Init();
  void* devices = nullptr;
  ASSERT_EQ(0, manager_->queryInterface(ovrtc::AUDIO_DEVICE_MANAGER, &devices));
  // Starts at -1 so that a callback that never ran differs from one that ran too late and saw 0
  // engines.
  std::atomic<int> engines_seen{-1};
  std::function<void()> unregister = manager_->addEngineReleasedCallback([&] {
    engines_seen = standin::LiveEngines();
    // A holder of a device manager may still reach it here.
    uint32_t volume = 0;
    static_cast<ovrtc::IAudioDeviceManager*>(devices)->getRecordDeviceVolume(&volume);
  });
  manager_->uninit();
  // The callback refers to locals of this test, so it must be unregistered before they go out of
  // scope.
  unregister();
  EXPECT_EQ(1, engines_seen.load());
  EXPECT_EQ(0, standin::LiveEngines());
  EXPECT_FALSE(manager_->isInitialized());
  EXPECT_EQ("", manager_->getVersion());
}

// The engine takes each address in a field of 256 bytes with its zero: one cut to it would name
// another server, so an engine is started with every address whole or not at all.
TEST_F(RtcManagerTest, APrivateDeploymentGivesTheEngineTheAddressesOfServerConfigWhole) {
  const std::string config = obase::GetExecutableDirectory() + "server.config";
  // The prefix has 15 characters, so 15 + 240 = 255, which with the closing zero fills the 256
  // bytes exactly. One more p needs 257 and must be refused.
  const std::string longest = "127.0.0.1:7001/" + std::string(240, 'p');
  struct Case {
    const char* name;
    std::string channel;
    bool started;
  };
  const Case cases[] = {
      {"short", "127.0.0.1:7001", true},
      {"at the field's limit", longest, true},
      {"one past it", longest + "p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block closes the stream, so the whole text is on disk before the kit is
      // initialised.
      std::ofstream file(config);
      // The key names must stay exactly as spelled here, depoUploadSever included: its value is
      // the one expected in depoUploadServer below.
      file << R"({"rovoriv": {"ovrtc": {"channelServer": ")" << c.channel << R"(",)"
           << R"( "depoUploadSever": "127.0.0.1:7002", "useIPv6": true}}})";
    }
    ovroom::OVConvenaOptions options;
    options.appKey = "app";
    options.dataDirectory = logs_.Child("kit");
    options.customHost = "http://127.0.0.1:9/";
    // The kit has to be up in private mode before the manager's init, which takes its addresses
    // from there. Without a private deployment they stay empty, as the first test checks.
    options.privateInit = true;
    ASSERT_TRUE(createOVConvena()->initialize(options));
    // Clears the calls of the case before, since a refused case expects no initialize call at all.
    standin::Reset();
    int code = -5;
    EXPECT_EQ(manager_->init(&code, "rtc-key", logs_.Child("OvRTC"), false), c.started);
    if (c.started) {
      EXPECT_EQ(0, code);
      ovrtc::RtcEngineContext context = {};
      ASSERT_TRUE(standin::LastContext(&context, nullptr, nullptr));
      EXPECT_EQ(c.channel, context.serverAddresses.channelServer);
      EXPECT_EQ(std::string("127.0.0.1:7002"), context.serverAddresses.depoUploadServer);
      // The config names no room server, and a missing address reaches the engine as an empty
      // text, not as an error.
      EXPECT_EQ(std::string(), context.serverAddresses.roomServer);
      EXPECT_TRUE(context.serverAddresses.useIPv6);
    } else {
      EXPECT_EQ(ovrtc::kErrInvalidArgument, code);
      EXPECT_TRUE(standin::CallsNamed("initialize").empty());  // no engine got a cut address
      EXPECT_FALSE(manager_->isInitialized());
    }
    // Without this the next init would find the manager initialised and answer true without
    // looking at the new addresses.
    manager_->uninit();
    destroyOVConvena();
  }
  // The file lies beside the executable, outside the temporary directory, so nothing else here
  // would remove it.
  std::remove(config.c_str());
}

}  // namespace
}  // namespace ovroom
