/*
 * Checks three parts of the object model: weak closures that stop acting once their owner dies or
 * its flag is reset, the OVAny value holder, and SharedFromThis lookups. Counter is the smallest
 * owner that can show whether a closure's body ran. Each test builds its own objects, so nothing
 * carries over between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ov_base/base_thread.h"
#include "ov_base/ov_object.h"

namespace ov_base {
namespace {

class Counter : public OVObjectIMPL {
 public:
  int calls = 0;
};

TEST(WeakClosureTest, DoesNothingOnceTheOwnerIsGone) {
  auto owner = std::make_unique<Counter>();
  // Dangles once owner.reset() has run, so the closures must refuse before their bodies read it,
  // and the count is checked ahead of the reset.
  Counter* raw = owner.get();
  std::function<bool()> check = owner->ToWeakClosure([raw] {
    ++raw->calls;
    return true;
  });
  std::function<void()> touch = owner->ToWeakClosure([raw] { ++raw->calls; });
  EXPECT_TRUE(check());
  touch();
  EXPECT_EQ(raw->calls, 2);
  owner.reset();
  EXPECT_FALSE(check());  // value-initialised result, object untouched
  touch();
}

TEST(WeakClosureTest, ResetCancelsEarlierClosuresOnly) {
  Counter owner;
  auto before = owner.ToWeakClosure([&owner] { return ++owner.calls; });
  owner.ResetWeakFlag();
  auto after = owner.ToWeakClosure([&owner] { return ++owner.calls; });
  // The cancelled closure yields a zero int without incrementing, so the live one moves calls from
  // 0 to 1.
  EXPECT_EQ(before(), 0);
  EXPECT_EQ(after(), 1);
  EXPECT_EQ(owner.calls, 1);
}

TEST(WeakClosureTest, ClosuresOfOneObjectShareOneFlag) {
  Counter owner;
  // owner_before orders handles by control block: two handles to one flag give false, while a flag
  // made afresh per call could give true.
  EXPECT_FALSE(owner.GetWeakFlag().owner_before(owner.GetWeakFlag()) ||
               owner.GetWeakFlag().owner_before(owner.GetWeakFlag()));
}

struct Base {
  virtual ~Base() = default;
};
struct Derived : Base {};

TEST(OVAnyTest, CastTakesTheExactTypeOnly) {
  OVAny text(std::string("value"));
  EXPECT_EQ(OVAnyCast<std::string>(text), "value");
  const OVAny empty;
  EXPECT_EQ(empty.type(), typeid(void));
  OVAny derived(Derived{});
  try {
    OVAnyCast<Base>(derived);
    FAIL() << "cast to a base class succeeded";
  } catch (const BadOVAnyCast& error) {
    EXPECT_STREQ(error.what(), "BadOVAnyCast: failed conversion OVAnyCast");
  }
  EXPECT_THROW(OVAnyCast<std::string>(empty), BadOVAnyCast);
  EXPECT_THROW(OVAnyCast<int>(text), std::bad_cast);
}

TEST(OVAnyTest, CopiesAreIndependent) {
  OVAny first(std::string("one"));
  OVAny second = first;
  // The cast gives access to the stored string itself, so this write would show in first if the
  // two shared storage.
  OVAnyCast<std::string>(second) = "two";
  EXPECT_EQ(OVAnyCast<std::string>(first), "one");
  EXPECT_EQ(OVAnyCast<std::string>(second), "two");
}

TEST(SharedFromThisTest, EmptyWhenNotOwnedBySharedPointer) {
  auto shared = std::make_shared<BaseThread>("shared");
  EXPECT_EQ(shared->SharedFromThis<ITaskDelegate>().get(),
            static_cast<ITaskDelegate*>(shared.get()));
  std::unique_ptr<BaseThread> plain(new BaseThread("plain"));
  EXPECT_EQ(plain->SharedFromThis<ITaskDelegate>(), nullptr);
  EXPECT_EQ(shared->SharedFromThis<Counter>(), nullptr);
}

}  // namespace
}  // namespace ov_base
