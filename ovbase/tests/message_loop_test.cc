/*
 * Checks the order, timing and lifetime of tasks posted to a message loop, and how the loop quits,
 * goes idle and is torn down. The parameterized cases run once for each of the two pumps, while
 * the plain ones test task comparison and delay rounding without a loop. Many cases post closures
 * that append to a string, post a quit closure so that Run returns, and then compare the string.
 * Closures that hold an OnDestroy guard record when a task is released, which is how the teardown
 * cases see tasks that never ran.
 */
#include "base/message_loop/message_loop.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "task_test_util.h"

namespace base {
namespace {

using testing_util::Append;
using testing_util::OnDestroy;

// The loop behaviour every pump must give: the default pump and the window-message pump.
class MessageLoopTypeTest : public testing::TestWithParam<MessageLoop::Type> {};

TEST_P(MessageLoopTypeTest, ImmediateTasksRunInPostingOrder) {
  MessageLoop loop(GetParam());
  std::string log;
  for (const char* text : {"a", "b", "c", "d"})
    loop.task_runner()->PostTask(FROM_HERE, Append(&log, text));
  loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  loop.Run();
  EXPECT_EQ("abcd", log);
}

TEST_P(MessageLoopTypeTest, DelayedTasksRunByTimeThenPostingOrderNeverEarly) {
  // The loop takes a task's due time at its post, somewhere between the clock readings just
  // before and just after the call. A stall between two posts moves the later post's due time,
  // so the run order is checked against those bounds rather than against a fixed string.
  struct Delayed {
    std::string text;
    TimeTicks earliest_due;
    TimeTicks latest_due;
    TimeTicks ran;
  };
  MessageLoop loop(GetParam());
  std::vector<Delayed> posted;
  std::vector<size_t> run_order;
  posted.reserve(4);
  auto runner = loop.task_runner();
  auto post = [&](const char* text, int delay_ms) {
    TimeDelta delay = TimeDelta::FromMilliseconds(delay_ms);
    // Captured by value below, because this lambda's locals are gone by the time the task runs,
    // whereas posted and run_order outlive the run.
    size_t index = posted.size();
    // The clock is read once before the post for the lower bound and again after it for the upper
    // one. The two empty times are filled in later.
    posted.push_back({text, TimeTicks::Now() + delay, TimeTicks(), TimeTicks()});
    runner->PostDelayedTask(FROM_HERE, MakeClosure([&, index] {
                              posted[index].ran = TimeTicks::Now();
                              run_order.push_back(index);
                            }),
                            delay);
    posted[index].latest_due = TimeTicks::Now() + delay;
  };
  post("c", 30);
  post("a", 10);
  post("b", 20);
  post("d", 30);
  // Posted last and with the longest delay, so it falls due after the other four.
  runner->PostDelayedTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure(),
                          TimeDelta::FromMilliseconds(40));
  loop.Run();
  ASSERT_EQ(4u, run_order.size());
  // Only a certain inversion fails. Tasks due within 10 to 12 and 11 to 13 may run in either
  // order, but one due by 9 at the latest must not follow one due at 10 at the earliest.
  for (size_t i = 1; i < run_order.size(); ++i) {
    const Delayed& before = posted[run_order[i - 1]];
    const Delayed& after = posted[run_order[i]];
    EXPECT_FALSE(after.latest_due < before.earliest_due)
        << after.text << " was due before " << before.text << " but ran after it";
  }
  // "c" and "d" share a delay: the one posted first is due first and runs first.
  EXPECT_LT(std::find(run_order.begin(), run_order.end(), 0u),
            std::find(run_order.begin(), run_order.end(), 3u));
  for (const Delayed& task : posted) EXPECT_GE(task.ran, task.earliest_due) << task.text;
}

TEST(MessageLoopTest, EqualRunTimesKeepPostingOrderAcrossSequenceWrap) {
  Closure nothing = MakeClosure([] {});
  TimeTicks when = TimeTicks::FromInternalValue(1000);
  // Both tasks have run time 1000, so the sequence number alone decides. Less means served later,
  // the sense a max-heap such as std::priority_queue needs to keep the next task on top.
  PendingTask before(FROM_HERE, nothing, when, true);
  PendingTask after(FROM_HERE, nothing, when, true);
  before.sequence_num = INT32_MAX;
  after.sequence_num = INT32_MIN;  // posted next, after the counter wrapped
  EXPECT_TRUE(after < before);     // served after
  EXPECT_FALSE(before < after);
  PendingTask later(FROM_HERE, nothing, TimeTicks::FromInternalValue(999), true);
  later.sequence_num = 5;
  EXPECT_TRUE(before < later);  // an earlier time wins over sequence
}

TEST_P(MessageLoopTypeTest, TasksPostedBeforeBindingRunAfterIt) {
  std::unique_ptr<MessageLoop> loop =
      MessageLoop::CreateUnbound(GetParam(), MessageLoop::MessagePumpFactory());
  std::string log;
  // The runner is usable before the loop has a thread: both posts are accepted here and wait until
  // the loop is bound and run.
  scoped_refptr<SingleThreadTaskRunner> runner = loop->task_runner();
  EXPECT_TRUE(runner->PostTask(FROM_HERE, Append(&log, "x")));
  EXPECT_TRUE(runner->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure()));
  std::thread runner_thread([&] {
    loop->BindToCurrentThread();
    EXPECT_TRUE(runner->RunsTasksOnCurrentThread());
    EXPECT_EQ(runner, ThreadTaskRunnerHandle::Get());
    loop->Run();
    // Destroyed on the thread it was bound to, before the join lets the test read the log.
    loop.reset();
  });
  runner_thread.join();
  EXPECT_EQ("x", log);
  EXPECT_FALSE(runner->RunsTasksOnCurrentThread());
}

