#pragma once

#include <atomic>
#include <cstdint>

namespace base {

using AtomicRefCount = std::atomic<int32_t>;

// Locked increment of a reference count.
inline void AtomicRefCountInc(AtomicRefCount* count) {
  count->fetch_add(1, std::memory_order_relaxed);
}

// Locked decrement; true when the count reached zero (the caller then destroys the object).
inline bool AtomicRefCountDec(AtomicRefCount* count) {
  return count->fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// Whether the count is exactly one, i.e. the caller holds the only reference.
inline bool AtomicRefCountIsOne(const AtomicRefCount* count) {
  return count->load(std::memory_order_acquire) == 1;
}

}  // namespace base
