// A service the kit lends, borrowed by other threads while the kit lets it go: the let-go waits
// for every borrowed reference and runs the destructor on its own thread, a borrowed run holds the
// service to its end, and no run of any kind starts once the let-go began.
#include "kit/lent_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "kit/borrowed_callback.h"
#include "testing/wait.h"

namespace ovroom {
namespace {

using ov_testing::WaitUntil;

// Where and whether a service's destructor ran; outlives the service.
struct Fate {
  std::atomic<bool> destroyed{false};
  std::thread::id on;  // written before `destroyed`
};

class Service : public Lendable {
 public:
  explicit Service(std::shared_ptr<Fate> fate) : fate_(std::move(fate)) {}
  ~Service() override {
    fate_->on = std::this_thread::get_id();
    fate_->destroyed = true;
  }
  // Read by a borrower: a use after free (under ASan) should the service go under it.
  int value() const { return value_; }

 private:
  const std::shared_ptr<Fate> fate_;
  const int value_ = 7;
};

// Tells when a let-go starts waiting for borrowed references to `service`.
class LetGoWatch {
 public:
  explicit LetGoWatch(const void* service) : waiting_(std::make_shared<std::atomic<bool>>()) {
    SetLentWaitHookForTesting([waiting = waiting_, service](const void* waited_for) {
      if (waited_for == service) *waiting = true;
    });
  }
  ~LetGoWatch() { SetLentWaitHookForTesting(nullptr); }
  bool waiting() const { return waiting_->load(); }

 private:
  const std::shared_ptr<std::atomic<bool>> waiting_;
};

TEST(LentService, TheLetGoWaitsForABorrowedReferenceAndDestroysTheServiceOnItsOwnThread) {
  const auto fate = std::make_shared<Fate>();
  LentService<Service> lent(std::make_shared<Service>(fate));
  const LetGoWatch watch(lent.get());
  std::shared_ptr<Service> borrowed = lent.lent();
  std::atomic<bool> returned{false};
  std::thread letting_go([&] {
    lent.destroy();
    returned = true;
  });
  const std::thread::id letting_go_id = letting_go.get_id();
  ASSERT_TRUE(WaitUntil([&] { return watch.waiting() || fate->destroyed.load(); }));
  EXPECT_FALSE(fate->destroyed.load()) << "destroyed under a borrowed reference";
  EXPECT_EQ(7, borrowed->value());
  EXPECT_FALSE(returned.load());
  // The last reference goes here, yet the destructor runs on the thread that lets go.
  borrowed.reset();
  letting_go.join();
  EXPECT_TRUE(fate->destroyed.load());
  EXPECT_EQ(letting_go_id, fate->on);
}

// A run on the service's own thread stops with the borrowed runs, at the let-go's start, not when
// the destructor comes; unlike them it runs before the service is lent (what its constructor
// posts).
TEST(LentService, ABorrowedRunHoldsItsServiceAndNoneStartsOnceTheLetGoBegan) {
  const auto fate = std::make_shared<Fate>();
  auto owned = std::make_shared<Service>(fate);
  Service* const service = owned.get();
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto run = BorrowedCallback(service, [service, ran] {
    EXPECT_EQ(7, service->value());
    ++*ran;
  });
  auto own_ran = std::make_shared<std::atomic<int>>(0);
  auto own = OwnThreadCallback(service, [own_ran] { ++*own_ran; });
  run();  // not lent yet
  EXPECT_EQ(0, ran->load());
  own();
  EXPECT_EQ(1, own_ran->load());

  LentService<Service> lent(std::move(owned));
  const LetGoWatch watch(service);
  // The first run is held inside, after it borrowed the service, until the test lets it on.
  struct Hold {
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    std::atomic<bool> destroyed_while_held{false};
  };
  const auto hold = std::make_shared<Hold>();
  SetBorrowedRunHookForTesting([hold, fate](const void*) {
    if (hold->reached.exchange(true)) return;
    WaitUntil([&] { return hold->release.load(); });
    hold->destroyed_while_held = fate->destroyed.load();
  });
  struct Unhook {
    ~Unhook() { SetBorrowedRunHookForTesting(nullptr); }
  } unhook;
  std::thread running([&] { run(); });
  ASSERT_TRUE(WaitUntil([&] { return hold->reached.load(); }));
  std::thread letting_go([&] { lent.destroy(); });
  const std::thread::id letting_go_id = letting_go.get_id();
  EXPECT_TRUE(WaitUntil([&] { return watch.waiting() || fate->destroyed.load(); }));
  EXPECT_FALSE(fate->destroyed.load()) << "destroyed under a borrowed run";
  run();  // starts while the let-go waits: the service is no longer lent
  EXPECT_EQ(0, ran->load());
  own();
  EXPECT_EQ(1, own_ran->load()) << "an own-thread run started once the let-go began";
  hold->release = true;
  running.join();
  letting_go.join();
  EXPECT_FALSE(hold->destroyed_while_held.load());
  EXPECT_EQ(1, ran->load());
  EXPECT_TRUE(fate->destroyed.load());
  EXPECT_EQ(letting_go_id, fate->on);
  run();  // after the let-go: touches nothing
  EXPECT_EQ(1, ran->load());
  own();
  EXPECT_EQ(1, own_ran->load());
}

}  // namespace
}  // namespace ovroom
