#include "kit/listener_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

struct Listener {
  std::atomic<bool> alive{true};
  std::atomic<int> calls{0};
  void Hear() {
    EXPECT_TRUE(alive.load());
    ++calls;
  }
};

// A call blocked inside the listener until the test lets it go.
struct Gate {
  std::promise<void> entered;
  std::promise<void> release;
};

TEST(ListenerSlotTest, RemovalWaitsForACallInFlightOnAnotherThread) {
  ListenerSlot<Listener> slot;
  auto listener = std::make_unique<Listener>();
  slot.set(listener.get());
  Gate gate;
  std::shared_future<void> released = gate.release.get_future().share();
  std::thread caller([&] {
    slot.notify([&](Listener* l) {
      gate.entered.set_value();
      released.wait();
      l->Hear();  // with the listener destroyed on removal, this would be a use after free
    });
  });
  gate.entered.get_future().wait();
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    slot.clear();
    removed = true;
  });
  // The removal cannot finish while the call runs.
  EXPECT_FALSE(WaitUntil([&] { return removed.load(); }, std::chrono::milliseconds(200)));
  gate.release.set_value();
  remover.join();
  EXPECT_TRUE(removed.load());
  listener->alive = false;
  listener.reset();
  caller.join();
  EXPECT_FALSE(slot.notify([](Listener* l) { l->Hear(); }));
}

TEST(ListenerSlotTest, AListenerMayRemoveOrReplaceItselfFromInsideACall) {
  ListenerSlot<Listener> slot;
  Listener first;
  Listener second;
  slot.set(&first);
  EXPECT_TRUE(slot.notify([&](Listener* l) {
    slot.notify([](Listener* inner) { inner->Hear(); });  // nested report, same thread
    slot.set(&second);
    l->Hear();
  }));
  slot.notify([](Listener* l) { l->Hear(); });
  EXPECT_EQ(2, first.calls.load());
  EXPECT_EQ(1, second.calls.load());
  slot.notify([&](Listener*) { slot.clear(); });
  EXPECT_FALSE(slot.isSet());
}

TEST(ListenerSlotTest, ManyCallersAndARemovalNeverReachADestroyedListener) {
  for (int round = 0; round < 20; ++round) {
    ListenerSlot<Listener> slot;
    auto listener = std::make_unique<Listener>();
    slot.set(listener.get());
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back([&] {
        while (!stop) slot.notify([](Listener* l) { l->Hear(); });
      });
    }
    ASSERT_TRUE(WaitUntil([&] { return listener->calls.load() > 50; }));
    slot.clear();
    listener->alive = false;
    listener.reset();
    stop = true;
    for (auto& caller : callers) caller.join();
  }
}

}  // namespace
}  // namespace ovroom
