/*
 * Checks the engine through its public interface, with the test controls scripting results,
 * injecting events and reading the call record. Each fixture test starts from reset controls and a
 * fresh engine, and most of the event checks follow one path: call the engine, flush its event
 * thread, then compare the texts a recording handler gathered. The last test instead runs in a
 * child process, where the process's exit stops the capture thread.
 */
#include "ovrtc/ovrtc_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/threading/exit_stop.h"
#include "base/threading/platform_thread.h"
#include "ovrtc/ovrtc_testing.h"
#include "testing/wait.h"

namespace {

namespace standin = ovrtc::standin;

// Records each event as a text with the thread it came on.
class RecordingHandler : public ovrtc::IRtcEngineEventHandlerEx,
                         public ovrtc::IRtcMediaStatsObserver {
 public:
  void onJoinChannel(uint64_t, ovrtc::uid_t uid, int result, uint64_t) override {
    Add("join " + std::to_string(uid) + " " + std::to_string(result));
  }
  void onLeaveChannel(int result) override { Add("leave " + std::to_string(result)); }
  void onError(int code, const char* message) override {
    // Copies the text, as the engine's buffer is overwritten after the callback. It is written
    // without the mutex, so a test reads it only after a flush.
    last_text = message;
    Add("error " + std::to_string(code) + " " + message);
  }
  void onScreenCaptureStatus(int status) override { Add("capture " + std::to_string(status)); }
  // Reads the first user's first layer without looking at the counts, so tests must inject at
  // least one user with at least one layer.
  void onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) override {
    Add("remote video " + std::to_string(count) + " users, first has " +
        std::to_string(stats[0].layerCount) + " layers of width " +
        std::to_string(stats[0].layers[0].width));
  }
  void onCapturedVideoFrame(void** data, int32_t type, int32_t width, int32_t height, int32_t,
                            int32_t, int32_t, int32_t) override {
    auto* y_plane = static_cast<uint8_t*>(*data);
    // Taken before the write below, so a test can check both what the handler received and what it
    // left behind. No mutex guards it: the test reads it after a delivery on its own thread,
    // before the frame source starts.
    first_luma = y_plane[0];
    y_plane[0] = 7;  // the handler works in place
    {
      std::lock_guard<std::mutex> hold(mutex_);
      frame_shapes.push_back({type, width, height});
    }
    changed_.notify_all();
  }
  // Counts frames since the handler was made, not since the call, and returns at once if enough
  // have come. False after ten seconds without them.
  bool WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return frame_shapes.size() >= count; });
  }

  void Add(const std::string& text) {
    {
      // Text and thread id are added under one lock, so the same index in both lists belongs to
      // the same event.
      std::lock_guard<std::mutex> hold(mutex_);
      events.push_back(text);
      threads.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events;
  }

  // Public for checks once the engine is quiet; while events may still come, Events() gives a copy
  // taken under the lock.
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::vector<std::vector<int>> frame_shapes;
  std::string last_text;
  int first_luma = -1;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class OvrtcEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the engine is created, so results and calls left by an earlier test cannot
    // reach it.
    standin::Reset();
    engine_ = createOVRtcEngine();
  }
  void TearDown() override {
    // Null when the test has destroyed the engine itself, since destroyOVRtcEngine clears the
    // pointer. The release comes first and delivers what is still queued, while handler_ is still
    // alive to receive it.
    if (engine_) {
      engine_->release(true);
      destroyOVRtcEngine(engine_);
    }
  }
  // Returns the engine's code instead of asserting, so that tests can script a failure. The
  // observer is set only after a success.
  int Initialize() {
    ovrtc::RtcEngineContext context = {};
    context.appKey = "app-key";
    context.eventHandler = &handler_;
    context.logDirPath = "/tmp/ovrtc-logs";
    context.logLevel = 3;
    std::strcpy(context.serverAddresses.channelServer, "127.0.0.1:7000");
    int code = engine_->initialize(context);
    if (code == 0) engine_->setStatsObserver(&handler_);
    return code;
  }

  RecordingHandler handler_;
  ovrtc::IRtcEngineEx* engine_ = nullptr;
};

