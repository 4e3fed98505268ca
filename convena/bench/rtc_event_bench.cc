// Media engine events through the event notifier: remote video statistics (2 users of 3 layers)
// raised on the engine stand-in's event thread reach a channel handler on the meeting thread,
// deep copy included, beside posting a closure that holds its own copy of the engine's buffer
// (which lives only during the callback). And the notifier's hand-over of a captured 1280x720 frame
// to the frame handler beside the engine calling the same handler directly: one frame filled once,
// handed over again and again, so that both sides do the same work and only the hand-over differs.
// Prints its rows for scripts/bench.sh.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/report.h"
#include "extension/thread/framework_thread.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "manager/rtc_event_notifier.h"
#include "ovrtc/ovrtc_engine.h"
#include "ovrtc/ovrtc_testing.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace standin = ovrtc::standin;

constexpr int kEvents = 200000;
constexpr int kRounds = 3;
constexpr int kFrames = 2000000;  // hand-overs per round
constexpr int kFrameRounds = 5;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Counts statistics events on the meeting thread and wakes the waiter at the target.
class CountingHandler : public ovroom::IRtcChannelEventHandler {
 public:
  void onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) override {
    sum_ += count ? stats[0].layers[2].width : 0;  // reads what was handed over
    if (++seen_ == target_) {
      std::lock_guard<std::mutex> hold(mutex_);
      done_.notify_all();
    }
  }
  void Expect(int target) {
    seen_ = 0;
    target_ = target;
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, std::chrono::seconds(60), [&] { return seen_ >= target_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::atomic<int> seen_{0};
  std::atomic<int> target_{0};
  std::atomic<int64_t> sum_{0};
};

class TouchingFrameHandler : public ovroom::IRtcFrameEventHandler {
 public:
  void onFrame(void*& data, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t) override {
    static_cast<uint8_t*>(data)[0] ^= 1;
  }
};

// The engine's handler of the reference frame run: the frame handler, called directly.
class DirectFrameHandler : public ovrtc::IRtcEngineEventHandlerEx {
 public:
  explicit DirectFrameHandler(ovroom::IRtcFrameEventHandler* target) : target_(target) {}
  void onCapturedVideoFrame(void** data, int32_t type, int32_t width, int32_t height, int32_t count,
                            int32_t offset_u, int32_t offset_v, int32_t rotation) override {
    target_->onFrame(*data, type, width, height, count, offset_u, offset_v, rotation);
  }

 private:
  ovroom::IRtcFrameEventHandler* target_;
};

std::vector<ovrtc::RemoteVideoLayerStats> g_layers(6);
std::vector<ovrtc::RemoteVideoStats> g_users;

// The peer's copy of the engine's statistics: the users and, in one list, their layers.
struct StatsCopy {
  std::vector<ovrtc::RemoteVideoStats> users;
  std::vector<ovrtc::RemoteVideoLayerStats> layers;
};

std::shared_ptr<const StatsCopy> CopyStats(const ovrtc::RemoteVideoStats* stats,
                                           unsigned int count) {
  auto copy = std::make_shared<StatsCopy>();
  copy->users.assign(stats, stats + count);
  size_t total = 0;
  for (unsigned int i = 0; i < count; ++i) total += stats[i].layerCount;
  copy->layers.reserve(total);
  for (ovrtc::RemoteVideoStats& user : copy->users) {
    const ovrtc::RemoteVideoLayerStats* first = user.layers;
    user.layers = copy->layers.data() + copy->layers.size();
    copy->layers.insert(copy->layers.end(), first, first + user.layerCount);
  }
  return copy;
}

void FillStats() {
  for (size_t i = 0; i < g_layers.size(); ++i) {
    g_layers[i] = {};
    g_layers[i].width = 320 << (i % 3);
  }
  g_users = {{101, &g_layers[0], 3}, {102, &g_layers[3], 3}};
}

ovrtc::IRtcEngineEx* StartEngine(ovrtc::IRtcEngineEventHandlerEx* handler,
                                 ovrtc::IRtcMediaStatsObserver* observer) {
  ovrtc::IRtcEngineEx* engine = createOVRtcEngine();
  ovrtc::RtcEngineContext context = {};
  context.appKey = "bench";
  context.eventHandler = handler;
  context.logDirPath = "/nonexistent";
  engine->initialize(context);
  if (observer) engine->setStatsObserver(observer);
  return engine;
}

void StopEngine(ovrtc::IRtcEngineEx* engine) {
  engine->release(true);
  destroyOVRtcEngine(engine);
}

// Seconds for kEvents events raised on the event thread to reach the handler; negative when they
// did not all arrive.
double TimeEvents(CountingHandler* handler,
                  const std::function<void(ovrtc::IRtcMediaStatsObserver*)>& raise_all) {
  handler->Expect(kEvents);
  const Clock::time_point start = Clock::now();
  standin::RunOnEventThread([&](ovrtc::IRtcEngineEventHandlerEx*,
                                ovrtc::IRtcMediaStatsObserver* observer) { raise_all(observer); });
  if (!handler->Wait()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nanoseconds per hand-over of `frame` to the engine's handler, as the engine's capture thread
// makes it. The handler is read through a volatile, so that neither side's call is inlined into
// the loop or made other than through the interface.
double NanosecondsPerFrame(ovrtc::IRtcEngineEventHandlerEx* handler, std::vector<uint8_t>* frame) {
  ovrtc::IRtcEngineEventHandlerEx* volatile target = handler;
  const int32_t luma = kWidth * kHeight;
  const int32_t chroma = (kWidth / 2) * (kHeight / 2);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    void* data = frame->data();
    target->onCapturedVideoFrame(&data, 1, kWidth, kHeight, 3, luma, luma + chroma, 0);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kFrames;
}

}  // namespace

int main() {
  FillStats();
  std::unique_ptr<obase::FrameworkThread> meeting =
      obase::CreateFrameworkThread(obase::kThreadRovoriv, "RovorivThread");
  meeting->Start();
  meeting->WaitUntilThreadStarted();
  auto notifier = std::make_unique<ovroom::RtcEventNotifier>();
  CountingHandler handler;
  notifier->setChannelEventHandler(&handler, meeting->task_runner());
  ovrtc::IRtcEngineEx* engine = StartEngine(notifier.get(), notifier.get());

  double ours = 1e9, reference = 1e9;
  bool all_arrived = true;
  for (int round = 0; round < kRounds && all_arrived; ++round) {
    const double our_round = TimeEvents(&handler, [](ovrtc::IRtcMediaStatsObserver* observer) {
      for (int i = 0; i < kEvents; ++i) observer->onRemoteVideoStats(g_users.data(), 2);
    });
    const double reference_round = TimeEvents(&handler, [&](ovrtc::IRtcMediaStatsObserver*) {
      for (int i = 0; i < kEvents; ++i) {
        obase::ThreadManager::PostTask(
            obase::kThreadRovoriv, [&handler, copy = CopyStats(g_users.data(), 2)] {
              handler.onRemoteVideoStats(copy->users.data(),
                                         static_cast<unsigned int>(copy->users.size()));
            });
      }
    });
    all_arrived = our_round >= 0 && reference_round >= 0;
    ours = std::min(ours, our_round);
    reference = std::min(reference, reference_round);
  }
  StopEngine(engine);

  // One frame, filled once; the two sides take turns.
  std::vector<uint8_t> frame;
  standin::FillTestPattern(kWidth, kHeight, 0, &frame);
  TouchingFrameHandler frames;
  notifier->setFrameEventHandler(&frames);
  DirectFrameHandler direct(&frames);
  double frame_ours = 1e9, frame_reference = 1e9;
  for (int round = 0; round < kFrameRounds; ++round) {
    frame_ours = std::min(frame_ours, NanosecondsPerFrame(notifier.get(), &frame));
    frame_reference = std::min(frame_reference, NanosecondsPerFrame(&direct, &frame));
  }
  notifier->setFrameEventHandler(nullptr);

  notifier->setChannelEventHandler(nullptr, nullptr);
  notifier.reset();
  meeting->Stop();

  constexpr char kBench[] = "convena_rtc_event_bench";
  if (!all_arrived) {
    return ov_bench::CannotMeasure(kBench,
                                   "the statistics events did not all reach the handler "
                                   "within 60 s");
  }
  ov_bench::PrintNote(kBench, std::to_string(kEvents) + " events per round, best of " +
                                  std::to_string(kRounds) + " rounds; " + std::to_string(kFrames) +
                                  " frame hand-overs per round, best of " +
                                  std::to_string(kFrameRounds) + " rounds");
  ov_bench::PrintRow(kBench, {"remote video statistics to thread 3 (events per second; ratio of "
                              "times)",
                              ov_bench::Unit::kRate, kEvents / ours,
                              "a plain post of a copy of the engine's buffer", kEvents / reference,
                              ours / reference, "ratio <= 2"});
  ov_bench::PrintRow(kBench,
                     {"captured 1280x720 frame handed to the frame handler, the frame "
                      "filled once (ns per frame)",
                      ov_bench::Unit::kCost, frame_ours, "the frame handler called directly",
                      frame_reference, frame_ours / frame_reference, ""});
  return 0;
}
