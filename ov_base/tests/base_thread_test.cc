/*
 * Exercises a thread that runs posted tasks in a loop: the order of normal, priority, delayed and
 * repeating tasks, stopping from outside and from within, joining, the begin and end signals, and
 * tasks that throw. Where order matters, Gate holds the loop inside one task while the test queues
 * the others, and Trace records what then ran. RunOn doubles as a barrier, since it returns once a
 * task queued behind the earlier normal ones has run.
 */
#include "ov_base/base_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "testing/wait.h"

namespace ov_base {
namespace {

// Thread-safe record of what ran.
class Trace {
 public:
  void Add(const std::string& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(item);
  }
  // Returns a copy taken under the lock, so the comparison in a test does not race with a task
  // that still adds.
  std::vector<std::string> Items() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> items_;
};

// Runs `task` on the thread and waits until it ran.
void RunOn(BaseThread& thread, const std::function<void()>& task) {
  // Shared with the task, so the promise outlives this function if the wait below times out first.
  // It also keeps the lambda copyable, which a promise held by value would not.
  auto done = std::make_shared<std::promise<void>>();
  thread.PostTask([task, done] {
    task();
    done->set_value();
  });
  // A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(done->get_future().wait_for(ov_testing::kWaitLimit), std::future_status::ready);
}

// Blocks the thread's loop until Open().
class Gate {
 public:
  // Returns once the loop is inside the blocking task, so whatever is posted next stays queued
  // until Open. A gate works once: its future can be taken, and its promise set, a single time.
  void BlockIn(BaseThread& thread) {
    auto entered = std::make_shared<std::promise<void>>();
    auto released = released_.get_future().share();
    thread.PostTask([entered, released] {
      entered->set_value();
      released.wait();
    });
    entered->get_future().wait();
  }
  void Open() { released_.set_value(); }

