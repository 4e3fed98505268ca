#include "gdiplus/image_headers.h"

#include <cstring>

#include "gdiplus/image_limits.h"

namespace winshim {
namespace internal {
namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::uint16_t LittleEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool PngWithinLimits(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return true;  // too short to hold a size: the decoder rejects it
  return SizeWithinLimits(BigEndian32(data + 16), BigEndian32(data + 20));
}

// A file header (14 bytes) and an information header of a known length that the data holds,
// pixel data that starts inside the data, a size within bounds and at most 256 palette colours.
bool BmpWithinLimits(const std::uint8_t* data, std::size_t size) {
  if (size < 18) return false;
  const std::uint32_t pixel_offset = LittleEndian32(data + 10);
  const std::uint32_t header_length = LittleEndian32(data + 14);
  static const std::uint32_t kKnownLengths[] = {12, 16, 40, 52, 56, 64, 108, 124};
  bool known = false;
  for (std::uint32_t length : kKnownLengths) known = known || header_length == length;
  if (!known || 14 + std::size_t{header_length} > size || pixel_offset > size) return false;
  if (header_length == 12) {
    return SizeWithinLimits(LittleEndian16(data + 18), LittleEndian16(data + 20));
  }
  const std::int64_t width = static_cast<std::int32_t>(LittleEndian32(data + 18));
  const std::int64_t height = static_cast<std::int32_t>(LittleEndian32(data + 22));
  if (!SizeWithinLimits(width, height < 0 ? -height : height)) return false;
  return header_length < 36 || LittleEndian32(data + 46) <= 256;
}

// Every directory entry's data lies inside the file.
bool IcoWithinLimits(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return false;
  const std::size_t count = LittleEndian16(data + 4);
  if (count == 0 || 6 + 16 * count > size) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = data + 6 + 16 * i;
    const std::uint64_t length = LittleEndian32(entry + 8);
    const std::uint64_t offset = LittleEndian32(entry + 12);
    if (offset + length > size) return false;
  }
  return true;
}

}  // namespace

bool HeaderWithinLimits(const char* type, const std::uint8_t* data, std::size_t size) {
  if (size > kMaxImageFileBytes) return false;
  if (std::strcmp(type, "png") == 0) return PngWithinLimits(data, size);
  if (std::strcmp(type, "bmp") == 0) return BmpWithinLimits(data, size);
  if (std::strcmp(type, "ico") == 0) return IcoWithinLimits(data, size);
  return true;
}

}  // namespace internal
}  // namespace winshim
