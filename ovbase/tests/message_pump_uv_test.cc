#include "net/message_pump_uv.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace net {
namespace {

using base::TimeDelta;
using base::WaitableEvent;

class UvThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    base::Thread::Options options;
    options.message_pump_factory = [] { return std::make_unique<MessagePumpForUV>(); };
    ASSERT_TRUE(thread_.StartWithOptions(options));
    ASSERT_TRUE(thread_.WaitUntilThreadStarted());
  }
  void TearDown() override { thread_.Stop(); }

  // Runs `task` on the pump's thread and waits for it.
  void RunOnThread(std::function<void()> task) {
    WaitableEvent done(false, false);
    thread_.task_runner()->PostTask(FROM_HERE, base::MakeClosure([&] {
                                      task();
                                      done.Signal();
                                    }));
    ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
  }

  base::Thread thread_{"uv_pump"};
};

TEST_F(UvThreadTest, CrossThreadPostsWakeTheBlockedPump) {
  for (int i = 0; i < 100; ++i) {
    WaitableEvent step(false, false);
    thread_.task_runner()->PostTask(FROM_HERE, base::MakeClosure([&step] { step.Signal(); }));
    ASSERT_TRUE(step.TimedWait(TimeDelta::FromSeconds(10))) << i;
  }
}

TEST_F(UvThreadTest, DelayedTaskRunsWhenDue) {
  WaitableEvent done(false, false);
  base::TimeTicks posted = base::TimeTicks::Now();
  base::TimeTicks ran;
  thread_.task_runner()->PostDelayedTask(FROM_HERE, base::MakeClosure([&] {
                                           ran = base::TimeTicks::Now();
                                           done.Signal();
                                         }),
                                         TimeDelta::FromMilliseconds(200));
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_GE((ran - posted).InMilliseconds(), 200);
}

// Short delays often leave the loop's cached clock a millisecond behind, so the pump's wake-up
// timer is already due when the blocking pass starts; the pass must still return.
TEST_F(UvThreadTest, ChainOfShortDelayedTasksNeverStalls) {
  WaitableEvent done(false, false);
  int left = 300;  // touched on the pump's thread only
  std::function<void()> step;
  step = [&] {
    if (--left == 0) {
      done.Signal();
      return;
    }
    thread_.task_runner()->PostDelayedTask(FROM_HERE, base::MakeClosure([&] { step(); }),
                                           TimeDelta::FromMicroseconds(300));
  };
  thread_.task_runner()->PostTask(FROM_HERE, base::MakeClosure([&] { step(); }));
  const bool finished = done.TimedWait(TimeDelta::FromSeconds(10));
  if (!finished) thread_.Stop();  // no task may outlive `step`
  EXPECT_TRUE(finished) << left;
}