TEST_F(OvrtcEngineTest, JoinAndLeaveReportOnTheEventThreadAndMoveTheConnectionState) {
  ASSERT_EQ(0, Initialize());
  EXPECT_EQ(ovrtc::kConnectionStateIdle, engine_->getConnectionState());
  ASSERT_EQ(0, engine_->joinChannel("token", "room-1", 77));
  // The join event has run once the flush returns, so the state checked next is settled.
  ASSERT_TRUE(standin::Flush());
  EXPECT_EQ(ovrtc::kConnectionStateJoined, engine_->getConnectionState());
  ASSERT_EQ(0, engine_->leaveChannel());
  ASSERT_TRUE(standin::Flush());
  EXPECT_EQ(ovrtc::kConnectionStateIdle, engine_->getConnectionState());

  EXPECT_EQ((std::vector<std::string>{"join 77 0", "leave 0"}), handler_.Events());
  // Read without the handler's lock, which the flush above allows: the queued events have run and
  // nothing posts more.
  for (std::thread::id thread : handler_.threads) {
    EXPECT_NE(std::this_thread::get_id(), thread);
    EXPECT_EQ(standin::EventThreadId(), thread);
  }

  std::string app_key, log_dir;
  ovrtc::RtcEngineContext context;
  ASSERT_TRUE(standin::LastContext(&context, &app_key, &log_dir));
  EXPECT_EQ("app-key", app_key);
  EXPECT_EQ("/tmp/ovrtc-logs", log_dir);
  EXPECT_STREQ("127.0.0.1:7000", context.serverAddresses.channelServer);
}

TEST_F(OvrtcEngineTest, AFailedJoinEventLeavesTheChannelIdle) {
  ASSERT_EQ(0, Initialize());
  standin::SetJoinEventResult(30005);
  // The call itself succeeds; the scripted failure shows only in the event, and the state goes
  // back to idle.
  ASSERT_EQ(0, engine_->joinChannel("", "room-1", 5));
  ASSERT_TRUE(standin::Flush());
  EXPECT_EQ((std::vector<std::string>{"join 5 30005"}), handler_.Events());
  EXPECT_EQ(ovrtc::kConnectionStateIdle, engine_->getConnectionState());
}

TEST_F(OvrtcEngineTest, ReleaseDeliversQueuedEventsAndNoneAfter) {
  ASSERT_EQ(0, Initialize());
  // Hold the event thread until release has begun, so join and leave are still queued then.
  standin::RunOnEventThread([](ovrtc::IRtcEngineEventHandlerEx*, ovrtc::IRtcMediaStatsObserver*) {
    // Release must record its call before it waits for the event thread, or this event and the
    // release would wait for each other.
    ov_testing::WaitUntil([] { return !standin::CallsNamed("release").empty(); });
  });
  ASSERT_EQ(0, engine_->joinChannel("", "room-1", 1));
  ASSERT_EQ(0, engine_->leaveChannel());
  engine_->release(true);
  // No flush is needed: a synchronous release returns only after the queued events have run.
  EXPECT_EQ((std::vector<std::string>{"join 1 0", "leave 0"}), handler_.Events());
  EXPECT_FALSE(standin::InjectError(1, "late"));
  destroyOVRtcEngine(engine_);
  EXPECT_EQ(nullptr, engine_);
  EXPECT_EQ(0, standin::LiveEngines());
  EXPECT_EQ(2u, handler_.Events().size());
}

TEST_F(OvrtcEngineTest, ScriptedResultsAndTheCallRecord) {
  standin::SetResult("initialize", 30001);
  EXPECT_EQ(30001, Initialize());
  // The second failure shows that a result given to SetResult is not used up by a call.
  EXPECT_EQ(30001, Initialize());
  standin::SetResult("initialize", 0);
  EXPECT_EQ(0, Initialize());

  // The one-shot code answers the first call only; the second falls back to 0, and both are
  // recorded.
  standin::SetNextResult("enableLocalVideo", 42);
  EXPECT_EQ(42, engine_->enableLocalVideo(true));
  EXPECT_EQ(0, engine_->enableLocalVideo(false));
  std::vector<standin::Call> calls = standin::CallsNamed("enableLocalVideo");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("1", calls[0].args);
  EXPECT_EQ("0", calls[1].args);
  EXPECT_EQ(std::this_thread::get_id(), calls[0].thread);

  EXPECT_EQ(0, engine_->subscribeRemoteVideoStream(9, ovrtc::kRemoteVideoStreamNone, false));
  // The arguments are recorded as uid, stream type and flag, with "none" as 2 and false as 0.
  EXPECT_EQ("9, 2, 0", standin::CallsNamed("subscribeRemoteVideoStream").at(0).args);
}

