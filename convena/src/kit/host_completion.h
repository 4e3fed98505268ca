// A completion the host hands the kit with a call. The kit keeps it gated: it belongs to the
// host-call generation open when the host made the call, so once the kit is let go
// (HostCallGate::closeAll) it calls nobody, and a let-go waits for a call to it running on
// another thread. The host may thus free what its completions capture once the let-go returned.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "kit/host_call_gate.h"

namespace ovroom {

// `completion` gated as above; empty when `completion` is.
template <typename... Args>
std::function<void(Args...)> GatedCompletion(std::function<void(Args...)> completion) {
  if (!completion) return completion;
  const uint64_t generation = HostCallGate::Get().openGeneration();
  return [completion = std::move(completion), generation](Args... args) {
    HostCallGate::Get().pass(generation, [&] { completion(std::forward<Args>(args)...); });
  };
}

}  // namespace ovroom
