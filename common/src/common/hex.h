#pragma once

#include <cstddef>
#include <string>

namespace common {

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string HexEncode(const void* data, size_t length);

}  // namespace common