TEST_F(OvrtcEngineTest, ParametersMergeAndBadJsonIsRefused) {
  ASSERT_EQ(0, Initialize());
  EXPECT_EQ(0, engine_->setParameters("{\"opengl\": true}"));
  EXPECT_EQ(0, engine_->setParameters("{\"record_type\": 2, \"opengl\": false}"));
  // The second object adds a key and overwrites another instead of replacing the first object. The
  // keys come out sorted, so comparing the text does not depend on the order they were set in.
  EXPECT_EQ("{\"opengl\":false,\"record_type\":2}", standin::Parameters());
  EXPECT_EQ(ovrtc::kErrInvalidArgument, engine_->setParameters("{\"opengl\": "));
  // Valid JSON, but its root is an array and not an object.
  EXPECT_EQ(ovrtc::kErrInvalidArgument, engine_->setParameters("[1]"));
  EXPECT_EQ(ovrtc::kErrInvalidArgument, engine_->setParameters(nullptr));
  // 5000 levels go well past the reader's limit of 256, so the text is refused rather than read
  // deeper.
  const std::string nested = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_EQ(ovrtc::kErrInvalidArgument, engine_->setParameters(nested.c_str()));
  // The same text as before the four refused calls: none of them changed anything.
  EXPECT_EQ("{\"opengl\":false,\"record_type\":2}", standin::Parameters());
}

TEST_F(OvrtcEngineTest, ScreenCaptureStopReportsStatusFour) {
  ASSERT_EQ(0, Initialize());
  ovrtc::Rectangle region = {0, 0, 0, 0};
  ovrtc::ScreenCaptureParameters params = {};
  ASSERT_EQ(0, engine_->startScreenCaptureByDisplayId(1, region, params));
  ASSERT_EQ(0, engine_->pauseScreenCapture());
  ASSERT_EQ(0, engine_->resumeScreenCapture());
  ASSERT_EQ(0, engine_->stopScreenCapture());
  ASSERT_TRUE(standin::Flush());
  // Start, pause, resume and stop report 1, 2, 3 and 4, in the order of the calls.
  EXPECT_EQ((std::vector<std::string>{"capture 1", "capture 2", "capture 3", "capture 4"}),
            handler_.Events());
}

TEST_F(OvrtcEngineTest, InjectedEventsCarryTheirTextsAndNestedLayers) {
  ASSERT_EQ(0, Initialize());
  ASSERT_TRUE(standin::InjectError(5, "engine said no"));
  standin::RemoteVideoUser user;
  user.uid = 3;
  user.layers.resize(3);
  user.layers[0].width = 640;
  // The same user is sent twice, yet each entry gets a layer buffer of its own.
  ASSERT_TRUE(standin::InjectRemoteVideoStats({user, user}));
  ASSERT_TRUE(standin::Flush());
  EXPECT_EQ((std::vector<std::string>{"error 5 engine said no",
                                      "remote video 2 users, first has 3 layers of width 640"}),
            handler_.Events());
  EXPECT_EQ("engine said no", handler_.last_text);
}