// Posts made on the pump's own thread (from a task, or from a socket callback inside the blocking
// pass) send no wake-up; the pump must still run them before it blocks again.
TEST_F(UvThreadTest, PostsFromThePumpsOwnThreadRunWithoutAWakeUp) {
  WaitableEvent done(false, false);
  int left = 1000;  // touched on the pump's thread only
  std::function<void()> step;
  step = [&] {
    if (--left == 0) {
      done.Signal();
      return;
    }
    thread_.task_runner()->PostTask(FROM_HERE, base::MakeClosure([&] { step(); }));
  };
  thread_.task_runner()->PostTask(FROM_HERE, base::MakeClosure([&] { step(); }));
  const bool finished = done.TimedWait(TimeDelta::FromSeconds(10));
  if (!finished) thread_.Stop();  // no task may outlive `step`
  ASSERT_TRUE(finished) << left;

  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  class PostingWatcher : public MessagePumpForUV::Watcher {
   public:
    PostingWatcher(int fd, base::Thread* thread, WaitableEvent* ran)
        : Watcher(fd, true), thread_(thread), ran_(ran) {}
    void OnEvent(int, int, bool) override {
      char byte;
      if (read(target(), &byte, 1) != 1) return;
      WaitableEvent* ran = ran_;
      thread_->task_runner()->PostTask(FROM_HERE, base::MakeClosure([ran] { ran->Signal(); }));
    }

   private:
    base::Thread* thread_;
    WaitableEvent* ran_;
  };
  WaitableEvent ran(false, false);
  PostingWatcher* watcher = nullptr;
  std::shared_ptr<MessageLoopCurrentForUV> current;
  RunOnThread([&] {
    current = std::make_shared<MessageLoopCurrentForUV>();
    watcher = new PostingWatcher(fds[0], &thread_, &ran);
    EXPECT_TRUE(current->Watch(watcher, UV_READABLE));
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(1, write(fds[1], "x", 1));  // wakes the blocked pump through the socket alone
    ASSERT_TRUE(ran.TimedWait(TimeDelta::FromSeconds(10))) << i;
  }
  RunOnThread([&] { watcher->Stop(); });
  RunOnThread([] {});
  close(fds[0]);
  close(fds[1]);
}

TEST(MessagePumpForUVTest, QuitInsideTaskEndsRunAndPumpRunsAgain) {
  base::MessageLoop::MessagePumpFactory factory = [] {
    return std::make_unique<MessagePumpForUV>();
  };
  auto loop = base::MessageLoop::CreateUnbound(base::MessageLoop::TYPE_CUSTOM, factory);
  loop->BindToCurrentThread();
  std::string log;
  loop->task_runner()->PostTask(FROM_HERE, base::MakeClosure([&] {
                                  log += "a";
                                  base::MessageLoop::current()->QuitNow();
                                }));
  loop->task_runner()->PostTask(FROM_HERE, base::MakeClosure([&] { log += "b"; }));
  loop->Run();
  EXPECT_EQ("a", log);
  loop->task_runner()->PostTask(FROM_HERE, base::MessageLoop::QuitWhenIdleClosure());
  loop->Run();  // keep running was restored: the pump runs again
  EXPECT_EQ("ab", log);
}

// A post that races the pump's last look at its queue: the wake-up it sends is swallowed by the
// pump's non-blocking pass, so the pump must look at its queue again before it blocks.
TEST(MessagePumpForUVTest, PostRacingTheLastLookIsNotLostToTheNonBlockingPass) {
  struct RacingDelegate : base::MessagePump::Delegate {
    bool DoWork() override {
      if (!posted) {
        posted = true;  // "another thread" posts right after this look found nothing
        pump->ScheduleWork();
        return false;
      }
      if (!ran.exchange(true) || give_up) pump->Quit();
      return true;
    }
    bool DoDelayedWork(base::TimeTicks*) override { return false; }
    bool DoIdleWork() override { return false; }
    MessagePumpForUV* pump = nullptr;
    bool posted = false;
    std::atomic<bool> ran{false};
    std::atomic<bool> give_up{false};
  };
  MessagePumpForUV pump;
  RacingDelegate delegate;
  delegate.pump = &pump;
  std::atomic<bool> returned{false};
  std::thread runner([&] {
    pump.Run(&delegate);
    returned = true;
  });
  WaitableEvent never(true, false);
  for (int i = 0; i < 500 && !returned; ++i) never.TimedWait(TimeDelta::FromMilliseconds(10));
  const bool ran_in_time = returned.load();
  if (!ran_in_time) {  // unblock a lost pump so the test can end
    delegate.give_up = true;
    pump.ScheduleWork();
  }
  runner.join();
  EXPECT_TRUE(ran_in_time);
}

struct CountingWatcher : MessagePumpForUV::Watcher {
  CountingWatcher(int fd, std::atomic<int>* closed, std::atomic<int>* deleted)
      : Watcher(fd, true), closed(closed), deleted(deleted) {}
  ~CountingWatcher() override { ++*deleted; }
  void OnEvent(int target, int events, bool error) override {
    last_target = target;
    last_events = events;
    last_error = error;
    if (on_event) on_event();
  }
  void OnClosed() override { ++*closed; }

  std::atomic<int>* closed;
  std::atomic<int>* deleted;
  int last_target = -1;
  int last_events = 0;
  bool last_error = true;
  std::function<void()> on_event;
};

TEST_F(UvThreadTest, WatcherSeesReadableSocketAndStopsOnce) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  std::atomic<int> closed{0}, deleted{0};
  WaitableEvent readable(false, false);
  CountingWatcher* watcher = nullptr;
  std::shared_ptr<MessageLoopCurrentForUV> current;
  RunOnThread([&] {
    current = std::make_shared<MessageLoopCurrentForUV>();
    EXPECT_EQ(base::MessageLoop::current(), MessageLoopCurrentForUV::CurrentLoop());
    watcher = new CountingWatcher(fds[0], &closed, &deleted);
    watcher->on_event = [&readable] { readable.Signal(); };
    EXPECT_TRUE(current->Watch(watcher, UV_READABLE));
  });
  ASSERT_EQ(1, write(fds[1], "x", 1));
  ASSERT_TRUE(readable.TimedWait(TimeDelta::FromSeconds(10)));
  int target = -1, events = 0;
  bool error = true;
  RunOnThread([&] {
    target = watcher->last_target;
    events = watcher->last_events;
    error = watcher->last_error;
    watcher->Stop();
    watcher->Stop();  // the second stop does nothing
  });
  EXPECT_EQ(fds[0], target);
  EXPECT_TRUE(events & UV_READABLE);
  EXPECT_FALSE(error);
  RunOnThread([] {});  // every task is followed by a libuv pass, which completes the close
  EXPECT_EQ(1, closed.load());
  EXPECT_EQ(1, deleted.load());
  close(fds[0]);
  close(fds[1]);
}

TEST(MessagePumpForUVWatcherTest, UnattachedWatcherStopsAtOnce) {
  std::atomic<int> closed{0}, deleted{0};
  auto* watcher = new CountingWatcher(0, &closed, &deleted);
  watcher->Stop();
  EXPECT_EQ(1, closed.load());
  EXPECT_EQ(1, deleted.load());
}

}  // namespace
}  // namespace net
