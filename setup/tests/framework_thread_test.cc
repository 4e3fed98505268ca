/*
 * Checks the life of a framework thread from Start to Stop, the registry that maps integer
 * identifiers to threads, and the posting of immediate and delayed tasks. A small worker class
 * claims its identifier in Init and gives it back in Cleanup, so between Start and Stop a test
 * reaches the worker by posting to that identifier. Init, the posted tasks and Cleanup run on the
 * worker itself. Results that a test polls while the worker runs are therefore atomic, and plain
 * variables are read only after Stop has joined or where no other thread could have written them.
 */
#include "setup_base/thread/framework_thread.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime_test_support.h"
#include "testing/wait.h"
#include "winshim/windows.h"

namespace {

using obase::FrameworkThread;
using obase::MessageLoop;
using obase::ThreadManager;
using obase::TimeDelta;
using ov_testing::WaitUntil;

// A worker that registers under an identifier while it runs.
class RegisteredThread : public FrameworkThread {
 public:
  RegisteredThread(const char* name, int identifier)
      : FrameworkThread(name), identifier_(identifier) {}
  // Stops here, not in a base destructor, because Cleanup is virtual: once this class's part is
  // destroyed, the call would no longer reach the override or its flags.
  ~RegisteredThread() override { Stop(); }

  std::atomic<bool> registered{false};
  std::atomic<bool> cleaned_up{false};

 protected:
  // The outcome is stored, not asserted, since one test expects a refusal.
  void Init() override { registered = ThreadManager::RegisterThread(identifier_); }
  void Cleanup() override {
    // A worker whose registration was refused has nothing to give back.
    if (registered) ThreadManager::UnregisterThread();
    cleaned_up = true;
  }

