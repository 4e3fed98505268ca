#pragma once

#include <cstdint>
#include <string>

namespace base {

// Decimal text with a leading "-" for negative values; the most negative values print correctly.
std::string IntToString(int value);
std::string UintToString(unsigned value);
std::string Int64ToString(int64_t value);
std::string Uint64ToString(uint64_t value);
// Exactly the text of printf "%f".
std::string DoubleToString(double value);

}  // namespace base
