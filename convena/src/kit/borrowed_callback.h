// A service's handler that runs on a thread the service neither owns nor joins: the transfer
// thread, an IM SDK thread, the command channel's thread. A weak flag checked once at the start
// does not keep the service alive through the run; a borrow does.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "kit/lent_service.h"

namespace ovroom {

// Called right before each run, on its thread, with the service run for (held by the run).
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
// service from the kit (`borrow`, such as KitAuthService) and runs only while the kit lends this
// very service, holding it to the end: the kit's release waits for the run, so the destructor
// never runs under it. Once the kit let the service go, or lends another one, a run does
// nothing. Every service is made by the kit and lent at once, so no reply finds it unlent.
template <typename Service, typename Borrow, typename Handler>
auto BorrowedCallback(Service* service, Borrow borrow, Handler handler) {
  return [service, borrow = std::move(borrow), handler = std::move(handler),
          flag = service->GetWeakFlag()](auto&&... args) {
    const auto held = borrow();
    // The flag tells this service from a later one made at the same address.
    if (flag.expired() || held.get() != service) return;
    if (std::shared_ptr<const BorrowedRunHook> hook =
            std::atomic_load(&borrowed_callback_internal::RunHook()))
      (*hook)(service);
    handler(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace ovroom
