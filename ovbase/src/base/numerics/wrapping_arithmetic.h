#pragma once

#include <cstdint>

namespace base {

// 32-bit counters and sums that wrap on overflow, as their two's-complement hardware would,
// without the undefined behaviour of signed overflow.
inline int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrappingSubtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace base
