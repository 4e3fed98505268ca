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

// A call on a thread of its own, held inside the listener until the test lets it go.
class HeldCall {
 public:
  explicit HeldCall(ListenerSlot<Listener>* slot) {
    std::promise<void> entered;
    std::future<void> inside = entered.get_future();
    std::shared_future<void> released = release_.get_future().share();
    thread_ = std::thread([slot, released, entered = std::move(entered)]() mutable {
      slot->notify([&](Listener* l) {
        entered.set_value();
        released.wait();
        l->Hear();  // with the listener destroyed meanwhile, this would be a use after free
      });
    });
    inside.wait();
  }
  void Release() { release_.set_value(); }
  void Join() { thread_.join(); }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST(ListenerSlotTest, RemovalWaitsForACallInFlightOnAnotherThread) {
  ListenerSlot<Listener> slot;
  auto listener = std::make_unique<Listener>();
  slot.set(listener.get());
  HeldCall caller(&slot);
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    slot.clear();
    removed = true;
  });
  // The removal cannot finish while the call runs.
  EXPECT_FALSE(WaitUntil([&] { return removed.load(); }, std::chrono::milliseconds(200)));
  caller.Release();
  remover.join();
  EXPECT_TRUE(removed.load());
  listener->alive = false;
  listener.reset();
  caller.Join();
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

// Letting the kit go closes every slot made so far at once; a slot made afterwards (the next
// kit's) calls its listener.
TEST(ListenerSlotTest, LettingTheKitGoSilencesEverySlotMadeBefore) {
  ListenerSlot<Listener> before;
  Listener listener;
  before.set(&listener);
  HostCallGate::Get().closeAll();
  EXPECT_FALSE(before.notify([](Listener* l) { l->Hear(); }));
  ListenerSlot<Listener> after;
  after.set(&listener);
  EXPECT_TRUE(after.notify([](Listener* l) { l->Hear(); }));
  EXPECT_EQ(1, listener.calls.load());
}

// The let-go returns only once a call in flight on another thread returned; one made from inside
// a call returns at once, and the rest of that call's reports are not made.
TEST(ListenerSlotTest, LettingGoWaitsForCallsOnOtherThreadsButNotForItsOwn) {
  ListenerSlot<Listener> slot;
  auto listener = std::make_unique<Listener>();
  slot.set(listener.get());
  HeldCall caller(&slot);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    HostCallGate::Get().closeAll();
    closed = true;
  });
  EXPECT_TRUE(WaitUntil([] { return HostCallGate::Get().closing(); }));
  EXPECT_FALSE(closed.load());
  caller.Release();
  closer.join();
  listener->alive = false;
  listener.reset();  // the host frees its listener once the let-go returned
  caller.Join();

  ListenerSlot<Listener> own;
  Listener heard;
  own.set(&heard);
  EXPECT_TRUE(own.notify([&](Listener* l) {
    HostCallGate::Get().closeAll();
    EXPECT_FALSE(own.notify([](Listener* inner) { inner->Hear(); }));
    l->Hear();
  }));
  EXPECT_EQ(1, heard.calls.load());
}

// Two callbacks on two threads letting go at the same moment do not wait for each other.
TEST(ListenerSlotTest, TwoCallbacksLettingGoAtOnceBothReturn) {
  ListenerSlot<Listener> slot;
  Listener listener;
  slot.set(&listener);
  std::promise<void> both_in;
  std::shared_future<void> go = both_in.get_future().share();
  std::atomic<int> inside{0};
  auto let_go_inside = [&] {
    slot.notify([&](Listener*) {
      if (++inside == 2) both_in.set_value();
      go.wait();
      HostCallGate::Get().closeAll();
    });
  };
  std::thread first(let_go_inside);
  std::thread second(let_go_inside);
  first.join();
  second.join();
  EXPECT_FALSE(slot.notify([](Listener* l) { l->Hear(); }));
}

// A listener removed inside one call while a call on another thread through the same slot lets
// the kit go: the removal does not wait for the let-go's own call, which waits for the removal's.
TEST(ListenerSlotTest, ARemovalInsideACallDoesNotWaitForALetGoWaitingForIt) {
  ListenerSlot<Listener> slot;
  Listener listener;
  slot.set(&listener);
  std::promise<void> remover_inside;
  std::shared_future<void> remover_in = remover_inside.get_future().share();
  std::thread letting_go([&] {
    slot.notify([&](Listener*) {
      remover_in.wait();
      HostCallGate::Get().closeAll();
    });
  });
  std::thread removing([&] {
    slot.notify([&](Listener*) {
      remover_inside.set_value();
      EXPECT_TRUE(WaitUntil([] { return HostCallGate::Get().closing(); }));
      slot.clear();  // waited for the let-go's call, which waits for this one: both hung
    });
  });
  removing.join();
  letting_go.join();
  EXPECT_FALSE(slot.notify([](Listener* l) { l->Hear(); }));
}

}  // namespace
}  // namespace ovroom