 private:
  std::promise<void> released_;
};

TEST(BaseThreadTest, PriorityTasksRunBeforeTheNextNormalTask) {
  auto thread = std::make_shared<BaseThread>("prio");
  ASSERT_TRUE(thread->Start());
  Trace trace;
  Gate gate;
  gate.BlockIn(*thread);
  // Expected order: p1 and the already due d1 overtake the queued normal tasks, then n1 runs. The
  // priority task that n1 posts goes before n2, although n2 was queued long before it.
  thread->PostTask([&] {
    trace.Add("n1");
    thread->PostPriorityTask([&] { trace.Add("p-inner"); });
  });
  thread->PostTask([&] { trace.Add("n2"); });
  thread->PostPriorityTask([&] { trace.Add("p1"); });
  thread->PostDelayedTask(-1, [&] { trace.Add("d1"); });
  gate.Open();
  // An empty normal task goes to the back of the queue, so the others have run when this returns.
  RunOn(*thread, [] {});
  EXPECT_EQ(trace.Items(), (std::vector<std::string>{"p1", "d1", "n1", "p-inner", "n2"}));
  EXPECT_FALSE(thread->Stop() && thread->IsRunning());
}

TEST(BaseThreadTest, DelayedTasksWithTheSameDueTimeRunInPostingOrder) {
  auto thread = std::make_shared<BaseThread>("delayed");
  ASSERT_TRUE(thread->Start());
  Trace trace;
  auto done = std::make_shared<std::promise<void>>();
  RunOn(*thread, [&] {
    // Posted from the loop itself within one millisecond tick: same bucket, posting order.
    for (int i = 0; i < 5; ++i)
      thread->PostDelayedTask(20, [&trace, i] { trace.Add(std::to_string(i)); });
    // Due 20 ms after the five others, so its run marks the end of the trace.
    thread->PostDelayedTask(40, [done] { done->set_value(); });
  });
  ASSERT_EQ(done->get_future().wait_for(ov_testing::kWaitLimit), std::future_status::ready);
  EXPECT_EQ(trace.Items(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  // Locals are destroyed in reverse order, the trace before the thread, so the thread is stopped
  // while the trace still exists.
  thread->Stop();
}

// The last argument is the number of runs: 3 runs three times, 0 and 1 both run once, and -1
// repeats until the thread stops.
TEST(BaseThreadTest, RepeatingTaskCounts) {
  auto thread = std::make_shared<BaseThread>("repeat");
  ASSERT_TRUE(thread->Start());
  std::atomic<int> three{0}, zero{0}, one{0}, forever{0};
  auto forever_reached = std::make_shared<std::promise<void>>();
  thread->PostRepeatingTask(
      1, [&] { ++three; }, 3);
  thread->PostRepeatingTask(
      1, [&] { ++zero; }, 0);
  thread->PostRepeatingTask(
      1, [&] { ++one; }, 1);
  thread->PostRepeatingTask(
      1,
      [&, forever_reached] {
        // Compares with == because the task goes on after the tenth run and setting the promise
        // twice would throw.
        if (++forever == 10) forever_reached->set_value();
      },
      -1);
  ASSERT_EQ(forever_reached->get_future().wait_for(ov_testing::kWaitLimit),
            std::future_status::ready);
  // Each repeat is a millisecond apart, so the three-count task has finished long before.
  RunOn(*thread, [] {});
  thread->Stop();
  EXPECT_EQ(three, 3);
  EXPECT_EQ(zero, 1);
  EXPECT_EQ(one, 1);
  EXPECT_GE(forever, 10);
}

// Tells the test when Stop has asked the loop to quit.
class QuitObservedThread : public BaseThread {
 public:
  using BaseThread::BaseThread;
  std::promise<void> quit_requested;

 protected:
  void Quit() override {
    // The base call comes first, so the loop has been told to quit by the time the test hears of
    // it.
    BaseThread::Quit();
    // The exchange lets just the first call through; a second set_value would throw.
    if (!quit_seen_.exchange(true)) quit_requested.set_value();
  }

 private:
  std::atomic<bool> quit_seen_{false};
};

TEST(BaseThreadTest, StopDropsQueuedTasksAndReportsTheEndedLoop) {
  auto thread = std::make_shared<QuitObservedThread>("stop");
  ASSERT_TRUE(thread->Start());
  std::atomic<int> ran{0};
  std::atomic<bool> running_task_finished{false};
  Gate gate;
  // Holds the loop so that the three counting tasks are still queued when Stop arrives.
  gate.BlockIn(*thread);
  thread->PostTask([&] { ++ran; });
  thread->PostPriorityTask([&] { ++ran; });
  thread->PostDelayedTask(0, [&] { ++ran; });
  auto quit = thread->quit_requested.get_future();
  // Stop runs on a thread of its own, which leaves this one free to open the gate after the quit
  // request was seen. Opening it earlier could let the queued tasks run.
  auto stopper = std::async(std::launch::async, [&] { return thread->Stop(); });
  ASSERT_EQ(quit.wait_for(ov_testing::kWaitLimit), std::future_status::ready);
  gate.Open();
  // The result says whether the loop is still running: false here, true when a task stops its own
  // loop.
  EXPECT_FALSE(stopper.get());
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(thread->IsRunning());
  (void)running_task_finished;
}

TEST(BaseThreadTest, JoinOnItsOwnThreadThrows) {
  auto thread = std::make_shared<BaseThread>("self");
  ASSERT_TRUE(thread->Start());
  bool threw = false;
  RunOn(*thread, [&] {
    // Caught inside the task, so the error is checked here and does not reach the loop.
    try {
      thread->Join();
    } catch (const std::system_error& error) {
      threw = error.code() == std::errc::resource_deadlock_would_occur;
    }
  });
  EXPECT_TRUE(threw);
  thread.reset();  // joins from this thread
}

// A task that stops its own loop and drops the last reference to the thread object, as a host
// releasing a service from the service's callback does.
TEST(BaseThreadTest, StopFromItsOwnLoopEndsItAndKeepsTheObjectUntilTheThreadReturns) {
  // A shared pointer to the shared pointer lets the task itself drop the reference to the thread,
  // while the weak pointer watches the object without keeping it alive.
  auto holder = std::make_shared<std::shared_ptr<BaseThread>>(std::make_shared<BaseThread>("own"));
  std::weak_ptr<BaseThread> weak = *holder;
  std::atomic<bool> end_slot_saw_object{false};
  (*holder)->Connect<>(SignalKey(&IThread::SIG_ThreadEnd),
                       [&] { end_slot_saw_object = !weak.expired(); });
  ASSERT_TRUE((*holder)->Start());
  std::atomic<bool> stop_returned{false}, stop_result{false}, later_task_ran{false};
  Gate gate;
  // The gate keeps the stopping task from running until the second task is queued and the test has
  // let go of its holder.
  gate.BlockIn(**holder);
  (*holder)->PostTask([holder, &stop_returned, &stop_result] {
    stop_result = (*holder)->Stop();
    holder->reset();
    stop_returned = true;
  });
  (*holder)->PostTask([&] { later_task_ran = true; });
  holder.reset();
  gate.Open();
  // Expires when the last strong reference is gone, which must happen without help from this
  // thread.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return weak.expired(); }));
  EXPECT_TRUE(stop_returned);
  EXPECT_TRUE(stop_result);  // still running when asked: the loop ended after the task
  EXPECT_TRUE(end_slot_saw_object);
  EXPECT_FALSE(later_task_ran);
}

TEST(BaseThreadTest, ThreadBeginSlotsRanOnTheNewThreadWhenStartReturns) {
  auto thread = std::make_shared<BaseThread>("a thread with a long name");
  std::atomic<int> slot_thread_id{0};
  std::atomic<bool> ended{false};
  std::string record_name;
  thread->Connect<>(SignalKey(&IThread::SIG_ThreadBegin), [&] {
    slot_thread_id = CurrentOsThreadId();
    record_name = GetThreadLocalInfo() ? GetThreadLocalInfo()->name : "";
  });
  thread->Connect<>(SignalKey(&IThread::SIG_ThreadEnd),
                    [&] { ended = GetThreadLocalInfo() == nullptr; });
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->IsRunning());
  // The id starts at 0, so another value shows that the slot ran before Start returned.
  EXPECT_NE(slot_thread_id, 0);
  EXPECT_NE(slot_thread_id, CurrentOsThreadId());
  EXPECT_EQ(slot_thread_id, thread->thread_id());
  EXPECT_EQ(record_name, "a thread with a long name");
  bool current = false;
  RunOn(*thread, [&] { current = thread->IsCurrentThread(); });
  EXPECT_TRUE(current);
  EXPECT_FALSE(thread->IsCurrentThread());
  thread->Stop();
  EXPECT_TRUE(ended);  // the record is gone before the end signals
}

TEST(BaseThreadTest, PostingBeforeStartQueuesOnlyThroughTheThreadObject) {
  auto thread = std::make_shared<BaseThread>("early");
  Trace trace;
  // Dropped, because the loop handle takes nothing before the start; the same call through the
  // thread object is kept and runs after the begin slots.
  thread->GetTaskLoop()->PostTask([&] { trace.Add("loop"); });
  thread->PostTask([&] { trace.Add("object"); });
  thread->Connect<>(SignalKey(&IThread::SIG_ThreadBegin), [&] { trace.Add("begin"); });
  ASSERT_TRUE(thread->Start());
  auto done = std::make_shared<std::promise<void>>();
  thread->GetTaskLoop()->PostTask([done] { done->set_value(); });
  ASSERT_EQ(done->get_future().wait_for(ov_testing::kWaitLimit), std::future_status::ready);
  EXPECT_EQ(trace.Items(), (std::vector<std::string>{"begin", "object"}));
  thread->Stop();
  // The loop handle drops tasks once the thread object is gone.
  auto loop = thread->GetTaskLoop();
  thread.reset();
  EXPECT_NO_THROW(loop->PostTask([&] { trace.Add("late"); }));
}

TEST(BaseThreadTest, ThrowingTaskDoesNotEndTheLoop) {
  auto thread = std::make_shared<BaseThread>("throws");
  ASSERT_TRUE(thread->Start());
  thread->PostTask([] { throw std::runtime_error("task"); });
  bool ran = false;
  // Setting and waiting for the promise in RunOn orders the write to the plain bool before the
  // read below.
  RunOn(*thread, [&] { ran = true; });
  EXPECT_TRUE(ran);
  thread->Stop();
}

}  // namespace
}  // namespace ov_base
