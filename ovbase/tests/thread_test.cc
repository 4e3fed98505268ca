/*
 * Exercises the worker thread's life cycle from start to join, and the registry that maps thread
 * ids to names. Work reaches a worker through the task runner obtained after Start; Stop lets
 * tasks that are due finish, joins, and takes the runner away. Plain variables written by a worker
 * are read here after a join or an event, which puts the write before the read.
 */
#include "base/threading/thread.h"

#include <atomic>
#include <string>
#include <thread>

#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_name_registry.h"
#include "gtest/gtest.h"
#include "task_test_util.h"

namespace base {
namespace {

using testing_util::OnDestroy;

TEST(ThreadTest, StartThenStopRunsEverythingPostedBefore) {
  std::string log;  // written only by the worker, read after the join
  Thread thread("worker");
  ASSERT_TRUE(thread.Start());
  auto runner = thread.task_runner();
  for (int i = 0; i < 20; ++i) {
    // Tasks that post more work show that Stop does not cut the chain: the twenty inner tasks
    // still run, although some may be posted after Stop was called.
    runner->PostTask(FROM_HERE, MakeClosure([&log, runner] {
                       log += "t";
                       runner->PostTask(FROM_HERE, MakeClosure([&log] { log += "p"; }));
                     }));
  }
  // A task not due for an hour is dropped, but its closure is still destroyed. The D at the very
  // end of the log shows that this happens after the other tasks have run. `log` is declared
  // before the thread because this destructor writes to it.
  runner->PostDelayedTask(
      FROM_HERE, MakeClosure([&log, g = OnDestroy([&log] { log += "D"; })] { log += "X"; }),
      TimeDelta::FromHours(1));
  thread.Stop();
  EXPECT_EQ(20, std::count(log.begin(), log.end(), 't'));
  EXPECT_EQ(20, std::count(log.begin(), log.end(), 'p'));
  EXPECT_EQ(std::string::npos, log.find('X'));
  EXPECT_EQ('D', log.back());
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.task_runner());
  EXPECT_FALSE(runner->PostTask(FROM_HERE, MakeClosure([] {})));
  thread.Stop();  // twice is harmless
}

TEST(ThreadTest, NeverStartedThreadIsDestroyedWithoutWaiting) {
  Thread thread("idle");
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(thread.WaitUntilThreadStarted());
  EXPECT_FALSE(thread.task_runner());
}

class InitThread : public Thread {
 public:
  InitThread() : Thread("init") {}
  // Stop has to be called here, not left to the base destructor: by then the flags and the CleanUp
  // override of this class would be gone while the thread might still use them.
  ~InitThread() override { Stop(); }
  std::atomic<bool> init_done{false};
  std::atomic<bool> cleaned_up{false};

 protected:
  void Init() override { init_done = true; }
  void CleanUp() override { cleaned_up = true; }
};

TEST(ThreadTest, WaitUntilThreadStartedSeesInitFinished) {
  InitThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.WaitUntilThreadStarted());
  EXPECT_TRUE(thread.init_done);
  EXPECT_TRUE(thread.IsRunning());
  thread.Stop();
  EXPECT_TRUE(thread.cleaned_up);
}

TEST(ThreadTest, ThreadRunsUnderItsNameAndCanRestart) {
  Thread thread("named_worker_thread");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(thread.Start());
    WaitableEvent done(false, false);
    std::string seen_name;
    bool on_thread = false;
    // The runner is fetched again in each round, since one from before a Stop takes no more tasks.
    auto runner = thread.task_runner();
    runner->PostTask(FROM_HERE, MakeClosure([&] {
                       seen_name = PlatformThread::GetName();
                       on_thread = runner->RunsTasksOnCurrentThread();
                       done.Signal();
                     }));
    ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
    EXPECT_EQ("named_worker_thread", seen_name);
    EXPECT_TRUE(on_thread);
    EXPECT_FALSE(runner->RunsTasksOnCurrentThread());
    thread.Stop();
  }
}

TEST(ThreadTest, DestructorStopsRunningThread) {
  std::atomic<int> ran{0};
  {
    Thread thread("scoped");
    ASSERT_TRUE(thread.Start());
    thread.task_runner()->PostTask(FROM_HERE, MakeClosure([&] { ++ran; }));
  }
  EXPECT_EQ(1, ran.load());
}

TEST(ThreadTest, StopFromOwnThreadIsFatal) {
  // The threadsafe style re-executes the test binary for the child process, because a plain fork
  // is unreliable with threads around.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The last Stop in the block keeps the child waiting for the worker, so the task with the fatal
  // inner Stop gets to run.
  EXPECT_DEATH(
      {
        Thread thread("self_stopper");
        thread.Start();
        thread.task_runner()->PostTask(FROM_HERE, MakeClosure([&thread] { thread.Stop(); }));
        thread.Stop();
      },
      "Stop on own thread");
}

TEST(ThreadNameRegistryTest, MainThreadAndUnknownIds) {
  ThreadNameRegistry registry;
  EXPECT_STREQ("", registry.GetName(4242));
  registry.SetName(4242, "main-ish");
  EXPECT_STREQ("main-ish", registry.GetName(4242));

  registry.RegisterThread(0x10, 77);
  EXPECT_STREQ("", registry.GetName(77));
  registry.SetName(77, "worker");
  EXPECT_STREQ("worker", registry.GetName(77));
  EXPECT_STREQ("main-ish", registry.GetName(4242));  // naming a registered id keeps the main one

  registry.RemoveName(0x10, 77);
  EXPECT_STREQ("", registry.GetName(77));
}

TEST(ThreadNameRegistryTest, EqualNamesShareOneCopyAndStayValid) {
  ThreadNameRegistry registry;
  registry.RegisterThread(1, 11);
  registry.RegisterThread(2, 12);
  registry.SetName(11, "same");
  // The text is built at run time so that its pointer differs from the literal's; an equal result
  // pointer then proves a shared copy.
  registry.SetName(12, std::string("sa") + "me");
  const char* first = registry.GetName(11);
  EXPECT_EQ(first, registry.GetName(12));
  registry.RemoveName(1, 11);
  EXPECT_STREQ("same", first);
}

TEST(ThreadNameRegistryTest, RemoveKeepsIdReusedByAnotherHandle) {
  ThreadNameRegistry registry;
  registry.RegisterThread(1, 50);
  registry.RegisterThread(2, 50);  // the id was reused by a new thread
  registry.SetName(50, "new");
  // Removal needs both handle and id to match: 50 now belongs to handle 2, so the late removal for
  // handle 1 leaves the name.
  registry.RemoveName(1, 50);
  EXPECT_STREQ("new", registry.GetName(50));
}

}  // namespace
}  // namespace base
