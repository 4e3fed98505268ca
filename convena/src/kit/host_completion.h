// A completion the host hands the kit with a call. The kit keeps it gated: it belongs to the
// host-call generation open when the host made the call, so once the kit is let go
// (HostCallGate::closeAll) it calls nobody, and a let-go waits for a call to it running on
// another thread. The host may thus free what its completions capture once the let-go returned.
// Called under a kit lock, the completion is queued with copies of its arguments until the
// thread's outermost kit lock is released (kit/kit_lock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "kit/host_call_gate.h"
#include "kit/kit_lock.h"

namespace ovroom {

// `completion` gated as above; empty when `completion` is.
template <typename... Args>
std::function<void(Args...)> GatedCompletion(std::function<void(Args...)> completion) {
  if (!completion) return completion;
  const uint64_t generation = HostCallGate::Get().openGeneration();
  return [completion = std::move(completion), generation](Args... args) {
    if (kit_lock::HeldHere()) {
      kit_lock::QueueHostCall(
          nullptr, [completion, generation, copies = std::make_tuple(std::decay_t<Args>(args)...)] {
            HostCallGate::Get().pass(generation, [&] { std::apply(completion, copies); });
          });
      return;
    }
    HostCallGate::Get().pass(generation, [&] { completion(std::forward<Args>(args)...); });
  };
}

}  // namespace ovroom
