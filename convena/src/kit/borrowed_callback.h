// A service's handlers. One that runs on a thread the service neither owns nor joins (the
// transfer thread, an IM SDK thread, the command channel's thread) borrows the service: a check
// at its start would not keep the service alive through the run. One that runs on the service's
// own thread needs no borrow. Both stop at the one moment the kit lets the service go.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/threading/exit_stop.h"
#include "kit/lent_service.h"

namespace ovroom {

// For tests that hold a run while the kit is let go; empty: no hook.
inline void SetBorrowedRunHookForTesting(LendingHook hook) {
  lent_service_internal::SetHook(lent_service_internal::Moment::kRun, std::move(hook));
}

// `handler` (which may use `service` freely) as a callable whose every run first borrows the
// service through its lending and runs only while the kit lends it, holding it to the end: the
// kit's release waits for the run, so the destructor never runs under it. Once the kit let the
// service go, or the exit's stop began, a run does nothing.
template <typename Service, typename Handler>
auto BorrowedCallback(Service* service, Handler handler) {
  const Lendable* lendable = service;
  return [service, lending = lendable->lending(), handler = std::move(handler)](auto&&... args) {
    // On a thread of the kit's own it stops there at the exit; on another none starts past it.
    const base::ExitStop::ScopedWork work(false);
    if (work.refused()) return;
    std::shared_ptr<void> held = lending->borrow();
    if (!held) return;
    lent_service_internal::CallHook(lent_service_internal::Moment::kRun,
                                    dynamic_cast<const void*>(service));
    handler(std::forward<decltype(args)>(args)...);
  };
}

// `handler` as a callable for the service's own thread, which its destructor joins, so the run
// needs no borrow. It stops at the moment borrowed runs do: once the kit let the service go, a
// run does nothing.
template <typename Service, typename Handler>
auto OwnThreadCallback(Service* service, Handler handler) {
  const Lendable* lendable = service;
  return [lending = lendable->lending(), handler = std::move(handler)](auto&&... args) {
    if (lending->withdrawn()) return;
    handler(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace ovroom
