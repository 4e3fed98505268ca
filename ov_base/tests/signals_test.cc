/*
 * Pins down how signals behave when slots connect, disconnect, throw or outlive their receiver
 * while Emit is running. A signal is picked by a 64-bit key made from a static SIG_ function, and
 * its slots belong to one Owner. Each test has its own Owner, so the shared keys don't mix their
 * slots.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ov_base/ov_object.h"

namespace ov_base {
namespace {

class Owner : public OVObjectIMPL {
 public:
  static int SIG_Text() { return 0; }
  static int SIG_Plain() { return 0; }
};

const uint64_t kText = SignalKey(&Owner::SIG_Text);
const uint64_t kPlain = SignalKey(&Owner::SIG_Plain);

TEST(SignalTest, EmittingAnUnconnectedKeyDoesNothing) {
  Owner owner;
  EXPECT_NO_THROW(owner.Emit<const std::string&>(kText, "x"));
}

TEST(SignalTest, SlotsRunInConnectionOrderWithTheArgument) {
  Owner owner;
  std::vector<std::string> seen;
  owner.Connect<const std::string&>(kText, [&](const std::string& t) { seen.push_back("a" + t); });
  owner.Connect<const std::string&>(kText, [&](const std::string& t) { seen.push_back("b" + t); });
  owner.Emit<const std::string&>(kText, "1");
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1"}));
}

TEST(SignalTest, SlotConnectedDuringEmitRunsFromTheNextEmit) {
  Owner owner;
  int late_calls = 0;
  bool connected = false;
  owner.Connect<>(kPlain, [&] {
    // Without this guard the second Emit would connect yet another slot. The first Emit connects
    // the late slot and leaves late_calls at 0; the second returns here, then runs the late slot
    // once.
    if (connected) return;
    connected = true;
    owner.Connect<>(kPlain, [&] { ++late_calls; });
  });
  owner.Emit<>(kPlain);
  EXPECT_EQ(late_calls, 0);
  owner.Emit<>(kPlain);
  EXPECT_EQ(late_calls, 1);
}

TEST(SignalTest, SlotDisconnectedDuringEmitStillRunsInThatEmit) {
  Owner owner;
  int later_calls = 0;
  ov_sigslot::connection later;
  // Captured by reference because later is assigned only on the next line. This slot must be
  // connected first, so that the disconnect happens before the other slot's turn.
  owner.Connect<>(kPlain, [&] { later.disconnect(); });
  later = owner.Connect<>(kPlain, [&] { ++later_calls; });
  owner.Emit<>(kPlain);
  EXPECT_EQ(later_calls, 1);
  owner.Emit<>(kPlain);
  EXPECT_EQ(later_calls, 1);
}

TEST(SignalTest, MismatchedArgumentListThrowsAndKeepsTheHub) {
  Owner owner;
  int calls = 0;
  owner.Connect<const std::string&>(kText, [&](const std::string&) { ++calls; });
  EXPECT_THROW(owner.Emit<>(kText), BadOVAnyCast);
  // The first Connect fixed the argument list for this key, so a different list is refused on
  // connecting as well as on emitting.
  EXPECT_THROW(owner.Connect<int>(kText, [](int) {}), BadOVAnyCast);
  owner.Emit<const std::string&>(kText, "still");
  EXPECT_EQ(calls, 1);
}

TEST(SignalTest, WeakSlotOfADestroyedReceiverDoesNothing) {
  Owner owner;
  int calls = 0;
  {
    Owner receiver;
    // The closure is tied to receiver, not to owner: the connection outlives the inner block, but
    // its body doesn't run again.
    owner.Connect<>(kPlain, receiver.ToWeakClosure([&] { ++calls; }));
    owner.Emit<>(kPlain);
  }
  owner.Emit<>(kPlain);
  EXPECT_EQ(calls, 1);
}

TEST(SignalTest, ThrowingSlotStopsTheEmit) {
  Owner owner;
  int after = 0;
  owner.Connect<>(kPlain, [] { throw std::runtime_error("slot"); });
  owner.Connect<>(kPlain, [&] { ++after; });
  EXPECT_THROW(owner.Emit<>(kPlain), std::runtime_error);
  EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace ov_base
