/*
 * Checks timers on a live loop thread, callbacks run when an exit manager goes away, singletons
 * tied to such a manager, and a reader-writer spin lock. The timer tests block the loop, start or
 * cancel timers, release the loop, and then wait for a later delayed task before reading the
 * counts. The singleton tests depend on when the manager is released or the process exits. Tag
 * types keep the managers of different tests apart.
 */
#include "ov_base/timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ov_base/at_exit_manager.h"
#include "ov_base/base_thread.h"
#include "ov_base/rw_spin_lock.h"
#include "ov_base/singleton.h"
#include "testing/wait.h"

namespace ov_base {
namespace {

// Waits until the loop has run a task due after_ms from now. Timers due earlier have had their
// turn by then: with 5 ms timers and a 30 ms drain, a count still at zero means the timer was
// cancelled. A failed ASSERT here returns from Drain alone, not from the calling test.
void Drain(BaseThread& thread, int after_ms) {
  // Shared with the task, so the promise still exists if the wait times out and the task runs
  // after this function has returned.
  auto done = std::make_shared<std::promise<void>>();
  thread.PostDelayedTask(after_ms, [done] { done->set_value(); });
  ASSERT_EQ(done->get_future().wait_for(ov_testing::kWaitLimit), std::future_status::ready);
}

// Gives each test a running loop thread. Timers local to a test body are destroyed before TearDown
// stops that thread.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(thread_->Start()); }
  void TearDown() override { thread_->Stop(); }
  // Keeps the loop's thread busy until the returned promise is kept, so no timer fires before
  // the test is done with it, however slow the machine.
  std::shared_ptr<std::promise<void>> HoldTheLoop() {
    auto release = std::make_shared<std::promise<void>>();
    auto held = std::make_shared<std::promise<void>>();
    // The task waits on a shared future and does not own the release promise. Because it calls
    // wait() and not get(), a promise destroyed unkept, as on an early return from a test, also
    // ends the wait without throwing.
    thread_->PostTask([held, released = release->get_future().share()] {
      held->set_value();
      released.wait();
    });
    // Returns only once the loop is inside the blocking task; otherwise a timer started by the
    // caller might still fire first.
    held->get_future().wait();
    return release;
  }
  std::shared_ptr<BaseThread> thread_ = std::make_shared<BaseThread>("timer");
};

TEST_F(TimerTest, RestartRunsOnlyTheSecondTask) {
  Timer timer(thread_->GetTaskLoop());
  // Atomic because the loop's thread increments them while the test's thread reads them.
  std::atomic<int> first{0}, second{0};
  const auto release = HoldTheLoop();
  timer.Start(5, [&] { ++first; });
  // Both starts happen while the loop is held, so the first task is still pending when it is
  // replaced. Had it survived, first would be 1 after the drain.
  timer.Start(5, [&] { ++second; });
  release->set_value();
  Drain(*thread_, 30);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(timer.IsRunning());  // stays set after the task ran
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(TimerTest, StopAndDestructionCancel) {
  std::atomic<int> runs{0};
  Timer stopped(thread_->GetTaskLoop());
  const auto release = HoldTheLoop();
  stopped.Start(5, [&] { ++runs; });
  stopped.Stop();
  EXPECT_FALSE(stopped.IsRunning());
  {
    Timer destroyed(thread_->GetTaskLoop());
    destroyed.Start(5, [&] { ++runs; });
  }
  release->set_value();
  Drain(*thread_, 30);
  EXPECT_EQ(runs, 0);
}

TEST_F(TimerTest, WithoutALoopUsesTheCallingThreadsLoopOrNothing) {
  std::atomic<int> runs{0};
  Timer orphan(nullptr);
  // Had this zero-delay task run, runs would not be exactly 1 at the end.
  orphan.Start(0, [&] { ++runs; });  // this test thread has no loop
  auto timer = std::make_shared<Timer>(nullptr);
  auto posted = std::make_shared<std::promise<void>>();
  // The task holds its own reference to the timer, and inside it the calling thread is the loop's
  // thread, so this Start finds a loop where the orphan's did not.
  thread_->PostTask([&, timer, posted] {
    timer->Start(1, [&, posted] {
      // Counted before the promise is kept, so the waiting test is sure to see the increment.
      ++runs;
      posted->set_value();
    });
  });
  ASSERT_EQ(posted->get_future().wait_for(ov_testing::kWaitLimit), std::future_status::ready);
  EXPECT_EQ(runs, 1);
}

struct TagA {};
struct TagB {};

TEST(AtExitManagerTest, CallbacksRunLastRegisteredFirst) {
  // Declared outside the block because the callbacks write to it when manager is released at the
  // closing brace.
  std::vector<std::string> order;
  {
    auto manager = IAtExitManager<TagA>::GetInstance();
    EXPECT_EQ(manager, IAtExitManager<TagA>::GetInstance());
    manager->RegisterCallback([&] { order.push_back("A"); });
    manager->RegisterCallbackDirect([&] {
      order.push_back("B");
      IAtExitManager<TagA>::GetInstance();  // nested use while running is harmless
    });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
}

struct Counted {
  Counted() { ++created; }
  static std::atomic<int> created;
};
std::atomic<int> Counted::created{0};

TEST(SingletonTest, ForgottenAtExitAndCreatedAfresh) {
  using Forgetting = Singleton<Counted, TagB, 1>;
  // Held across both lookups below, so the instance isn't forgotten between them and the same
  // pointer comes back.
  auto manager = IAtExitManager<TagB>::GetInstance();
  Counted* first = *Forgetting::GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*Forgetting::GetInstance(), first);
  // Read after the first creation, so the later check allows exactly one more construction.
  const int before = Counted::created;
  manager.reset();  // runs the forget callback
  auto again = IAtExitManager<TagB>::GetInstance();
  Counted* second = *Forgetting::GetInstance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Counted::created, before + 1);
  // Forgets the second instance before it is deleted, so the singleton isn't left with a pointer
  // to freed memory.
  again.reset();
  // Forgotten instances are not destroyed by the singleton.
  delete first;
  delete second;
}

struct Once {
  Once() { ++count; }
  static std::atomic<int> count;
};
std::atomic<int> Once::count{0};

TEST(SingletonTest, CreatedOnceAcrossThreads) {
  using Global = Singleton<Once, OVGlobalContext, 0>;
  std::vector<std::thread> threads;
  // Sized up front so that each thread writes only its own element; the joins come before any
  // element is read.
  std::vector<Once*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = *Global::GetInstance(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(Once::count, 1);
}

struct Late {};

// A static built before the singleton is destroyed after it, as the environment state is after
// the component's log: it must find no instance rather than a freed one.
TEST(SingletonTest, AStaticOutlivingTheInstanceFindsItGone) {
  using Global = Singleton<Late, OVGlobalContext, 0>;
  // Runs in a child process, where exit(0) destroys the statics in reverse order of construction.
  // Exit code 4 means no instance was created, 3 that the probe's destructor still found one, and
  // 0 that it was gone. The failure paths use _exit, which ends the child without running more
  // static destructors.
  EXPECT_EXIT(
      {
        struct Probe {
          ~Probe() {
            if (*Global::GetInstance() != nullptr) _exit(3);
          }
        };
        static Probe probe;
        if (*Global::GetInstance() == nullptr) _exit(4);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RWSpinLockTest, WriterWaitsForReadersAndNewReadersWaitForTheWriter) {
  RWSpinLock lock(0, 100);
  // Held through a pointer so that the test can release it at a chosen moment instead of at the
  // end of the scope.
  auto first_reader = std::make_unique<RWSpinLock::ReadGuard>(&lock);
  std::atomic<bool> writer_in{false}, writer_done{false}, reader_saw_writer_done{false};
  std::thread writer([&] {
    RWSpinLock::WriteGuard guard(&lock);
    writer_in = true;
    writer_done = true;
  });
  // The late reader may start only once the writer is known to be waiting; otherwise it could
  // rightly get in first and record false.
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return lock.writer_pending(); }));
  EXPECT_FALSE(writer_in);  // the first reader still holds
  std::thread late_reader([&] {
    RWSpinLock::ReadGuard guard(&lock);
    reader_saw_writer_done = writer_done.load();
  });
  first_reader.reset();
  writer.join();
  late_reader.join();
  EXPECT_TRUE(writer_in);
  EXPECT_TRUE(reader_saw_writer_done);
}

}  // namespace
}  // namespace ov_base
