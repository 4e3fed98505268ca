// Checks of the sizes a picture's header declares, made before any decoder sees the bytes: the
// decoders allocate from these fields (a BMP's header length, an icon's entry offsets) before
// they report the picture's size, so a hostile header could ask for gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winshim {
namespace internal {

// `type` is the gdk-pixbuf loader name ("png", "bmp", "ico", ...). True when nothing in the header
// is out of bounds (or the format's header is not checked here: its decoder asks first).
bool HeaderWithinLimits(const char* type, const std::uint8_t* data, std::size_t size);

}  // namespace internal
}  // namespace winshim
