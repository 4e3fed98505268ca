// Media engine events through the event notifier: remote video statistics (2 users of 3 layers)
// raised on the engine stand-in's event thread reach a channel handler on the meeting thread,
// deep copy included, beside posting a closure that holds its own copy of the engine's buffer
// (which lives only during the callback). And captured 1280x720 frames through the notifier's frame
// hand-over beside the engine calling the same frame handler directly. Prints its rows for
// scripts/bench.sh.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
constexpr auto kFrameTime = std::chrono::seconds(2);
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

// Seconds for kEvents events raised on the event thread to reach the handler.
double TimeEvents(CountingHandler* handler,
                  const std::function<void(ovrtc::IRtcMediaStatsObserver*)>& raise_all) {
  handler->Expect(kEvents);
  const Clock::time_point start = Clock::now();
  standin::RunOnEventThread([&](ovrtc::IRtcEngineEventHandlerEx*,
                                ovrtc::IRtcMediaStatsObserver* observer) { raise_all(observer); });
  if (!handler->Wait()) std::fprintf(stderr, "rtc bench: events did not all arrive\n");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double FramesPerSecond() {
  standin::StartFrameSource(kWidth, kHeight, 0);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(kFrameTime);
  const uint64_t frames = standin::StopFrameSource();
  return frames / std::chrono::duration<double>(Clock::now() - start).count();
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
  notifier->setChannelEventHandler(&handler);
  ovrtc::IRtcEngineEx* engine = StartEngine(notifier.get(), notifier.get());

  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, TimeEvents(&handler, [](ovrtc::IRtcMediaStatsObserver* observer) {
                      for (int i = 0; i < kEvents; ++i)
                        observer->onRemoteVideoStats(g_users.data(), 2);
                    }));
    reference =
        std::min(reference, TimeEvents(&handler, [&](ovrtc::IRtcMediaStatsObserver*) {
                   for (int i = 0; i < kEvents; ++i) {
                     obase::ThreadManager::PostTask(
                         obase::kThreadRovoriv, [&handler, copy = CopyStats(g_users.data(), 2)] {
                           handler.onRemoteVideoStats(
                               copy->users.data(), static_cast<unsigned int>(copy->users.size()));
                         });
                   }
                 }));
  }

  TouchingFrameHandler frames;
  notifier->setFrameEventHandler(&frames);
  const double frames_ours = FramesPerSecond();
  notifier->setFrameEventHandler(nullptr);
  StopEngine(engine);
  DirectFrameHandler direct(&frames);
  engine = StartEngine(&direct, nullptr);
  const double frames_reference = FramesPerSecond();
  StopEngine(engine);

  notifier->setChannelEventHandler(nullptr);
  notifier.reset();
  meeting->Stop();

  constexpr char kBench[] = "convena_rtc_event_bench";
  ov_bench::PrintNote(kBench, std::to_string(kEvents) + " events per round, best of " +
                                  std::to_string(kRounds) + " rounds; frames for 2 s");
  ov_bench::PrintRow(kBench, {"remote video statistics to thread 3 (events per second; ratio of "
                              "times)",
                              kEvents / ours, "a plain post of a copy of the engine's buffer",
                              kEvents / reference, ours / reference, "ratio <= 2"});
  ov_bench::PrintRow(kBench, {"captured 1280x720 frames (frames per second; ratio of times)",
                              frames_ours, "the frame handler called directly", frames_reference,
                              ov_bench::RatioOfTimes(frames_ours, frames_reference), ""});
  return 0;
}
