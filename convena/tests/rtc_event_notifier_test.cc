#include "manager/rtc_event_notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extension/thread/framework_thread.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "manager/device_event_dispatcher.h"
#include "ovrtc/ovrtc_engine.h"
#include "ovrtc/ovrtc_testing.h"
#include "testing/wait.h"
#include "thread_reports.h"

namespace ovroom {
namespace {

namespace standin = ovrtc::standin;

// Turns an event into a short text at the moment it is handled, so the report carries the thread
// the handler ran on and not the engine's.
class ChannelHandler : public IRtcChannelEventHandler {
 public:
  explicit ChannelHandler(Reports* reports) : reports_(reports) {}
  void onRtcError(int code, const char* message) override {
    reports_->Add("error " + std::to_string(code) + " " + message);
  }
  void onUserJoined(uint64_t uid, const char* name) override {
    reports_->Add("joined " + std::to_string(uid) + " " + name);
  }
  void onJoinChannel(uint64_t, uint64_t uid, int result, uint64_t) override {
    reports_->Add("join " + std::to_string(uid) + " " + std::to_string(result));
  }
  // Follows the layers pointer inside each user's entry. A copy of the outer array alone would
  // leave these pointers aimed at the engine's buffers, and the text would come out wrong. One
  // user with one layer gives "remote video 100:160x90,".
  void onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) override {
    std::string text = "remote video";
    for (unsigned int i = 0; i < count; ++i) {
      text += " " + std::to_string(stats[i].uid) + ":";
      for (uint32_t layer = 0; layer < stats[i].layerCount; ++layer)
        text += std::to_string(stats[i].layers[layer].width) + "x" +
                std::to_string(stats[i].layers[layer].height) + ",";
    }
    reports_->Add(text);
  }
  // Reads the first entry without looking at the count, so a test has to inject at least one.
  void onRemoteAudioVolumeIndication(const ovrtc::RemoteAudioStats* stats,
                                     unsigned int count) override {
    reports_->Add("remote audio " + std::to_string(count) + " volume " +
                  std::to_string(stats[0].volume));
  }

 private:
  Reports* reports_;
};

class FrameHandler : public IRtcFrameEventHandler {
 public:
  void onFrame(void*& data, int32_t, int32_t width, int32_t height, int32_t, int32_t, int32_t,
               int32_t) override {
    // Writes width times height bytes, which for an 8 by 4 frame are bytes 0 to 31. Everything
    // from byte 32 on stays as delivered.
    std::memset(data, 200, static_cast<size_t>(width) * height);  // brighten the Y plane
  }
};

// Connects a notifier straight to an engine, without the manager in between.
class RtcEventNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    // The meeting thread comes first, because its task runner is what the tests register along
    // with the channel handler.
    meeting_thread_ = obase::CreateFrameworkThread(obase::kThreadRovoriv, "RovorivThread");
    ASSERT_TRUE(meeting_thread_->Start());
    meeting_thread_->WaitUntilThreadStarted();
    DeviceEventDispatcher::SetEventObserverForTesting(
        [this](const std::string& text) { reports_.Add(text); });
    notifier_ = std::make_unique<RtcEventNotifier>();
    engine_ = createOVRtcEngine();
    ovrtc::RtcEngineContext context = {};
    context.appKey = "key";
    context.eventHandler = notifier_.get();
    context.logDirPath = "logs";
    ASSERT_EQ(0, engine_->initialize(context));
    // Statistics need this second registration; the event handler in the context does not cover
    // them.
    ASSERT_EQ(0, engine_->setStatsObserver(notifier_.get()));
  }
  // The engine is released and destroyed before the notifier, so it has no handler left to call
  // into freed memory. The observer refers to this fixture and is therefore removed before the
  // fixture ends.
  void TearDown() override {
    engine_->release(true);
    destroyOVRtcEngine(engine_);
    notifier_.reset();
    DeviceEventDispatcher::SetEventObserverForTesting(nullptr);
    meeting_thread_->Stop();
  }

  // Declared first, since the channel handler below is built with its address and must not outlive
  // it.
  Reports reports_;
  ChannelHandler channel_{&reports_};
  std::unique_ptr<obase::FrameworkThread> meeting_thread_;
  std::unique_ptr<RtcEventNotifier> notifier_;
  ovrtc::IRtcEngineEx* engine_ = nullptr;
};

