/*
 * Checks that a task posted by numeric identifier runs on the thread registered under it, and that
 * posting is refused while nothing is registered there. The usual path is to create a thread,
 * start it, wait until its init step has registered the identifier, post through RunOn and then
 * stop it. Tasks write to locals of the test body, so events or atomics order those accesses
 * between the two threads. Registrations are shared by the whole process, which is why the cases
 * use different numbers, 7001 to 7009.
 */
#include "extension/thread/framework_thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/synchronization/waitable_event.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "gtest/gtest.h"
#include "testing/wait.h"

namespace obase {
namespace {

using base::TimeDelta;
using base::WaitableEvent;

// Runs `task` on the thread registered under `id` and waits for it.
bool RunOn(int64_t id, const std::function<void()>& task) {
  // Shared with the posted closure because a timeout lets this function return while the task is
  // still queued or running, and the late Signal needs a live event. Locals that the task itself
  // captured by reference get no such protection.
  auto done = std::make_shared<WaitableEvent>(false, false);
  if (!ThreadManager::PostTask(id, [task, done] {
        task();
        done->Signal();
      })) {
    // False therefore has two causes: the post was refused, or the task did not finish within ten
    // seconds.
    return false;
  }
  return done->TimedWait(TimeDelta::FromSeconds(10));
}

TEST(ThreadManagerTest, UnregisteredIdentifierRefusesAndNeverRuns) {
  std::atomic<bool> ran{false};
  EXPECT_FALSE(ThreadManager::PostTask(7001, [&ran] { ran = true; }));
  EXPECT_FALSE(ran);
}

// If the inner post ran inline the log would read "acb". RunOn returns once the outer task has
// ended, which may be before "c" is appended, so the log is read only after the second event.
TEST(ThreadManagerTest, PostToOwnIdentifierRunsLaterNeverInline) {
  auto thread = CreateFrameworkThread(7002, "own_poster");
  ASSERT_TRUE(thread->Start());
  // Start may return before the init step has registered the identifier, so a post made without
  // this wait could be refused.
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  std::string log;
  WaitableEvent done(false, false);
  EXPECT_TRUE(RunOn(7002, [&] {
    log += "a";
    EXPECT_TRUE(ThreadManager::PostTask(7002, [&] {
      log += "c";
      done.Signal();
    }));
    log += "b";
  }));
  EXPECT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_EQ("abc", log);
  thread->Stop();
  EXPECT_FALSE(ThreadManager::PostTask(7002, [] {}));
}

// The gate holds the init hook just before registration, which makes the early refusal certain
// instead of a matter of timing. Start has to return while the hook is still blocked, otherwise
// the Signal below it would never be reached.
TEST(ThreadManagerTest, PostBeforeInitRegistersIsRefused) {
  WaitableEvent gate(true, false);
  auto thread = std::make_unique<FrameworkThread>("late_init");
  thread->SetInitHook([&gate] {
    gate.Wait();
    ThreadManager::RegisterThread(7003);
  });
  thread->SetCleanupHook([] { ThreadManager::UnregisterThread(); });
  ASSERT_TRUE(thread->Start());
  EXPECT_FALSE(ThreadManager::PostTask(7003, [] {}));
  gate.Signal();
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  EXPECT_TRUE(RunOn(7003, [] {}));
  thread->Stop();
  EXPECT_FALSE(ThreadManager::PostTask(7003, [] {}));
}

TEST(ThreadManagerTest, DuplicateIdentifierStaysWithTheFirstThread) {
  auto first = CreateFrameworkThread(7004, "first");
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(first->WaitUntilThreadStarted());
  // Starts as true so that the later check fails if the hook never ran.
  std::atomic<bool> second_registered{true};
  auto second = std::make_unique<FrameworkThread>("second");
  second->SetInitHook([&] { second_registered = ThreadManager::RegisterThread(7004); });
  // Runs on the second thread during Stop. Its registration was refused, so it has nothing to give
  // up and must not remove the first thread's entry.
  second->SetCleanupHook([] { EXPECT_FALSE(ThreadManager::UnregisterThread()); });
  ASSERT_TRUE(second->Start());
  ASSERT_TRUE(second->WaitUntilThreadStarted());
  EXPECT_FALSE(second_registered);
  second->Stop();  // unregistering the second removes nothing
  std::string name;
  // The thread name shows which of the two threads really served the identifier.
  EXPECT_TRUE(RunOn(7004, [&name] { name = base::PlatformThread::GetName(); }));
  EXPECT_EQ("first", name);
  first->Stop();
}

// Registrations are counted per thread: one from the start, two after the repeated call, one after
// the first drop. The identifier keeps working until Stop gives up the last one.
TEST(ThreadManagerTest, DoubleRegistrationNeedsTwoUnregistrations) {
  auto thread = CreateFrameworkThread(7005, "twice");
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  bool again = false, first_drop = false;
  EXPECT_TRUE(RunOn(7005, [&] {
    again = ThreadManager::RegisterThread(7005);
    first_drop = ThreadManager::UnregisterThread();
  }));
  EXPECT_TRUE(again);
  EXPECT_TRUE(first_drop);
  EXPECT_TRUE(RunOn(7005, [] {}));  // still registered once
  // Preset to the wrong answer, so only a refused registration can turn it false.
  bool negative = true;
  EXPECT_TRUE(RunOn(7005, [&] { negative = ThreadManager::RegisterThread(-3); }));
  EXPECT_FALSE(negative);
  EXPECT_FALSE(ThreadManager::PostTask(-3, [] {}));
  thread->Stop();
  EXPECT_FALSE(ThreadManager::PostTask(7005, [] {}));
}

// The test body runs on gtest's own thread, which is no FrameworkThread, so both calls fail.
TEST(ThreadManagerTest, RegistrationNeedsAFrameworkThread) {
  EXPECT_FALSE(ThreadManager::RegisterThread(7006));
  EXPECT_FALSE(ThreadManager::UnregisterThread());
}

TEST(ThreadManagerTest, CurrentThreadPostsAndDelays) {
  auto thread = CreateFrameworkThread(7007, "current");
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  std::string log;
  WaitableEvent done(false, false);
  base::TimeTicks posted, ran;
  EXPECT_TRUE(RunOn(7007, [&] {
    posted = base::TimeTicks::Now();
    // Without an identifier the post goes to the calling thread. It is posted first but due after
    // 20 ms, while a zero delay queues in posting order with plain tasks, giving
    // "zero;now;delayed".
    EXPECT_TRUE(ThreadManager::PostDelayedTask(
        [&] {
          log += "delayed";
          ran = base::TimeTicks::Now();
          done.Signal();
        },
        TimeDelta::FromMilliseconds(20)));
    EXPECT_TRUE(ThreadManager::PostDelayedTask([&] { log += "zero;"; }, TimeDelta()));
    EXPECT_TRUE(ThreadManager::PostTask([&] { log += "now;"; }));
  }));
  EXPECT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_EQ("zero;now;delayed", log);
  EXPECT_GE((ran - posted).InMilliseconds(), 20);
  thread->Stop();
}

TEST(ThreadManagerTest, PostReportsARunnerThatRefused) {
  // Registered without a cleanup hook, so the identifier outlives the thread's loop. Kept for the
  // life of the process: the registry keeps pointing at it.
  static FrameworkThread* thread = new FrameworkThread("quits_alone");
  thread->SetInitHook([] { ThreadManager::RegisterThread(7008); });
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(thread->WaitUntilThreadStarted());
  // The loop ends from within while the identifier stays registered, so a later false comes from
  // the runner and not from a missing entry. Quitting takes effect at some later moment, hence the
  // polling.
  ASSERT_TRUE(ThreadManager::PostTask(7008, [] { base::MessageLoop::current()->QuitWhenIdle(); }));
  // Once the loop is gone its runner refuses, and the manager says so.
  EXPECT_TRUE(ov_testing::WaitUntil([] { return !ThreadManager::PostTask(7008, [] {}); }));
  thread->Stop();
}

TEST(ThreadManagerTest, RunnerHelpersPostCopies) {
  auto thread = CreateFrameworkThread(7009, "helpers");
  ASSERT_TRUE(thread->Start());
  WaitableEvent done(false, false);
  std::atomic<int> count{0};
  // Posts straight to the runner, so this test needs no wait for the registration.
  EXPECT_TRUE(PostTaskToRunner(thread->task_runner(), FROM_HERE, [&] { ++count; }));
  EXPECT_TRUE(PostDelayedTaskToRunner(
      thread->task_runner(), FROM_HERE,
      [&] {
        ++count;
        done.Signal();
      },
      TimeDelta::FromMilliseconds(1)));
  EXPECT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_EQ(2, count.load());
  thread->Stop();
  WrapStdClosure(StdClosure()).Run();  // an empty closure stays empty and does nothing
}

TEST(ServiceThreadsTest, NamesOfTheServiceIdentifiers) {
  EXPECT_STREQ("AuthService", ServiceThreadName(kThreadAuthService));
  EXPECT_STREQ("DeviceThread", ServiceThreadName(kThreadDevice));
  EXPECT_STREQ("PreRovorivThread", ServiceThreadName(kThreadPreRovoriv));
  EXPECT_STREQ("RovorivThread", ServiceThreadName(kThreadRovoriv));
  EXPECT_STREQ("ChatroomService", ServiceThreadName(kThreadChatroomService));
  EXPECT_STREQ("CommandChannel", ServiceThreadName(kThreadCommandChannel));
  // Numbers without a service name give a null pointer, not an empty string.
  EXPECT_EQ(nullptr, ServiceThreadName(6));
  EXPECT_EQ(nullptr, ServiceThreadName(-1));
}

}  // namespace
}  // namespace obase