// An id or name goes out whole with its end in the caller's 256 bytes, or not at all: a cut id
// would name another device.
TEST_F(OvrtcEngineTest, DeviceListsComeFromTheFixtureWholeOrNotAtAll) {
  ASSERT_EQ(0, Initialize());
  // 255 characters and the terminator just fill the 256 bytes; one more character no longer fits.
  const std::string longest_id(255, 'x');
  const std::string longer_id(256, 'z');
  standin::SetDevices(standin::DeviceKind::kRecord,
                      {{longest_id, "Long", 4, true, false},
                       {"mic-b", "Mic B", 1, false, true},
                       {longer_id, "Longer", 1, false, false},
                       {"mic-d", std::string(256, 'n'), 1, false, false}});
  void* out = nullptr;
  ASSERT_EQ(0, engine_->queryInterface(ovrtc::AUDIO_DEVICE_MANAGER, &out));
  auto* audio = static_cast<ovrtc::IAudioDeviceManager*>(out);
  ovrtc::IDeviceCollection* list = audio->enumerateRecordDevices();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(4, list->getCount());
  char id[ovrtc::kMaxDeviceIdLength];
  char name[ovrtc::kMaxDeviceIdLength];
  // Filled with a nonzero byte, so that the end of the text must come from getDevice and not from
  // memory that happened to be zero.
  std::memset(id, 'y', sizeof(id));
  ASSERT_EQ(0, list->getDevice(0, id, name));
  EXPECT_EQ(longest_id, std::string(id));
  int type = 0;
  // Both start as the opposite of what is expected, so a call that failed to write them would be
  // noticed.
  bool unavailable = false, is_default = true;
  ASSERT_EQ(0, list->getDeviceInfo(0, &type, &unavailable, &is_default));
  EXPECT_EQ(4, type);
  EXPECT_TRUE(unavailable);
  EXPECT_FALSE(is_default);
  // Device 2 has an id that is too long and leaves an empty one behind; device 3 has an id that
  // fits and a name that does not, so the id is written although the call fails.
  for (uint16_t index : {2, 3}) {
    SCOPED_TRACE(index);
    std::memset(id, 'y', sizeof(id));
    EXPECT_EQ(ovrtc::kErrFailed, list->getDevice(index, id, name));
    EXPECT_EQ(std::string(index == 2 ? "" : "mic-d"), std::string(id));
  }
  // Four devices make 3 the last valid index.
  EXPECT_NE(0, list->getDevice(4, id, name));
  list->release();

  // The default device is chosen at first; an unknown id is refused and changes nothing.
  ASSERT_EQ(0, audio->getRecordDevice(id));
  EXPECT_STREQ("mic-b", id);
  EXPECT_EQ(ovrtc::kErrInvalidArgument, audio->setRecordDevice("nope"));
  ASSERT_EQ(0, audio->getRecordDevice(id));
  EXPECT_STREQ("mic-b", id);
  // The chosen device's id follows the same rule.
  ASSERT_EQ(0, audio->setRecordDevice(longest_id.c_str()));
  ASSERT_EQ(0, audio->getRecordDevice(id));
  EXPECT_EQ(longest_id, std::string(id));
  // An overlong id is accepted because it is in the list; only reading it back into 256 bytes
  // fails, and that leaves an empty text.
  ASSERT_EQ(0, audio->setRecordDevice(longer_id.c_str()));
  EXPECT_EQ(ovrtc::kErrFailed, audio->getRecordDevice(id));
  EXPECT_STREQ("", id);

  ASSERT_EQ(0, engine_->queryInterface(ovrtc::VIDEO_DEVICE_MANAGER, &out));
  auto* video = static_cast<ovrtc::IVideoDeviceManager*>(out);
  ovrtc::IDeviceCollection* cameras = video->enumerateCaptureDevices();
  ASSERT_EQ(1, cameras->getCount());
  cameras->release();
  EXPECT_EQ(ovrtc::kErrInvalidArgument, engine_->queryInterface(3, &out));
}

TEST_F(OvrtcEngineTest, DeviceFixtureJson) {
  EXPECT_TRUE(standin::LoadDevices(
      R"({"capture": [{"id": "cam-1", "name": "Cam", "default": true}, {"id": "cam-2"}]})"));
  ASSERT_EQ(2u, standin::Devices(standin::DeviceKind::kCapture).size());
  EXPECT_TRUE(standin::Devices(standin::DeviceKind::kCapture)[0].isDefault);
  // The JSON names only cameras, so the two default microphones stay.
  EXPECT_EQ(2u, standin::Devices(standin::DeviceKind::kRecord).size());  // kept
  const std::string nested =
      R"({"record": [{"id": )" + std::string(5000, '[') + std::string(5000, ']') + "}]}";
  // In turn: empty text, a root that is no object, a list that is no array, an entry that is no
  // object, and nesting past the limit.
  for (const std::string& bad : {std::string(), std::string("[]"), std::string(R"({"record": 3})"),
                                 std::string(R"({"record": [1]})"), nested}) {
    EXPECT_FALSE(standin::LoadDevices(bad)) << bad.substr(0, 40);
    // Still the two cameras loaded above, as a refused text replaces no list.
    EXPECT_EQ(2u, standin::Devices(standin::DeviceKind::kCapture).size()) << bad.substr(0, 40);
  }
}

