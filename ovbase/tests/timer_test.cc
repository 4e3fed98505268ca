/*
 * Drives timers on a message loop whose clock is a global microsecond counter, so delays of many
 * seconds pass without waiting. A test usually starts a timer, moves the counter with Advance,
 * which then drains the loop, and checks how often the user task ran. Timers given runner_ also
 * have their posts counted, which shows when a posted task is reused and when a new one is made.
 * The fixture installs the clock before it builds the loop and removes it after the loop is gone,
 * so the loop lives wholly on fake time.
 */
#include "base/timer/timer.h"

#include <memory>
#include <string>

#include "base/message_loop/message_loop.h"
#include "extension/timer.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// In microseconds. A global, because the clock hook takes a plain function that can carry no
// state.
int64_t g_fake_now_us = 0;
TimeTicks FakeNow() { return TimeTicks::FromInternalValue(g_fake_now_us); }

// Counts the posts a timer makes, then hands them to the real runner.
class CountingRunner : public SingleThreadTaskRunner {
 public:
  explicit CountingRunner(scoped_refptr<SingleThreadTaskRunner> target) : target_(target) {}
  bool PostDelayedTask(const Location& from_here, const Closure& task, TimeDelta delay) override {
    // Counted before forwarding and whatever the target returns, so this is the number of
    // attempts.
    ++posts;
    return target_->PostDelayedTask(from_here, task, delay);
  }
  bool PostNonNestableDelayedTask(const Location& from_here, const Closure& task,
                                  TimeDelta delay) override {
    ++posts;
    return target_->PostNonNestableDelayedTask(from_here, task, delay);
  }
  bool RunsTasksOnCurrentThread() const override { return target_->RunsTasksOnCurrentThread(); }
  int posts = 0;

 private:
  scoped_refptr<SingleThreadTaskRunner> target_;
};

// A loop on this thread, driven by hand under a fake clock: nothing waits.
class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Not zero, because a TimeTicks whose internal value is 0 counts as null.
    g_fake_now_us = 1000000;
    time_internal::SetTicksNowForTesting(&FakeNow);
    loop_ = std::make_unique<MessageLoop>();
    runner_ = new CountingRunner(loop_->task_runner());
  }
  void TearDown() override {
    // Does nothing if the test has already destroyed the loop.
    loop_.reset();
    time_internal::SetTicksNowForTesting(nullptr);
  }

  void Advance(TimeDelta delta) {
    // The whole delta is added before anything runs, so a task sees the time at the end of the
    // step, not its own due time.
    g_fake_now_us += delta.InMicroseconds();
    RunUntilIdle();
  }

  void RunUntilIdle() {
    TimeTicks next;
    // Delayed work is looked at only when DoWork had nothing to do. The next due time is ignored,
    // because only Advance moves the clock.
    while (loop_->DoWork() || loop_->DoDelayedWork(&next)) {
    }
  }

  std::unique_ptr<MessageLoop> loop_;
  scoped_refptr<CountingRunner> runner_;
};

TEST_F(TimerTest, ZeroDelayPostsAtOnceWithNullTimes) {
  OneShotTimer timer;
  timer.SetTaskRunner(runner_);
  int runs = 0;
  timer.Start(FROM_HERE, TimeDelta(), MakeClosure([&runs] { ++runs; }));
  EXPECT_TRUE(timer.desired_run_time().is_null());
  EXPECT_EQ(1, runner_->posts);
  // The clock does not move: a task without delay is due as soon as the loop is drained.
  RunUntilIdle();
  EXPECT_EQ(1, runs);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(timer.user_task().is_null());  // a one-shot timer forgets its task
}

TEST_F(TimerTest, RestartLaterReusesThePostedTask) {
  OneShotTimer timer;
  timer.SetTaskRunner(runner_);
  int runs = 0;
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(10), MakeClosure([&runs] { ++runs; }));
  Advance(TimeDelta::FromSeconds(2));
  // The new due time, 2 + 10 = 12 s, lies after the posted task's 10 s, so that task can stay and
  // check the time when it fires.
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(10), MakeClosure([&runs] { ++runs; }));
  EXPECT_EQ(1, runner_->posts);        // no new task
  Advance(TimeDelta::FromSeconds(8));  // t = 10 s: the first task fires and waits 2 s more
  EXPECT_EQ(0, runs);
  EXPECT_EQ(2, runner_->posts);
  Advance(TimeDelta::FromMilliseconds(1999));
  EXPECT_EQ(0, runs);
  Advance(TimeDelta::FromMilliseconds(1));  // t = 12 s
  EXPECT_EQ(1, runs);
  Advance(TimeDelta::FromSeconds(60));
  EXPECT_EQ(1, runs);
}

