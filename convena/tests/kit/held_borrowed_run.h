// Holds a handler's borrowed run on its own thread while another thread lets the kit go, to show
// that the let-go waits for the run and the service outlives it.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kit/borrowed_callback.h"
#include "manager/channel_controller.h"
#include "testing/wait.h"

namespace ovroom {

// The system's name of the calling thread (at most 15 bytes).
inline std::string CurrentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Whether the calling thread is `name`, as the system keeps it.
inline bool OnThreadNamed(const std::string& name) {
  return CurrentThreadName() == name.substr(0, 15);
}

// The IM SDK's threads: the command channel's release joins them.
inline bool OnImSdkThread() { return OnThreadNamed("vok_callback") || OnThreadNamed("vok_poll"); }

// `borrow` answers the kit's lent service (null once the kit let it go). `start` makes the kit run
// a handler that borrows it; the first such run that `accept` lets through (asked on the run's
// thread) is held, while `let_go` runs on another thread, until the let-go waits for it: through
// the lent reference, or, for a run on an IM SDK thread, by ending the command channel, which
// joins that thread. Expects the service's destructor not to have run by then, nor the let-go to
// have returned, and the service gone once the let-go returned.
inline void ExpectTheLetGoWaitsForAHeldRun(const std::function<std::shared_ptr<Lendable>()>& borrow,
                                           const std::function<bool()>& accept,
                                           const std::function<void()>& start,
                                           const std::function<void()>& let_go) {
  // Shared with the hooks, which a run of another service may still be calling on return.
  struct Seen {
    const void* watched = nullptr;
    std::atomic<bool> destroyed{false};
    std::function<bool()> accept;
    std::atomic<bool> reached{false};
    std::atomic<bool> passed{false};
    std::atomic<bool> waited_for{false};
    std::atomic<bool> let_go_returned{false};
    std::atomic<bool> destroyed_while_held{false};
    std::atomic<bool> returned_while_held{false};
  };
  const auto seen = std::make_shared<Seen>();
  seen->accept = accept;
  {
    const std::shared_ptr<Lendable> service = borrow();
    ASSERT_NE(nullptr, service);
    seen->watched = dynamic_cast<const void*>(service.get());
  }
  SetLentWaitHookForTesting([seen](const void* service) {
    if (service == seen->watched) seen->waited_for = true;
  });
  SetLentGoneHookForTesting([seen](const void* service) {
    if (service == seen->watched) seen->destroyed = true;
  });
  SetBorrowedRunHookForTesting([seen](const void* run_for) {
    if (run_for != seen->watched || !seen->accept() || seen->reached.exchange(true)) return;
    const bool joined_by_the_channel = OnImSdkThread();
    ov_testing::WaitUntil([&] {
      return seen->waited_for.load() || seen->destroyed.load() ||
             (joined_by_the_channel && !CommandChannel::GetInstance()->isInitialized());
    });
    seen->destroyed_while_held = seen->destroyed.load();
    seen->returned_while_held = seen->let_go_returned.load();
    seen->passed = true;
  });
  struct Unhook {
    ~Unhook() {
      SetBorrowedRunHookForTesting(nullptr);
      SetLentWaitHookForTesting(nullptr);
      SetLentGoneHookForTesting(nullptr);
    }
  } unhook;
  start();
  const bool held = ov_testing::WaitUntil([&] { return seen->reached.load(); });
  EXPECT_TRUE(held) << "no borrowed run of the service came";
  // Let go all the same, so the next kit starts afresh.
  std::thread letting_go([&] {
    let_go();
    seen->let_go_returned = true;
  });
  if (held) {
    EXPECT_TRUE(ov_testing::WaitUntil([&] { return seen->passed.load(); }));
  }
  letting_go.join();
  if (!held) return;
  EXPECT_FALSE(seen->destroyed_while_held.load()) << "the service went while its handler ran";
  EXPECT_FALSE(seen->returned_while_held.load());
  EXPECT_TRUE(seen->destroyed.load());
}

}  // namespace ovroom
