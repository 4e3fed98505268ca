/*
 * Checks the order, timing and lifetime of tasks in MessageLoop and its proxy, together with the
 * time types they rely on. Most tests run the loop on the test's own thread: they post closures,
 * move a simulated clock with AdvanceClock and call RunUntilIdle, then compare a string or list
 * that the closures filled. Because the clock moves on request, due times can be checked to the
 * millisecond. Where the requests to the pump matter, CountingPump takes its place and the test
 * calls RunWork by hand.
 */
#include "setup_base/message_loop/message_loop.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime_test_support.h"
#include "setup_base/message_loop/message_loop_proxy.h"
#include "setup_base/time/time.h"
#include "winshim/windows.h"

namespace {

using obase::MessageLoop;
using obase::MessageLoopProxy;
using obase::TimeDelta;
using obase::TimeTicks;

class MessageLoopTest : public runtime_test::RuntimeTest {
 protected:
  // Runs `loop` on this thread until it goes idle after everything posted so far. The quit task
  // is non-nestable, so it always reaches the outermost run.
  static void RunUntilIdle(MessageLoop& loop) {
    // The flag asks the run to end once idle, not at once: delayed tasks that are already due
    // still run after this task.
    loop.PostNonNestableTask([&loop] { loop.run_record()->quit_received = true; });
    loop.RunWithDispatcher(nullptr);
  }
};

// "i" needs no delay and runs first. "b" is due at 5 ms, the other three at 10 ms, and that tie is
// settled by posting order: a, c, d.
TEST_F(MessageLoopTest, DelayedTasksRunByDueTimeThenInPostingOrder) {
  MessageLoop loop;
  std::string order;
  loop.PostDelayedTask([&] { order += "a"; }, TimeDelta::FromMilliseconds(10));
  loop.PostDelayedTask([&] { order += "b"; }, TimeDelta::FromMilliseconds(5));
  loop.PostDelayedTask([&] { order += "c"; }, TimeDelta::FromMilliseconds(10));
  loop.PostDelayedTask([&] { order += "d"; }, TimeDelta::FromMilliseconds(10));
  loop.PostTask([&] { order += "i"; });
  winshim::test::AdvanceClock(10);
  RunUntilIdle(loop);
  EXPECT_EQ(order, "ibacd");
}

TEST_F(MessageLoopTest, DelayedTaskWaitsForItsTimeOnTheClock) {
  MessageLoop loop;
  bool ran = false;
  loop.PostDelayedTask([&] { ran = true; }, TimeDelta::FromMilliseconds(50));
  // One millisecond short of the 50, so the first run must end with the task still waiting. The
  // same loop is then run again.
  winshim::test::AdvanceClock(49);
  RunUntilIdle(loop);
  EXPECT_FALSE(ran);
  winshim::test::AdvanceClock(1);
  RunUntilIdle(loop);
  EXPECT_TRUE(ran);
}

TEST_F(MessageLoopTest, NonNestableTaskPostedInANestedRunWaitsForTheOuterRun) {
  MessageLoop loop;
  std::vector<std::string> order;
  loop.PostTask([&] {
    loop.PostNonNestableTask([&] { order.push_back("non-nestable"); });
    loop.PostTask([&] {
      order.push_back("nested");
      EXPECT_EQ(loop.run_record()->run_depth, 2);
      // This ends the inner run alone, since each run has its own record. The outer one ends
      // through the task from RunUntilIdle, which as a non-nestable task cannot run in here.
      loop.run_record()->quit_received = true;
    });
    // While a task runs, the loop refuses to start others unless this is set. Without it the
    // nested run would never reach the task that ends it.
    loop.SetNestableTasksAllowed(true);
    loop.RunWithDispatcher(nullptr);
    order.push_back("outer task end");
  });
  RunUntilIdle(loop);
  EXPECT_EQ(order, (std::vector<std::string>{"nested", "outer task end", "non-nestable"}));
}

TEST_F(MessageLoopTest, ProxyWithZeroDelayPostsAnImmediateTask) {
  MessageLoop loop;
  std::string order;
  // A zero delay must not take the detour through the delayed tasks, or "b" would overtake "a".
  loop.message_loop_proxy()->PostDelayedTask([&] { order += "a"; }, TimeDelta());
  loop.PostTask([&] { order += "b"; });
  RunUntilIdle(loop);
  EXPECT_EQ(order, "ab");
  // A real delay goes through the delayed heap: the later immediate task overtakes it.
  order.clear();
  loop.message_loop_proxy()->PostDelayedTask([&] { order += "a"; }, TimeDelta::FromMilliseconds(1));
  loop.PostTask([&] { order += "b"; });
  winshim::test::AdvanceClock(1);
  RunUntilIdle(loop);
  EXPECT_EQ(order, "ba");
}

TEST_F(MessageLoopTest, DetachedProxyRefusesPostsAndIsOnNoThread) {
  std::shared_ptr<MessageLoopProxy> proxy;
  {
    MessageLoop loop;
    // The proxy is shared and may outlive its loop; after the loop's end it has to refuse posts
    // instead of reaching for a dead object.
    proxy = loop.message_loop_proxy();
    EXPECT_TRUE(proxy->IsOnLoopThread());
    EXPECT_EQ(MessageLoop::current(), &loop);
  }
  EXPECT_EQ(MessageLoop::current(), nullptr);
  auto payload = std::make_shared<int>(0);
  // The weak pointer tells whether a refused closure still exists somewhere: it expires once the
  // last copy of payload is gone.
  std::weak_ptr<int> watch = payload;
  EXPECT_FALSE(proxy->PostTask([payload] {}));
  EXPECT_FALSE(proxy->PostDelayedTask([payload] {}, TimeDelta::FromMilliseconds(1)));
  EXPECT_FALSE(proxy->PostNonNestableTask([payload] {}));
  EXPECT_FALSE(proxy->PostNonNestableDelayedTask([payload] {}, TimeDelta::FromMilliseconds(1)));
  payload.reset();
  EXPECT_TRUE(watch.expired());  // Refused closures are dropped, not kept.
  EXPECT_FALSE(proxy->IsOnLoopThread());
}

TEST_F(MessageLoopTest, ProxyIsNotOnLoopThreadFromAnotherThread) {
  MessageLoop loop;
  // Starts as true, so the expected false has to come from the other thread.
  bool on_loop_thread = true;
  std::thread other([&] { on_loop_thread = loop.message_loop_proxy()->IsOnLoopThread(); });
  other.join();
  EXPECT_FALSE(on_loop_thread);
}

TEST_F(MessageLoopTest, DestructionDropsPendingTasksUnrunEvenThoseTheyPost) {
  bool ran = false;
  auto payload = std::make_shared<int>(0);
  std::weak_ptr<int> watch = payload;
  auto second = std::make_shared<int>(0);
  std::weak_ptr<int> second_watch = second;
  {
    MessageLoop loop;
    // Posts another task from its destructor, that is, while the loop is throwing its tasks away.
    // The loop has to go on until such late arrivals are gone too.
    struct PostOnDrop {
      MessageLoop* loop;
      std::shared_ptr<int> next;
      bool* ran;
      ~PostOnDrop() {
        if (loop && next) {
          // The closure outlives this object, so it takes copies of the members and not the
          // object's address.
          auto n = next;
          bool* r = ran;
          loop->PostDelayedTask([n, r] { *r = true; }, TimeDelta::FromMilliseconds(5));
        }
      }
    };
    // A type with a declared destructor gets no implicit move, so the temporary is copied into the
    // shared object. It therefore posts a task of its own when this statement ends, besides the
    // one posted when the loop drops the closure.
    auto dropper = std::make_shared<PostOnDrop>(PostOnDrop{&loop, std::move(second), &ran});
    loop.PostDelayedTask([payload, dropper, &ran] { ran = true; }, TimeDelta::FromSeconds(60));
    loop.PostTask([&ran] { ran = true; });
    // After these two resets the pending closure is the sole owner of both objects, so dropping it
    // is what destroys them.
    payload.reset();
    dropper.reset();
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(second_watch.expired());
}

// A pump that only counts what the loop asks of it.
class CountingPump : public obase::MessagePump {
 public:
  void Run(Delegate*) override {}
  void Quit() override {}
  void ScheduleWork() override { ++schedule_work; }
  void ScheduleDelayedWork(const TimeTicks& due) override { delayed.push_back(due); }
  int schedule_work = 0;
  std::vector<TimeTicks> delayed;
};

class CountingLoop : public MessageLoop {
 public:
  // The test keeps its own shared pointer to the pump and reads the counters while the loop uses
  // it.
  explicit CountingLoop(std::shared_ptr<CountingPump> pump)
      : MessageLoop(Type::kDefault, std::move(pump)) {}
  using MessageLoop::RunWork;
};

TEST_F(MessageLoopTest, OnlyThePostIntoAnEmptyIncomingQueueWakesThePump) {
  auto pump = std::make_shared<CountingPump>();
  CountingLoop loop(pump);
  loop.PostTask([] {});
  loop.PostTask([] {});
  loop.PostDelayedTask([] {}, TimeDelta::FromMilliseconds(3));
  // Three posts, one wake-up: the first finds the incoming queue empty, the others know that the
  // pump has been told. Delayed tasks pass through the same queue.
  EXPECT_EQ(pump->schedule_work, 1);
  EXPECT_TRUE(loop.RunWork());  // Takes the whole batch, runs one.
  loop.PostTask([] {});
  EXPECT_EQ(pump->schedule_work, 2);
}

TEST_F(MessageLoopTest, DelayedTaskReachingTheTopSchedulesDelayedWork) {
  auto pump = std::make_shared<CountingPump>();
  CountingLoop loop(pump);
  TimeTicks now = TimeTicks::Now();
  loop.PostDelayedTask([] {}, TimeDelta::FromMilliseconds(30));
  loop.PostDelayedTask([] {}, TimeDelta::FromMilliseconds(40));  // Not the top.
  loop.PostDelayedTask([] {}, TimeDelta::FromMilliseconds(20));
  EXPECT_FALSE(loop.RunWork());  // Moving to the heap is not work.
  // The 30 ms task is the first on top and the 20 ms task replaces it, so each is announced. The
  // 40 ms task never reaches the top.
  ASSERT_EQ(pump->delayed.size(), 2u);
  EXPECT_EQ(pump->delayed[0], now + TimeDelta::FromMilliseconds(30));
  EXPECT_EQ(pump->delayed[1], now + TimeDelta::FromMilliseconds(20));
}

TEST_F(MessageLoopTest, TimeTicksKeepsGrowingAcrossTheTickClockWrap) {
  DWORD now = timeGetTime();
  // Puts the 32-bit tick count at 4294967290, five below its maximum. Ten milliseconds later it
  // has wrapped around to 4, while TimeTicks must still be exactly 10 ms further on.
  winshim::test::SetTickOffset(0xFFFFFFFFu - 5 - now);
  TimeTicks before = TimeTicks::Now();
  winshim::test::AdvanceClock(10);
  EXPECT_LT(timeGetTime(), 10u);
  TimeTicks after = TimeTicks::Now();
  EXPECT_GT(after, before);
  EXPECT_EQ((after - before).InMilliseconds(), 10);
  EXPECT_EQ(after.ToInternalValue() % 1000, 0);
  // The offset is shared state and would shift the clock of the tests that follow.
  winshim::test::SetTickOffset(0);
}

TEST_F(MessageLoopTest, TimeExplodesToLocalFields) {
  obase::Time::Exploded exploded{};
  obase::Time::Now().LocalExplode(&exploded);
  EXPECT_GE(exploded.year, 2024);
  EXPECT_GE(exploded.month, 1);
  EXPECT_LE(exploded.month, 12);
  // A negative time has no calendar fields; the result is zeros and not a date before the epoch.
  obase::Time::FromInternalValue(-1).LocalExplode(&exploded);
  EXPECT_EQ(exploded.year, 0);
  EXPECT_EQ(exploded.month, 0);
}

class RecordingObserver : public MessageLoop::TaskObserver {
 public:
  explicit RecordingObserver(std::string* log) : log_(log) {}
  void PreProcessTask() override { *log_ += "<"; }
  void PostProcessTask() override { *log_ += ">"; }

 private:
  std::string* log_;
};

TEST_F(MessageLoopTest, TaskObserversSurroundEachTask) {
  MessageLoop loop;
  std::string log;
  RecordingObserver observer(&log);
  loop.AddTaskObserver(&observer);
  loop.PostTask([&] { log += "t"; });
  loop.PostTask([&] {
    log += "r";
    // Takes effect at once, so the call after this very task is skipped. The quit task that
    // follows leaves no marks either.
    loop.RemoveTaskObserver(&observer);
  });
  RunUntilIdle(loop);
  EXPECT_EQ(log, "<t><r");  // Removed inside its task: no "after" call.
}

class CountingDestructionObserver : public MessageLoop::DestructionObserver {
 public:
  void PreDestroyCurrentMessageLoop() override {
    ++calls;
    // An observer may still need the loop to clean up, so it must be told before the loop stops
    // being the current one.
    loop_was_current = MessageLoop::current() != nullptr;
  }
  int calls = 0;
  bool loop_was_current = false;
};

TEST_F(MessageLoopTest, DestructionObserversAreToldOnce) {
  CountingDestructionObserver kept;
  CountingDestructionObserver removed;
  {
    MessageLoop loop;
    loop.AddDestructionObserver(&kept);
    loop.AddDestructionObserver(&removed);
    loop.RemoveDestructionObserver(&removed);
  }
  EXPECT_EQ(kept.calls, 1);
  EXPECT_TRUE(kept.loop_was_current);
  EXPECT_EQ(removed.calls, 0);
}

TEST_F(MessageLoopTest, EmptyClosureRaisesTheBadCallError) {
  MessageLoop loop;
  // Posting an empty closure is accepted; the exception comes from the run that calls it.
  loop.PostTask(obase::StdClosure());
  EXPECT_THROW(loop.RunWithDispatcher(nullptr), std::bad_function_call);
}

}  // namespace
