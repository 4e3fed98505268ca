#include "base/threading/wait_rule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "base/location.h"
#include "base/threading/thread.h"

namespace base {
namespace {

// A thread of its own, alive (and waiting at a let-go when asked) until the object goes.
class OtherThread {
 public:
  explicit OtherThread(bool at_let_go) {
    std::promise<PlatformThreadId> started;
    std::future<PlatformThreadId> id = started.get_future();
    thread_ = std::thread([this, at_let_go, started = std::move(started)]() mutable {
      std::optional<WaitRule::ScopedLetGo> let_go;
      if (at_let_go) let_go.emplace();
      started.set_value(PlatformThread::CurrentId());
      end_.get_future().wait();
    });
    id_ = id.get();
  }
  ~OtherThread() {
    end_.set_value();
    thread_.join();
  }
  PlatformThreadId id() const { return id_; }

 private:
  std::promise<void> end_;
  PlatformThreadId id_ = 0;
  std::thread thread_;
};

TEST(WaitRuleTest, NoWaitWaitsForTheCallingThread) {
  const PlatformThreadId self = PlatformThread::CurrentId();
  EXPECT_FALSE(WaitRule::MayWaitFor(self));
  EXPECT_FALSE(WaitRule::WaitsForCallsOn(self));
  OtherThread other(false);
  EXPECT_TRUE(WaitRule::MayWaitFor(other.id()));
  EXPECT_TRUE(WaitRule::WaitsForCallsOn(other.id()));
}

// A thread waiting at a let-go is still waited for to end or to drop what it holds, but its calls
// are not waited for; once its let-go returned they are again.
TEST(WaitRuleTest, CallsOnAThreadAtALetGoAreNotWaitedFor) {
  PlatformThreadId id;
  {
    OtherThread at_let_go(true);
    id = at_let_go.id();
    EXPECT_TRUE(WaitRule::MayWaitFor(id));
    EXPECT_FALSE(WaitRule::WaitsForCallsOn(id));
  }
  EXPECT_TRUE(WaitRule::WaitsForCallsOn(id));  // the let-go ended with its thread
}

TEST(WaitRuleTest, WaitingWorkRunsOnlyOnAThreadInNothingOthersWaitFor) {
  EXPECT_TRUE(WaitRule::MayRunWaitingWork());
  {
    const WaitRule::ScopedBusy outer;
    EXPECT_FALSE(WaitRule::MayRunWaitingWork());
    {
      const WaitRule::ScopedBusy inner;
      EXPECT_FALSE(WaitRule::MayRunWaitingWork());
    }
    EXPECT_FALSE(WaitRule::MayRunWaitingWork());
  }
  EXPECT_TRUE(WaitRule::MayRunWaitingWork());

  // A thread of the library's own is joined by a teardown: nothing that waits runs on it.
  Thread thread("wait-rule-test");
  ASSERT_TRUE(thread.Start());
  std::promise<bool> on_thread;
  thread.task_runner()->PostTask(
      FROM_HERE, MakeClosure([&] { on_thread.set_value(WaitRule::MayRunWaitingWork()); }));
  EXPECT_FALSE(on_thread.get_future().get());
  thread.Stop();
}

}  // namespace
}  // namespace base