TEST_P(MessageLoopTypeTest, QuitWhenIdleRunsQueuedTasksAndWhatTheyPost) {
  MessageLoop loop(GetParam());
  std::string log;
  auto runner = loop.task_runner();
  // The queue starts as 1, quit, 2. Running 1 puts 3 behind 2, the quit closure only asks for an
  // end once the loop is idle, and 3 then adds 4, so all four run before Run returns.
  runner->PostTask(FROM_HERE, MakeClosure([&] {
                     log += "1";
                     runner->PostTask(FROM_HERE, MakeClosure([&] {
                                        log += "3";
                                        runner->PostTask(FROM_HERE, Append(&log, "4"));
                                      }));
                   }));
  runner->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  runner->PostTask(FROM_HERE, Append(&log, "2"));
  loop.Run();
  EXPECT_EQ("1234", log);
}

TEST_P(MessageLoopTypeTest, DelayedTasksNotDueAreDeletedUnrunAtTeardown) {
  // Declared outside the block because the guard writes to it while the loop is being destroyed.
  std::string log;
  {
    MessageLoop loop(GetParam());
    // The guard is a capture of the closure, so it fires when the closure is released, whether or
    // not the closure ran.
    loop.task_runner()->PostDelayedTask(
        FROM_HERE,
        MakeClosure([&log, guard = OnDestroy([&log] { log += "deleted"; })] { log += "ran"; }),
        TimeDelta::FromHours(1));
    loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
    loop.Run();
    EXPECT_EQ("", log);
  }
  EXPECT_EQ("deleted", log);
}

TEST_P(MessageLoopTypeTest, ClosureDestructorPostingDuringTeardownIsHandled) {
  std::string log;
  scoped_refptr<SingleThreadTaskRunner> runner;
  {
    // Run is never called on this loop, so both strings can come only from tasks being deleted.
    MessageLoop loop(GetParam());
    runner = loop.task_runner();
    // Its destruction posts a task whose destruction is recorded: the next pass deletes it.
    loop.task_runner()->PostDelayedTask(
        FROM_HERE, MakeClosure([guard = OnDestroy([&log, runner] {
                                  log += "first;";
                                  runner->PostTask(FROM_HERE, MakeClosure([g = OnDestroy([&log] {
                                                                             log += "second;";
                                                                           })] {}));
                                })] {}),
        TimeDelta::FromHours(1));
  }
  EXPECT_EQ("first;second;", log);
}

