// Bounds on what the image decoder accepts, so a picture cannot decide an unbounded allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winshim {
namespace internal {

constexpr std::int64_t kMaxImageSide = 16384;
// One frame: 4096 x 4096 pixels, 64 MiB as ARGB32.
constexpr std::int64_t kMaxImagePixels = 16LL * 1024 * 1024;
constexpr std::size_t kMaxImageFrames = 1000;
// All frames of an animation together: 128 MiB as ARGB32.
constexpr std::int64_t kMaxAnimationPixels = 32LL * 1024 * 1024;
constexpr std::size_t kMaxImageFileBytes = 64u * 1024 * 1024;

inline bool SizeWithinLimits(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

}  // namespace internal
}  // namespace winshim