TEST_F(RtcEventNotifierTest, ChannelEventsBeforeAHandlerAreDroppedLaterOnesReachThreadThree) {
  // No handler is set yet. The flush makes the engine deliver the event, and the task posted next
  // shows that the meeting thread has worked off its queue, so nothing of it can turn up after the
  // handler is registered.
  ASSERT_TRUE(standin::InjectUserJoined(1, "early"));
  ASSERT_TRUE(standin::Flush());
  std::promise<void> meeting_thread_done;
  obase::ThreadManager::PostTask(obase::kThreadRovoriv,
                                 [&meeting_thread_done] { meeting_thread_done.set_value(); });
  ASSERT_EQ(std::future_status::ready,
            meeting_thread_done.get_future().wait_for(std::chrono::seconds(10)));
  notifier_->setChannelEventHandler(&channel_, meeting_thread_->task_runner());
  ASSERT_TRUE(standin::InjectError(17, "engine message"));
  ASSERT_TRUE(standin::InjectUserJoined(2, "Ann"));
  ASSERT_EQ(0, engine_->joinChannel("", "room", 9));
  // Three reports are expected. If the early event had been kept, its text would stand in the list
  // and the comparison below would fail.
  ASSERT_TRUE(reports_.WaitFor(3));
  EXPECT_EQ((std::vector<std::string>{"error 17 engine message", "joined 2 Ann", "join 9 0"}),
            reports_.Texts());
  EXPECT_EQ((std::vector<int64_t>{3, 3, 3}), reports_.ThreadIds());
  notifier_->setChannelEventHandler(nullptr, nullptr);
}

TEST_F(RtcEventNotifierTest, StatisticsAreDeepCopiesThatOutliveTheEnginesBuffers) {
  notifier_->setChannelEventHandler(&channel_, meeting_thread_->task_runner());
  // Hold the meeting thread so the handler runs only after the engine poisoned its buffers.
  std::mutex gate;
  // The test holds the lock, so the task posted next blocks the meeting thread, and the handler
  // calls queued behind it wait too.
  std::unique_lock<std::mutex> closed(gate);
  obase::ThreadManager::PostTask(obase::kThreadRovoriv,
                                 [&gate] { std::lock_guard<std::mutex> wait(gate); });
  std::vector<standin::RemoteVideoUser> users(2);
  for (int user = 0; user < 2; ++user) {
    users[user].uid = 100 + user;
    for (int layer = 0; layer < 3; ++layer) {
      ovrtc::RemoteVideoLayerStats stats = {};
      // The shift doubles the size per layer: 160, 320, 640 wide and 90, 180, 360 high. Distinct
      // numbers make a mixed-up layer visible in the text.
      stats.width = 160 << layer;
      stats.height = 90 << layer;
      users[user].layers.push_back(stats);
    }
  }
  ASSERT_TRUE(standin::InjectRemoteVideoStats(users));
  ovrtc::RemoteAudioStats audio = {};
  audio.uid = 5;
  audio.volume = 77;
  ASSERT_TRUE(standin::InjectRemoteAudioStats({audio}));
  // After the flush the engine has delivered both statistics and is done with its buffers. Opening
  // the gate any earlier could let the handler read them while they were still intact, and the
  // test would prove nothing.
  ASSERT_TRUE(standin::Flush());
  closed.unlock();
  ASSERT_TRUE(reports_.WaitFor(2));
  EXPECT_EQ((std::vector<std::string>{
                "remote video 100:160x90,320x180,640x360, 101:160x90,320x180,640x360,",
                "remote audio 1 volume 77"}),
            reports_.Texts());
  notifier_->setChannelEventHandler(nullptr, nullptr);
}

