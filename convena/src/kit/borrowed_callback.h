// A service's handler that runs on a thread the service neither owns nor joins: the transfer
// thread, an IM SDK thread, the command channel's thread. A weak flag checked once at the start
// does not keep the service alive through the run; a borrow of the lent reference does. Every
// such handler borrows this one way.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "kit/lent_service.h"

namespace ovroom {

// Called right before each run, on its thread, with the service run for (its most derived
// object, held by the run).
using BorrowedRunHook = std::function<void(const void* service)>;

namespace borrowed_callback_internal {

inline std::shared_ptr<const BorrowedRunHook>& RunHook() {
  static std::shared_ptr<const BorrowedRunHook> hook;
  return hook;
}

}  // namespace borrowed_callback_internal

// A seam for tests that hold a run while the kit is let go; empty: no hook.
inline void SetBorrowedRunHookForTesting(BorrowedRunHook hook) {
  std::atomic_store(&borrowed_callback_internal::RunHook(),
                    hook ? std::make_shared<const BorrowedRunHook>(std::move(hook))
                         : std::shared_ptr<const BorrowedRunHook>());
}

// `handler` (which may use `service` freely) as a callable whose every run first borrows the
// service through its lending and runs only while the kit lends it, holding it to the end: the
// kit's release waits for the run, so the destructor never runs under it. Once the kit let the
// service go, a run does nothing.
template <typename Service, typename Handler>
auto BorrowedCallback(Service* service, Handler handler) {
  const Lendable* lendable = service;
  return [service, lending = lendable->lending(), handler = std::move(handler)](auto&&... args) {
    const std::shared_ptr<void> held = lending->borrow();
    if (!held) return;
    if (std::shared_ptr<const BorrowedRunHook> hook =
            std::atomic_load(&borrowed_callback_internal::RunHook()))
      (*hook)(dynamic_cast<const void*>(service));
    handler(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace ovroom
