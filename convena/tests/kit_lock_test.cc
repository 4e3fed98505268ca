// A report decided under a kit lock reaches the host once the thread holds no kit lock, in the
// order it was decided, with what it carried then; a slot that goes first drops its reports.
#include "kit/kit_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "kit/host_completion.h"
#include "kit/listener_slot.h"

namespace ovroom {
namespace {

struct Host {
  std::vector<std::string> heard;
  std::function<void()> onHear;
  int locksHeldWhenCalled = 0;
  void Hear(const std::string& text) {
    locksHeldWhenCalled += kit_lock::HeldHere() ? 1 : 0;
    heard.push_back(text);
    if (onHear) std::exchange(onHear, nullptr)();
  }
};

// A host listening on a slot.
class KitLockTest : public ::testing::Test {
 protected:
  void SetUp() override { slot_.set(&host_); }
  Host host_;
  ListenerSlot<Host> slot_;
};

TEST_F(KitLockTest, AReportMadeUnderKitLocksWaitsForTheOutermostRelease) {
  KitRecursiveMutex outer;
  KitMutex inner;
  {
    std::lock_guard<KitRecursiveMutex> hold_outer(outer);
    {
      std::lock_guard<KitRecursiveMutex> again(outer);
      std::lock_guard<KitMutex> hold_inner(inner);
      std::string text = "first";
      slot_.notify([text](Host* h) { h->Hear(text); });
      text = "changed";  // the report keeps what it was told with
    }
    slot_.notify([](Host* h) { h->Hear("second"); });
    EXPECT_TRUE(host_.heard.empty());
  }
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), host_.heard);
  EXPECT_EQ(0, host_.locksHeldWhenCalled);
}

TEST_F(KitLockTest, SharedAndTriedLocksCountToo) {
  KitSharedMutex shared;
  KitMutex tried;
  {
    std::shared_lock<KitSharedMutex> read(shared);
    std::unique_lock<KitMutex> maybe(tried, std::try_to_lock);
    ASSERT_TRUE(maybe.owns_lock());
    slot_.notify([](Host* h) { h->Hear("shared"); });
    maybe.unlock();
    EXPECT_TRUE(host_.heard.empty());
  }
  EXPECT_EQ((std::vector<std::string>{"shared"}), host_.heard);
}

// A report that calls into the kit, which decides another report under its lock: that one is
// made inside the first, before the next queued one, as it would be without the queue.
TEST_F(KitLockTest, AReportMadeInsideAQueuedOneComesBeforeTheNextQueuedOne) {
  KitMutex kit;
  host_.onHear = [&] {
    std::lock_guard<KitMutex> hold(kit);
    slot_.notify([](Host* h) { h->Hear("inside a"); });
  };
  {
    std::lock_guard<KitMutex> hold(kit);
    slot_.notify([](Host* h) { h->Hear("a"); });
    slot_.notify([](Host* h) { h->Hear("b"); });
  }
  EXPECT_EQ((std::vector<std::string>{"a", "inside a", "b"}), host_.heard);
  EXPECT_EQ(0, host_.locksHeldWhenCalled);
}

TEST_F(KitLockTest, ASlotThatGoesBeforeTheReleaseDropsItsQueuedReports) {
  auto gone = std::make_unique<ListenerSlot<Host>>();
  gone->set(&host_);
  KitMutex kit;
  {
    std::lock_guard<KitMutex> hold(kit);
    gone->notify([](Host* h) { h->Hear("gone"); });
    slot_.notify([](Host* h) { h->Hear("kept"); });
    gone.reset();
  }
  EXPECT_EQ((std::vector<std::string>{"kept"}), host_.heard);
}

TEST(KitLockCompletionTest, ACompletionCalledUnderAKitLockGetsCopiesOfItsArguments) {
  std::vector<std::string> heard;
  std::function<void(int, const std::string&)> completion = GatedCompletion(
      std::function<void(int, const std::string&)>([&](int code, const std::string& text) {
        heard.push_back(std::to_string(code) + " " + text + (kit_lock::HeldHere() ? "!" : ""));
      }));
  KitMutex kit;
  {
    std::lock_guard<KitMutex> hold(kit);
    std::string text = "done";
    completion(200, text);
    text = "changed";
    EXPECT_TRUE(heard.empty());
  }
  EXPECT_EQ((std::vector<std::string>{"200 done"}), heard);
}

TEST_F(KitLockTest, NoHostCallReachesTheFunnelUnderAKitLock) {
  const uint64_t before = kit_lock::HostCallsUnderKitLock();
  KitMutex kit;
  {
    std::lock_guard<KitMutex> hold(kit);
    slot_.notify([](Host* h) { h->Hear("queued"); });
  }
  EXPECT_EQ(before, kit_lock::HostCallsUnderKitLock());
  // A call that bypasses the queue is counted.
  {
    std::lock_guard<KitMutex> hold(kit);
    HostCallGate::Get().pass(HostCallGate::Get().openGeneration(), [] {});
  }
  EXPECT_EQ(before + 1, kit_lock::HostCallsUnderKitLock());
}

}  // namespace
}  // namespace ovroom