TEST_F(RtcEventNotifierTest, DeviceAndVolumeEventsReachTheDispatcherOnThreadOne) {
  // A channel handler is registered on purpose, to show that it does not draw these events to the
  // meeting thread.
  notifier_->setChannelEventHandler(&channel_, meeting_thread_->task_runner());
  ASSERT_TRUE(standin::InjectDefaultAudioDeviceChanged("mic-2", ovrtc::kAudioDeviceRecord));
  ASSERT_TRUE(standin::InjectAudioDeviceStateChanged("spk-1", ovrtc::kAudioDevicePlayout, 0));
  ASSERT_TRUE(standin::InjectVideoDeviceStateChanged("cam-1", 0, 5));
  ASSERT_TRUE(standin::InjectLocalAudioVolume(33));
  ASSERT_TRUE(standin::InjectRemoteAudioVolumes({{7, 40, 0}, {8, 50, 0}}, 90));
  ASSERT_TRUE(reports_.WaitFor(5));
  // The recording device type appears as 1 and the playout type as 2. The last argument of the
  // state events becomes a flag: 0 gives false, 5 gives true.
  EXPECT_EQ((std::vector<std::string>{"default audio mic-2 1", "audio state spk-1 2 false",
                                      "video state cam-1 true", "local volume 33",
                                      "remote volumes 90 7:40 8:50"}),
            reports_.Texts());
  EXPECT_EQ((std::vector<int64_t>{1, 1, 1, 1, 1}), reports_.ThreadIds());
  notifier_->setChannelEventHandler(nullptr, nullptr);
}

TEST_F(RtcEventNotifierTest, FramesGoToTheFrameHandlerAtOnceAndAreUntouchedWithoutOne) {
  std::vector<uint8_t> untouched = standin::DeliverCapturedFrame(8, 4, 1);
  std::vector<uint8_t> pattern;
  // Built with the same three arguments as the delivered frame, so the two are equal byte for byte
  // when nobody touched the frame.
  standin::FillTestPattern(8, 4, 1, &pattern);
  EXPECT_EQ(pattern, untouched);

  FrameHandler frames;
  notifier_->setFrameEventHandler(&frames);
  // No waiting is needed, as the handler has already run when the delivery returns the frame.
  std::vector<uint8_t> worked = standin::DeliverCapturedFrame(8, 4, 1);
  EXPECT_EQ(std::vector<uint8_t>(32, 200),
            std::vector<uint8_t>(worked.begin(), worked.begin() + 32));
  EXPECT_EQ(pattern[32], worked[32]);  // chroma left alone
  notifier_->setFrameEventHandler(nullptr);
}

// Once the call that clears the handler returns, its owner may destroy it, so the call must not
// return while a frame is still inside.
TEST_F(RtcEventNotifierTest, ClearingTheFrameHandlerWaitsForAFrameInProgress) {
  // Raises inside on entry and done about 200 ms later, which leaves a wide window for the
  // clearing call to fall into.
  struct SlowHandler : IRtcFrameEventHandler {
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    void onFrame(void*&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
      inside = true;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      done = true;
    }
  } slow;
  notifier_->setFrameEventHandler(&slow);
  // The delivery stays in the slow handler until that is finished, so it needs a thread of its
  // own.
  std::thread capture([] { standin::DeliverCapturedFrame(4, 4, 0); });
  // Without this wait the handler could be cleared before the frame arrived, and done would then
  // stay false.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return slow.inside.load(); }));
  notifier_->setFrameEventHandler(nullptr);
  // Still false here if the clearing call had returned in the middle of the frame.
  EXPECT_TRUE(slow.done);
  capture.join();
}

}  // namespace
}  // namespace ovroom