TEST_P(MessageLoopTypeTest, RepostingDuringTeardownEndsAndLeavesNothingBehind) {
  // Each deleted task posts the next, 150 times: more than the teardown's passes.
  struct Reposter {
    static Closure Make(scoped_refptr<SingleThreadTaskRunner> runner, int* count) {
      return MakeClosure([g = OnDestroy([runner, count] {
                            // Deletions 1 to 149 each post a successor and number 150 ends the
                            // chain. A refused post releases the new closure at once, which runs
                            // its guard in turn, so the count goes on even after the loop stops
                            // taking tasks.
                            if (++*count < 150) runner->PostTask(FROM_HERE, Make(runner, count));
                          })] {});
    }
  };
  int deleted = 0;
  {
    MessageLoop loop(GetParam());
    loop.task_runner()->PostTask(FROM_HERE, Reposter::Make(loop.task_runner(), &deleted));
  }
  // The teardown stops after its passes; what is still queued is released with the loop, and
  // later posts are refused and released on the poster.
  EXPECT_EQ(150, deleted);
}

TEST_P(MessageLoopTypeTest, PostAfterDestructionFailsAndReleasesClosureOnPoster) {
  scoped_refptr<SingleThreadTaskRunner> runner;
  {
    MessageLoop loop(GetParam());
    runner = loop.task_runner();
  }
  // A default id equals that of no running thread, so the last comparison fails if the closure is
  // never destroyed.
  std::thread::id destroyed_on;
  bool posted = runner->PostTask(
      FROM_HERE,
      MakeClosure([g = OnDestroy([&] { destroyed_on = std::this_thread::get_id(); })] {}));
  EXPECT_FALSE(posted);
  EXPECT_EQ(std::this_thread::get_id(), destroyed_on);
}

// A clock that stands still, so a delayed task never falls due while a loop runs.
TimeTicks StoppedNow() { return TimeTicks::FromInternalValue(1000000000); }

TEST_P(MessageLoopTypeTest, HighResolutionModeForDelaysBelowThirtyTwoMilliseconds) {
  // The short delay is still pending when the loop goes idle, however slow the machine.
  time_internal::SetTicksNowForTesting(&StoppedNow);
  // Puts the real clock back however the test is left, as the stopped one is global and would
  // reach later tests.
  struct RealClock {
    ~RealClock() { time_internal::SetTicksNowForTesting(nullptr); }
  } real_clock;
  // The limit is exclusive: 31.9 ms turns the mode on, exactly 32 ms does not, and neither does a
  // zero delay.
  struct Case {
    TimeDelta delay;
    bool high_res;
  } cases[] = {
      {TimeDelta::FromMicroseconds(31900), true},
      {TimeDelta::FromMilliseconds(32), false},
      {TimeDelta(), false},
  };
  for (const Case& c : cases) {
    {
      MessageLoop loop(GetParam());
      loop.task_runner()->PostDelayedTask(FROM_HERE, MakeClosure([] {}), c.delay);
      loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
      loop.Run();
      EXPECT_EQ(c.high_res, loop.high_resolution_mode()) << c.delay.InMicroseconds();
      EXPECT_EQ(c.high_res, Time::IsHighResolutionTimerInUse());
    }
    // Destroying the loop must withdraw its timer request, which is visible outside the loop and
    // would otherwise carry over into the next case.
    EXPECT_FALSE(Time::IsHighResolutionTimerInUse());
  }
}

TEST_P(MessageLoopTypeTest, NonNestableTaskAtDepthOneRunsLikeAnyOther) {
  MessageLoop loop(GetParam());
  std::string log;
  // A single Run is not nested, so the task is not held back and n stays ahead of m.
  loop.task_runner()->PostNonNestableTask(FROM_HERE, Append(&log, "n"));
  loop.task_runner()->PostTask(FROM_HERE, Append(&log, "m"));
  loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  loop.Run();
  EXPECT_EQ("nm", log);
}

TEST_P(MessageLoopTypeTest, QuitNowLeavesLaterTasksQueued) {
  MessageLoop loop(GetParam());
  std::string log;
  // Unlike the idle quit, QuitNow ends Run after the current task, which leaves b queued although
  // it is ready.
  loop.task_runner()->PostTask(FROM_HERE, MakeClosure([&] {
                                 log += "a";
                                 MessageLoop::current()->QuitNow();
                               }));
  loop.task_runner()->PostTask(FROM_HERE, Append(&log, "b"));
  loop.Run();
  EXPECT_EQ("a", log);
  // This quit lands behind the leftover b, so the second Run serves b before it ends.
  loop.task_runner()->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  loop.Run();
  EXPECT_EQ("ab", log);
}

