// Holds a handler's borrowed run on its own thread while another thread lets the kit go, to show
// that the let-go waits for the run and the service outlives it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "kit/borrowed_callback.h"
#include "testing/wait.h"

namespace ovroom {

// `borrow` answers the kit's lent service (null once the kit let it go). `start` sends the request
// whose reply is held; the first borrowed run for that service that `accept` lets through is held
// until the kit let the service go and dropped its own reference, while `let_go` runs on another
// thread. Expects the run to hold the service alone then, the let-go not to have returned, and the
// service gone once the run returned.
inline void ExpectTheLetGoWaitsForAHeldRun(const std::function<std::shared_ptr<void>()>& borrow,
                                           const std::function<bool()>& accept,
                                           const std::function<void()>& start,
                                           const std::function<void()>& let_go) {
  const std::weak_ptr<void> service = borrow();
  const void* const watched = service.lock().get();
  ASSERT_NE(nullptr, watched);
  std::atomic<bool> reached{false};
  std::atomic<bool> passed{false};
  std::atomic<bool> let_go_returned{false};
  std::atomic<long> holders_after_let_go{-1};
  std::atomic<bool> returned_while_held{false};
  SetBorrowedRunHookForTesting([&](const void* run_for) {
    if (run_for != watched || !accept() || reached.exchange(true)) return;
    // Until the kit let the service go and dropped its own reference: from then on only a holder
    // of the service keeps it.
    ov_testing::WaitUntil([&] { return !borrow() && service.use_count() <= 1; });
    holders_after_let_go = service.use_count();
    returned_while_held = let_go_returned.load();
    passed = true;
  });
  struct Unhook {
    ~Unhook() { SetBorrowedRunHookForTesting(nullptr); }
  } unhook;
  start();
  ASSERT_TRUE(ov_testing::WaitUntil([&] { return reached.load(); }));
  std::thread letting_go([&] {
    let_go();
    let_go_returned = true;
  });
  EXPECT_TRUE(ov_testing::WaitUntil([&] { return passed.load(); }));
  letting_go.join();
  EXPECT_EQ(1, holders_after_let_go.load()) << "the service went while its handler ran";
  EXPECT_FALSE(returned_while_held.load());
  EXPECT_TRUE(service.expired());
}

}  // namespace ovroom