TEST_F(OvrtcEngineTest, CapturedFramesAreTestPatternsWorkedOnInPlace) {
  EXPECT_TRUE(standin::DeliverCapturedFrame(4, 2, 0).empty());  // no handler yet
  ASSERT_EQ(0, Initialize());
  std::vector<uint8_t> frame = standin::DeliverCapturedFrame(4, 2, 10);
  // Eight luma bytes and two chroma planes of 2 by 1.
  ASSERT_EQ(4u * 2 + 2 * 2, frame.size());
  EXPECT_EQ(10, handler_.first_luma);
  EXPECT_EQ(7, frame[0]);
  // Index 5 is 1 * 4 + 1, and its value is 1 + 1 + 10.
  EXPECT_EQ(12, frame[5]);  // row 1, column 1, frame 10
  EXPECT_EQ(64, frame[8]);
  // The first chroma plane takes bytes 8 and 9, so the second starts at 10.
  EXPECT_EQ(192, frame[10]);

  ASSERT_TRUE(standin::StartFrameSource(64, 48, 0));
  EXPECT_FALSE(standin::StartFrameSource(64, 48, 0));  // already running
  EXPECT_TRUE(handler_.WaitForFrames(1 + 5));  // the frame delivered by hand above, then five
  uint64_t delivered = standin::StopFrameSource();
  // Only a lower bound, as more frames may pass between the wait and the stop.
  EXPECT_GE(delivered, 5u);
  EXPECT_EQ((std::vector<int>{1, 64, 48}), handler_.frame_shapes.back());
  EXPECT_EQ(delivered, standin::StopFrameSource());  // stopped: nothing more comes
}

// Shared between the capture thread, which writes the id, and the child's main thread, which polls
// it; 0 means that no frame has come yet.
std::atomic<base::PlatformThreadId> g_frame_thread{0};
std::atomic<bool> g_stop_returned{false};
std::atomic<bool> g_frame_after_stop{false};

// Notes the capture thread, and any frame it hands on once the exit's stop returned.
class FrameWatcher : public ovrtc::IRtcEngineEventHandlerEx {
 public:
  void onCapturedVideoFrame(void**, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) override {
    g_frame_thread = base::PlatformThread::CurrentId();
    // A frame that ends before the stop returns is allowed, so only those seen after the flag is
    // set count against the test.
    if (g_stop_returned.load()) g_frame_after_stop = true;
  }
};

// Frames flow as fast as the handler takes them when the process's exit begins: the stop waits
// for the frame under way, and the capture thread parks where it would start the next one. In a
// child process, which the exit's stop leaves with parked threads.
TEST_F(OvrtcEngineTest, TheExitParksTheCaptureThreadBetweenFrames) {
  // This style runs the test binary anew for the child instead of only forking, which matters
  // because the fixture's engine has already started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcomes apart: 2 when the setup failed or no frame came, 3 when
  // neither result showed within two minutes, 4 when a frame followed the stop, and 0 when the
  // thread parked.
  EXPECT_EXIT(
      {
        static FrameWatcher watcher;
        ovrtc::RtcEngineContext context = {};
        context.appKey = "app-key";
        context.eventHandler = &watcher;
        context.logDirPath = "/tmp/ovrtc-logs";
        if (engine_->initialize(context) != 0 || !standin::StartFrameSource(64, 48, 0) ||
            !ov_testing::WaitUntil([] { return g_frame_thread.load() != 0; },
                                   std::chrono::minutes(2))) {
          // _Exit skips static destructors and exit handlers, which could otherwise wait for
          // threads that no longer move.
          std::_Exit(2);
        }
        base::ExitStop::Begin(base::TimeDelta::Max());
        g_stop_returned = true;
        if (!ov_testing::WaitUntil(
                [] {
                  // Either result ends the wait, so a late frame is reported at once and not after
                  // the timeout.
                  return g_frame_after_stop.load() ||
                         base::ExitStop::ParkedForTesting(g_frame_thread.load());
                },
                std::chrono::minutes(2))) {
          std::_Exit(3);
        }
        std::_Exit(g_frame_after_stop.load() ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
