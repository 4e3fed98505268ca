// What the diagnostics cost on the hot paths. 1,000,000 tasks posted from one thread and run on
// another, through the message loop with task tracking off and on, beside a bare mutex and
// condition-variable queue of closures; and histogram Add calls per second from 1 and 8 threads,
// beside bare atomic counters found by the same bisection. Prints its rows for scripts/bench.sh.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/callback.h"
#include "base/message_loop/message_loop.h"
#include "base/metrics/histogram.h"
#include "base/threading/platform_thread.h"
#include "base/tracked_objects.h"
#include "bench/report.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTasks = 1000000;
constexpr int kRounds = 3;
constexpr int kAddsPerThread = 4000000;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to post kTasks from one thread and run them on a message loop on another. Named threads
// turn task tracking on (for the rest of the process).
double RunThroughMessageLoop(bool named_threads) {
  std::unique_ptr<base::MessageLoop> loop = base::MessageLoop::CreateUnbound(
      base::MessageLoop::TYPE_DEFAULT, base::MessageLoop::MessagePumpFactory());
  auto runner = loop->task_runner();
  int ran = 0;
  std::thread consumer([&] {
    if (named_threads) base::PlatformThread::SetName("BenchConsumer");
    loop->BindToCurrentThread();
    loop->Run();
    loop.reset();
  });
  Clock::time_point start = Clock::now();
  std::thread producer([&] {
    if (named_threads) base::PlatformThread::SetName("BenchProducer");
    base::Closure task = base::MakeClosure([&ran] { ++ran; });
    for (int i = 0; i < kTasks; ++i) runner->PostTask(FROM_HERE, task);
    runner->PostTask(FROM_HERE, base::MessageLoop::QuitWhenIdleClosure());
  });
  producer.join();
  consumer.join();
  double seconds = SecondsSince(start);
  return ran == kTasks ? seconds : -1;
}

// The same through the simplest queue that does the job.
double RunThroughBareQueue() {
  std::mutex mutex;
  std::condition_variable available;
  std::deque<std::function<void()>> queue;
  int ran = 0;
  bool done = false;
  std::thread consumer([&] {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(mutex);
        available.wait(hold, [&] { return !queue.empty() || done; });
        if (queue.empty()) return;
        task = std::move(queue.front());
        queue.pop_front();
      }
      task();
    }
  });
  Clock::time_point start = Clock::now();
  std::thread producer([&] {
    std::function<void()> task = [&ran] { ++ran; };
    for (int i = 0; i < kTasks; ++i) {
      std::lock_guard<std::mutex> hold(mutex);
      bool was_empty = queue.empty();
      queue.push_back(task);
      if (was_empty) available.notify_one();
    }
    std::lock_guard<std::mutex> hold(mutex);
    done = true;
    available.notify_one();
  });
  producer.join();
  consumer.join();
  double seconds = SecondsSince(start);
  return ran == kTasks ? seconds : -1;
}

// Add calls per second on one histogram from `threads` threads.
double HistogramAddsPerSecond(base::HistogramBase* histogram, int threads) {
  Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([histogram, t] {
      for (int i = 0; i < kAddsPerThread; ++i) histogram->Add((i * 7 + t) % 1000000);
    });
  }
  for (auto& worker : workers) worker.join();
  return threads * static_cast<double>(kAddsPerThread) / SecondsSince(start);
}

// The same counts into bare atomic counters over the histogram's bounds.
double BareCounterAddsPerSecond(const base::Histogram* histogram, int threads) {
  std::vector<int32_t> bounds;
  for (size_t i = 0; i <= histogram->bucket_count(); ++i) bounds.push_back(histogram->ranges(i));
  std::vector<std::atomic<int32_t>> counts(histogram->bucket_count());
  Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&bounds, &counts, t] {
      for (int i = 0; i < kAddsPerThread; ++i) {
        int32_t value = (i * 7 + t) % 1000000;
        size_t index = std::upper_bound(bounds.begin(), bounds.end(), value) - bounds.begin() - 1;
        counts[index].fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  return threads * static_cast<double>(kAddsPerThread) / SecondsSince(start);
}

// The shortest of kRounds runs, after one that warms up the allocator and the caches and is not
// counted; negative when a run did not run every task.
double Best(std::function<double()> measure) {
  if (measure() < 0) return -1;
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    double seconds = measure();
    if (seconds < 0) return -1;
    best = std::min(best, seconds);
  }
  return best;
}

}  // namespace

int main() {
  constexpr char kBench[] = "ovbase_diagnostics_bench";
  using ov_bench::Row;
  // Tracking switches on with the first named thread and never off: measure it off first.
  double bare = Best(RunThroughBareQueue);
  double untracked = Best([] { return RunThroughMessageLoop(false); });
  bool was_off = !tracked_objects::ThreadData::TrackingStatus();
  double tracked = Best([] { return RunThroughMessageLoop(true); });
  if (bare < 0 || untracked < 0 || tracked < 0)
    return ov_bench::CannotMeasure(kBench, "a round did not run every task");
  if (!was_off)
    return ov_bench::CannotMeasure(kBench, "task tracking was already on for the untracked rows");

  ov_bench::PrintNote(
      kBench, "best of " + std::to_string(kRounds) + " rounds per figure, after a warm-up round");
  ov_bench::PrintRow(kBench, Row{"1M tasks through the loop, tracking on (ms)",
                                 ov_bench::Unit::kCost, tracked * 1000, "tracking off",
                                 untracked * 1000, tracked / untracked, "ratio <= 1.3"});
  ov_bench::PrintRow(kBench, Row{"1M tasks through the loop, tracking off (ms)",
                                 ov_bench::Unit::kCost, untracked * 1000, "mutex+condvar queue",
                                 bare * 1000, untracked / bare, "ratio <= 1.5"});
  ov_bench::PrintRow(kBench, Row{"1M tasks through the loop, tracking on, vs a bare queue (ms)",
                                 ov_bench::Unit::kCost, tracked * 1000, "mutex+condvar queue",
                                 bare * 1000, tracked / bare, ""});

  auto* histogram =
      static_cast<base::Histogram*>(base::Histogram::GetOrCreate("Bench.Adds", 1, 1000000, 50, 0));
  for (int threads : {1, 8}) {
    double ours = 0, reference = 0;
    HistogramAddsPerSecond(histogram, threads);  // warm-up, not counted
    BareCounterAddsPerSecond(histogram, threads);
    for (int round = 0; round < kRounds; ++round) {
      ours = std::max(ours, HistogramAddsPerSecond(histogram, threads));
      reference = std::max(reference, BareCounterAddsPerSecond(histogram, threads));
    }
    ov_bench::PrintRow(
        kBench, Row{std::string("histogram Add, ") + (threads == 1 ? "1 thread" : "8 threads") +
                        " (million per second; ratio of times)",
                    ov_bench::Unit::kRate, ours / 1e6, "bare atomic counters", reference / 1e6,
                    ov_bench::RatioOfTimes(ours, reference), "ratio <= 2"});
  }
  return 0;
}
