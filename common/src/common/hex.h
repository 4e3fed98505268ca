#pragma once

#include <cstddef>
#include <string>

namespace common {

enum class HexCase { kLower, kUpper };

// Two hexadecimal digits per byte, high nibble first.
std::string HexEncode(const void* data, size_t length, HexCase letters = HexCase::kLower);

}  // namespace common