struct Observer : MessageLoop::DestructionObserver {
  void WillDestroyCurrentMessageLoop() override { ++notified; }
  int notified = 0;
};

TEST_P(MessageLoopTypeTest, DestructionObserversAreNotifiedOnce) {
  // Both outlive the loop, which calls its observers while it is being destroyed.
  Observer kept, removed;
  {
    MessageLoop loop(GetParam());
    EXPECT_EQ(&loop, MessageLoop::current());
    loop.AddDestructionObserver(&kept);
    // Adding the same observer twice must still give one notification.
    loop.AddDestructionObserver(&kept);
    loop.AddDestructionObserver(&removed);
    loop.RemoveDestructionObserver(&removed);
  }
  EXPECT_EQ(nullptr, MessageLoop::current());
  EXPECT_EQ(1, kept.notified);
  EXPECT_EQ(0, removed.notified);
}

// The delay is in whole milliseconds, rounded up so that a wait does not end before the task is
// due: 1001 us gives 2. Overdue times give 0, and 3000000000000 us, or 3000000000 ms, is clamped
// to INT32_MAX.
TEST(MessagePumpTest, CurrentDelayRoundsUp) {
  TimeTicks now = TimeTicks::FromInternalValue(1000000);
  struct Case {
    int64_t ahead_us;
    int expected;
  } cases[] = {
      {400, 1}, {1000, 1}, {1001, 2}, {0, 0}, {-5000, 0}, {INT64_C(3000000000000), INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, GetCurrentDelay(now + TimeDelta::FromMicroseconds(c.ahead_us), now))
        << c.ahead_us;
  }
  // A null time means that no delayed work is pending, which -1 keeps apart from the 0 of work
  // already due.
  EXPECT_EQ(-1, GetCurrentDelay(TimeTicks(), now));
}

TEST_P(MessageLoopTypeTest, PumpWakesOnWorkFromAnotherThread) {
  std::unique_ptr<MessageLoop> loop =
      MessageLoop::CreateUnbound(GetParam(), MessageLoop::MessagePumpFactory());
  scoped_refptr<SingleThreadTaskRunner> runner = loop->task_runner();
  WaitableEvent bound(true, false);
  WaitableEvent ran(true, false);
  std::thread pump_thread([&] {
    loop->BindToCurrentThread();
    // Signalled before Run, so the first post may arrive either before the pump sleeps or during
    // its sleep, and both must work.
    bound.Signal();
    loop->Run();  // sleeps without a time-out: nothing is delayed
    loop.reset();
  });
  bound.Wait();
  // The pump may already sleep; each post must wake it.
  for (int i = 0; i < 50; ++i) {
    // Waiting for each step before the next post lets the pump run out of work again, so the loop
    // tries up to 50 separate wake-ups instead of one that serves a batch. The ten seconds only
    // bound a failure.
    WaitableEvent step(false, false);
    runner->PostTask(FROM_HERE, MakeClosure([&step] { step.Signal(); }));
    EXPECT_TRUE(step.TimedWait(TimeDelta::FromSeconds(10)));
  }
  runner->PostTask(FROM_HERE, MakeClosure([&ran] { ran.Signal(); }));
  runner->PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  pump_thread.join();
  // A zero time-out is enough: the pump thread has been joined, so the signal must already be
  // there.
  EXPECT_TRUE(ran.TimedWait(TimeDelta()));
}

// Runs each parameterized case with both pumps and ends the test name with the pump's name, as in
// Pumps/MessageLoopTypeTest.QuitNowLeavesLaterTasksQueued/DefaultPump.
INSTANTIATE_TEST_SUITE_P(Pumps, MessageLoopTypeTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_UI),
                         [](const testing::TestParamInfo<MessageLoop::Type>& info) {
                           return info.param == MessageLoop::TYPE_UI ? "WindowMessagePump"
                                                                     : "DefaultPump";
                         });

}  // namespace
}  // namespace base