 private:
  int identifier_;
};

class FrameworkThreadTest : public runtime_test::RuntimeTest {};

TEST_F(FrameworkThreadTest, PostToAnUnregisteredIdentifierRunsNothing) {
  bool ran = false;
  EXPECT_FALSE(ThreadManager::PostTask(7, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST_F(FrameworkThreadTest, StartReturnsAfterInitSoTheStarterMayPostAtOnce) {
  RegisteredThread worker("worker", 2);
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.registered.load());
  EXPECT_TRUE(worker.IsRunning());
  // Zero means "not run yet", as no Windows thread has the identifier 0.
  std::atomic<DWORD> ran_on{0};
  ASSERT_TRUE(ThreadManager::PostTask(2, [&] { ran_on = GetCurrentThreadId(); }));
  ASSERT_TRUE(WaitUntil([&] { return ran_on.load() != 0; }));
  EXPECT_EQ(ran_on.load(), worker.thread_id());
  EXPECT_NE(ran_on.load(), GetCurrentThreadId());
}

TEST_F(FrameworkThreadTest, RunsDefaultUiAndIoLoops) {
  for (MessageLoop::Type type :
       {MessageLoop::Type::kDefault, MessageLoop::Type::kUI, MessageLoop::Type::kIO}) {
    RegisteredThread worker("worker", 3);
    ASSERT_TRUE(worker.Start(type));
    std::atomic<int> kind{-1};
    ASSERT_TRUE(ThreadManager::PostTask(
        3, [&] { kind = static_cast<int>(MessageLoop::current()->type()); }));
    ASSERT_TRUE(WaitUntil([&] { return kind.load() != -1; }));
    EXPECT_EQ(kind.load(), static_cast<int>(type));
    // Joins, so Cleanup has released identifier 3 before the next pass registers it again.
    worker.Stop();
    EXPECT_TRUE(worker.cleaned_up.load());
  }
}

TEST_F(FrameworkThreadTest, StopRunsQueuedTasksAndDropsDelayedOnesNotYetDue) {
  RegisteredThread worker("worker", 2);
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> release{false};
  std::vector<int> ran;
  bool delayed_ran = false;
  auto delayed_payload = std::make_shared<int>(0);
  // Watches the delayed task's payload without owning it, to tell a task that was destroyed from
  // one that merely never ran.
  std::weak_ptr<int> delayed_watch = delayed_payload;
  ThreadManager::PostTask(2, [&] {
    while (!release) std::this_thread::yield();  // Keep the worker busy while we queue.
    ran.push_back(1);
  });
  ThreadManager::PostTask(2, [&] { ran.push_back(2); });
  ThreadManager::PostTask(2, [&, delayed_payload] {
    // Posted from inside the worker because this overload takes no identifier and targets the
    // calling thread's loop.
    ThreadManager::PostDelayedTask([&delayed_ran, delayed_payload] { delayed_ran = true; },
                                   TimeDelta::FromMilliseconds(100));
    ran.push_back(3);
  });
  // From here only the queued closures own the payload, so the watch expires once they are gone.
  delayed_payload.reset();
  // Released from a second thread so that Stop may already be waiting while the first task still
  // spins. Either order gives 1, 2, 3, since all three tasks are queued by now.
  std::thread releaser([&] { release = true; });
  worker.Stop();  // Posts the quit task behind the three and joins.
  releaser.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(delayed_ran);
  EXPECT_TRUE(delayed_watch.expired());
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.thread_handle(), nullptr);
}

TEST_F(FrameworkThreadTest, PostAfterTheThreadStoppedReportsFailure) {
  // This thread keeps its registration: the registry still names it, but its loop is gone.
  class Forgetful : public FrameworkThread {
   public:
    Forgetful() : FrameworkThread("forgetful") {}
    ~Forgetful() override { Stop(); }

   protected:
    void Init() override { ThreadManager::RegisterThread(9); }
  };
  Forgetful worker;
  ASSERT_TRUE(worker.Start());
  worker.Stop();
  bool ran = false;
  EXPECT_FALSE(ThreadManager::PostTask(9, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST_F(FrameworkThreadTest, StopWhenNeverStartedOrTwiceDoesNothing) {
  RegisteredThread worker("worker", 2);
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  // The earlier Stop must leave no trace: a quit request kept from it would end this run early.
  ASSERT_TRUE(worker.Start());
  worker.Stop();
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_TRUE(worker.cleaned_up.load());
}

TEST_F(FrameworkThreadTest, StartTwiceWhileRunningIsRefused) {
  RegisteredThread worker("worker", 2);
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Start());
}

TEST_F(FrameworkThreadTest, StopFromTheThreadItselfSkipsTheJoin) {
  // Tells when its thread has left Run, since nobody can join it.
  class SelfStopping : public RegisteredThread {
   public:
    SelfStopping() : RegisteredThread("self-stopping", 4) {}
    std::atomic<bool> left_run{false};

   protected:
    void Run() override {
      RegisteredThread::Run();
      left_run = true;
    }
  };
  auto worker = std::make_unique<SelfStopping>();
  ASSERT_TRUE(worker->Start());
  std::atomic<bool> stopped{false};
  ThreadManager::PostTask(4, [&] {
    // Stop returns to the task, which carries on and sets the flag; the loop ends only afterwards.
    worker->Stop();  // Would wait for itself.
    stopped = true;
  });
  // With no join, left_run is the sign that the thread is through with Run; destroying the worker
  // before that would let the thread write into a dead object.
  ASSERT_TRUE(WaitUntil([&] { return stopped.load() && worker->left_run.load(); }));
  EXPECT_FALSE(worker->IsRunning());
  EXPECT_EQ(worker->thread_handle(), nullptr);
}

TEST_F(FrameworkThreadTest, RunOnCurrentThreadEndsWithAQuitTaskFromInside) {
  class UiThread : public FrameworkThread {
   public:
    UiThread() : FrameworkThread("ui") {}
    std::string log;

   protected:
    void Init() override {
      log += "init;";
      // Registration comes first because the post below finds this thread by its identifier. The
      // loop is not running yet, so the task waits in the queue, which gives the order
      // "init;task;cleanup;".
      ThreadManager::RegisterThread(1);
      ThreadManager::PostTask(1, [this] {
        log += "task;";
        EXPECT_EQ(ThreadManager::CurrentThread(), this);
        Stop();  // No handle: only posts the quit task.
      });
    }
    void Cleanup() override {
      log += "cleanup;";
      // The thread's record outlives the loop and can still be read in Cleanup.
      EXPECT_TRUE(ThreadManager::CurrentThreadRecord()->quit_requested);
      ThreadManager::UnregisterThread();
    }
  };
  UiThread ui;
  ui.RunOnCurrentThread(MessageLoop::Type::kUI);
  EXPECT_EQ(ui.log, "init;task;cleanup;");
  EXPECT_EQ(ThreadManager::CurrentThread(), nullptr);
  EXPECT_EQ(MessageLoop::current(), nullptr);
}

// Register/unregister cases, each run inside a framework thread's Init.
struct RegistrationCase {
  const char* name;
  std::function<void()> steps;
};

TEST_F(FrameworkThreadTest, RegistrationRules) {
  class Probe : public FrameworkThread {
   public:
    explicit Probe(std::function<void()> steps) : FrameworkThread("probe"), steps_(steps) {}
    ~Probe() override { Stop(); }

   protected:
    void Init() override { steps_(); }

   private:
    std::function<void()> steps_;
  };

  std::vector<RegistrationCase> cases = {
      {"negative identifier", [] { EXPECT_FALSE(ThreadManager::RegisterThread(-1)); }},
      {"unregister with no registration", [] { EXPECT_FALSE(ThreadManager::UnregisterThread()); }},
      {"counted re-registration",
       [] {
         // Registering the same identifier twice raises the count to 2. The first unregister
         // leaves 1 and the mapping stays; the second reaches 0 and removes it, so a third has
         // nothing to undo.
         EXPECT_TRUE(ThreadManager::RegisterThread(5));
         EXPECT_TRUE(ThreadManager::RegisterThread(5));
         EXPECT_TRUE(ThreadManager::UnregisterThread());
         EXPECT_TRUE(ThreadManager::PostTask(5, [] {}));  // Still mapped.
         EXPECT_TRUE(ThreadManager::UnregisterThread());
         EXPECT_FALSE(ThreadManager::PostTask(5, [] {}));
         EXPECT_FALSE(ThreadManager::UnregisterThread());
       }},
      {"A then B keeps both, unregistering erases only B",
       [] {
         EXPECT_TRUE(ThreadManager::RegisterThread(10));
         EXPECT_TRUE(ThreadManager::RegisterThread(11));
         // The record holds one identifier, the latest, but counts both registrations. Two
         // unregisters bring 2 down to 0 and erase 11, the identifier then in the record, while 10
         // stays mapped to this thread.
         EXPECT_EQ(ThreadManager::CurrentThreadRecord()->identifier, 11);
         EXPECT_EQ(ThreadManager::CurrentThreadRecord()->registration_count, 2);
         EXPECT_TRUE(ThreadManager::UnregisterThread());
         EXPECT_TRUE(ThreadManager::UnregisterThread());
         EXPECT_TRUE(ThreadManager::PostTask(10, [] {}));
         EXPECT_FALSE(ThreadManager::PostTask(11, [] {}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe(c.steps);
    // Start returns after Init, so all the steps have run by then.
    ASSERT_TRUE(probe.Start());
    probe.Stop();
  }
  // Only a thread inside Run may register.
  EXPECT_FALSE(ThreadManager::RegisterThread(12));
}

TEST_F(FrameworkThreadTest, IdentifierHeldByAnotherThreadIsRefused) {
  RegisteredThread first("first", 2);
  RegisteredThread second("second", 2);
  ASSERT_TRUE(first.Start());
  // A refused registration does not keep the thread from starting; only its flag tells.
  ASSERT_TRUE(second.Start());
  EXPECT_TRUE(first.registered.load());
  EXPECT_FALSE(second.registered.load());
  std::atomic<DWORD> ran_on{0};
  ThreadManager::PostTask(2, [&] { ran_on = GetCurrentThreadId(); });
  ASSERT_TRUE(WaitUntil([&] { return ran_on.load() != 0; }));
  EXPECT_EQ(ran_on.load(), first.thread_id());
}

TEST_F(FrameworkThreadTest, DelayedPostsAcrossThreadsRunWhenDue) {
  RegisteredThread worker("worker", 2);
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> ran{false};
  std::atomic<bool> posted{false};
  ThreadManager::PostTask(2, [&] {
    posted = ThreadManager::PostDelayedTask([&] { ran = true; }, TimeDelta::FromMilliseconds(30));
  });
  // The delay must be counting before the clock moves. Were the task posted after the first 29 ms,
  // it would fall due at 59, and the last step, to 30, would not reach it.
  ASSERT_TRUE(WaitUntil([&] { return posted.load(); }));
  winshim::test::AdvanceClock(29);
  EXPECT_FALSE(ran.load());
  winshim::test::AdvanceClock(1);
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
}

TEST_F(FrameworkThreadTest, PostingToTheCallingThreadNeedsALoop) {
  // The test's own thread runs no framework loop, so the overloads without an identifier have
  // nowhere to queue a task.
  EXPECT_FALSE(ThreadManager::PostTask([] {}));
  EXPECT_FALSE(ThreadManager::PostDelayedTask([] {}, TimeDelta::FromMilliseconds(1)));
  EXPECT_EQ(ThreadManager::CurrentThread(), nullptr);
}

TEST_F(FrameworkThreadTest, PriorityMapsToTheSystemValues) {
  // The numbers are not in order of urgency: 3 is above normal while 5 equals 2, and 0 leaves the
  // normal priority.
  const std::vector<std::pair<int, int>> table = {
      {1, THREAD_PRIORITY_LOWEST},       {2, THREAD_PRIORITY_BELOW_NORMAL},
      {3, THREAD_PRIORITY_HIGHEST},      {4, THREAD_PRIORITY_TIME_CRITICAL},
      {5, THREAD_PRIORITY_BELOW_NORMAL}, {0, THREAD_PRIORITY_NORMAL},
  };
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.first);
    RegisteredThread worker("worker", 2);
    // Set before Start, and read back while the thread runs because Stop clears the handle.
    worker.set_thread_priority(entry.first);
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(GetThreadPriority(worker.thread_handle()), entry.second);
  }
}

TEST_F(FrameworkThreadTest, CustomLoopComesFromTheFactory) {
  class Factory : public obase::MessageLoopFactory {
   public:
    std::shared_ptr<MessageLoop> CreateMessageLoop() override {
      ++made;
      return std::make_shared<MessageLoop>();
    }
    std::atomic<int> made{0};
  };
  auto factory = std::make_shared<Factory>();
  RegisteredThread worker("worker", 2);
  worker.set_message_loop_factory(factory);
  ASSERT_TRUE(worker.Start(MessageLoop::Type::kCustom));
  EXPECT_EQ(factory->made.load(), 1);
  std::atomic<bool> ran{false};
  ThreadManager::PostTask(2, [&] { ran = true; });
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  worker.Stop();
  // The worker object still exists here, so it is Stop, not the destructor, that must drop the
  // reference; the one left is the test's own.
  EXPECT_EQ(factory.use_count(), 1);  // The thread let go of it.
}

}  // namespace