TEST_F(TimerTest, RestartShorterAbandonsTheFirstTask) {
  OneShotTimer timer;
  timer.SetTaskRunner(runner_);
  std::string log;
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(10), MakeClosure([&log] { log += "long"; }));
  // Now the new due time, 1 s, comes before the posted task's 10 s. Waiting for the old task would
  // be too late, so a second post is needed.
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(1), MakeClosure([&log] { log += "short"; }));
  EXPECT_EQ(2, runner_->posts);
  Advance(TimeDelta::FromSeconds(1));
  EXPECT_EQ("short", log);
  Advance(TimeDelta::FromSeconds(20));  // the abandoned task fires and does nothing
  EXPECT_EQ("short", log);
}

TEST_F(TimerTest, StopBeforeTheDelayMeansNeverRuns) {
  OneShotTimer timer;
  timer.SetTaskRunner(runner_);
  int runs = 0;
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(5), MakeClosure([&runs] { ++runs; }));
  Advance(TimeDelta::FromSeconds(1));
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_TRUE(timer.user_task().is_null());
  // Takes the clock to 11 s, well past the 5 s at which the task was due.
  Advance(TimeDelta::FromSeconds(10));
  EXPECT_EQ(0, runs);
}

TEST_F(TimerTest, RepeatingTimerPostsTheNextTaskBeforeRunning) {
  RepeatingTimer timer;
  timer.SetTaskRunner(runner_);
  std::vector<int> posts_seen;
  // Reads the counter while the task runs. Start makes post 1 and the first tick makes post 2
  // before calling the task, so the first value seen is 2.
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(1),
              MakeClosure([&] { posts_seen.push_back(runner_->posts); }));
  for (int i = 0; i < 3; ++i) Advance(TimeDelta::FromSeconds(1));
  ASSERT_EQ(3u, posts_seen.size());
  EXPECT_EQ(2, posts_seen[0]);  // the next task was already posted
  EXPECT_EQ(3, posts_seen[1]);
  EXPECT_EQ(4, posts_seen[2]);
  EXPECT_TRUE(timer.IsRunning());
  timer.Stop();
  EXPECT_FALSE(timer.user_task().is_null());  // a repeating timer keeps its task
  Advance(TimeDelta::FromSeconds(5));
  EXPECT_EQ(3u, posts_seen.size());
  // Starts again with the task and delay kept from Start, so the next run comes one second later.
  timer.Reset();
  Advance(TimeDelta::FromSeconds(1));
  EXPECT_EQ(4u, posts_seen.size());
}

TEST_F(TimerTest, DefaultRunnerIsTheCallingThreads) {
  obase::OneShotTimer timer;
  int runs = 0;
  timer.Start(TimeDelta::FromMilliseconds(30), [&runs] { ++runs; });
  Advance(TimeDelta::FromMilliseconds(29));
  EXPECT_EQ(0, runs);
  Advance(TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(1, runs);
}

TEST_F(TimerTest, LoopDestroyedWithTaskPendingStopsTheTimer) {
  OneShotTimer timer;
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(10), MakeClosure([] {}));
  EXPECT_TRUE(timer.IsRunning());
  // Destroying the loop drops the pending task, and the timer must learn of it, or IsRunning would
  // stay true for a task that can no longer run.
  loop_.reset();
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, TimerDestroyedWhilePendingLeavesAHarmlessTask) {
  int runs = 0;
  {
    OneShotTimer timer;
    timer.Start(FROM_HERE, TimeDelta::FromSeconds(1), MakeClosure([&runs] { ++runs; }));
  }
  Advance(TimeDelta::FromSeconds(2));
  EXPECT_EQ(0, runs);
}

TEST_F(TimerTest, UserTaskMayDeleteItsTimer) {
  // On the heap because the user task deletes it. The timer must not touch its own members after
  // running the task.
  auto* timer = new OneShotTimer;
  int runs = 0;
  timer->Start(FROM_HERE, TimeDelta::FromSeconds(1), MakeClosure([&runs, timer] {
                 ++runs;
                 delete timer;
               }));
  Advance(TimeDelta::FromSeconds(1));
  EXPECT_EQ(1, runs);
}

}  // namespace
}  // namespace base
