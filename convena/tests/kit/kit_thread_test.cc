// A kit thread waits for the jobs made before it, and no job waits for it: a teardown made before
// it that stops it (or anyone else who stops it while it waits) ends its wait, and it ends
// without its identifier and without running what was posted to it.
#include "kit/kit_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "extension/thread/thread_manager.h"
#include "kit/kit_lifetime.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

// An identifier no service of the kit uses.
constexpr int64_t kTestThread = 4101;

// A job run on a thread of its own, held at its start until `goOn`, then running `work`.
class HeldJobOnItsThread {
 public:
  explicit HeldJobOnItsThread(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          KitLifetime::Run([this, work] {
            started = true;
            EXPECT_TRUE(WaitUntil([this] { return goOn.load(); }, std::chrono::minutes(2)));
            work();
          });
          ended = true;
        }) {}
  ~HeldJobOnItsThread() {
    goOn = true;
    // A job that still waits for the thread it stops is left to its deadlock: the test failed.
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  std::atomic<bool> started{false};
  std::atomic<bool> goOn{false};
  std::atomic<bool> ended{false};

 private:
  std::thread thread_;
};

TEST(KitThreadTest, AThreadMadeAfterAJobThatStopsItEndsWithoutItsIdentifierOrTasks) {
  enum class StoppedBy { kTheJobBeforeIt, kAnotherThread };
  for (const StoppedBy by : {StoppedBy::kTheJobBeforeIt, StoppedBy::kAnotherThread}) {
    SCOPED_TRACE(by == StoppedBy::kTheJobBeforeIt ? "stopped by the job before it"
                                                  : "stopped by another thread");
    std::unique_ptr<KitThread> thread;
    HeldJobOnItsThread job([&] {
      if (by == StoppedBy::kTheJobBeforeIt) thread.reset();
    });
    ASSERT_TRUE(WaitUntil([&] { return job.started.load(); }));
    thread = std::make_unique<KitThread>(kTestThread, "KitThreadTest");
    std::atomic<bool> ran{false};
    PostToKitThread(thread->task_runner(), [&] { ran = true; });
    EXPECT_FALSE(thread->began());
    EXPECT_FALSE(obase::ThreadManager::PostTask(kTestThread, [] {}));
    if (by == StoppedBy::kAnotherThread) {
      std::atomic<bool> stopped{false};
      std::thread stopping([&] {
        thread.reset();
        stopped = true;
      });
      const bool returned = WaitUntil([&] { return stopped.load(); }, std::chrono::minutes(2));
      EXPECT_TRUE(returned) << "the stop waits for the jobs before the thread";
      if (!returned) {
        stopping.detach();
        return;  // the thread still waits for the held job: the fault leaves them so
      }
      stopping.join();
    }
    job.goOn = true;
    EXPECT_TRUE(WaitUntil([&] { return job.ended.load(); }, std::chrono::minutes(2)))
        << "the job waits for the thread made after it";
    EXPECT_EQ(nullptr, thread);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(obase::ThreadManager::PostTask(kTestThread, [] {}));
  }
}

TEST(KitThreadTest, AThreadWaitsForTheJobsBeforeItThenTakesItsIdentifierAndRunsItsTasks) {
  std::unique_ptr<KitThread> thread;
  std::atomic<bool> ran{false};
  {
    HeldJobOnItsThread job([] {});
    ASSERT_TRUE(WaitUntil([&] { return job.started.load(); }));
    thread = std::make_unique<KitThread>(kTestThread, "KitThreadTest");
    PostToKitThread(thread->task_runner(), [&] { ran = true; });
    EXPECT_FALSE(thread->began());
    EXPECT_FALSE(ran.load());
    job.goOn = true;
    ASSERT_TRUE(WaitUntil([&] { return job.ended.load(); }, std::chrono::minutes(2)));
  }
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_TRUE(thread->began());
  std::atomic<bool> reached{false};
  EXPECT_TRUE(obase::ThreadManager::PostTask(kTestThread, [&] { reached = true; }));
  thread.reset();
  EXPECT_TRUE(reached.load());
}

TEST(KitThreadTest, AThreadWithNoJobBeforeItHoldsItsIdentifierOnceMade) {
  KitThread thread(kTestThread, "KitThreadTest");
  EXPECT_TRUE(thread.began());
  std::atomic<bool> reached{false};
  EXPECT_TRUE(obase::ThreadManager::PostTask(kTestThread, [&] { reached = true; }));
  thread.Stop();
  EXPECT_TRUE(reached.load());
}

}  // namespace
}  // namespace ovroom
