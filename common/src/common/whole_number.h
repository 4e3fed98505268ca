// How the programs of the tree read a number given on their command line, the way their help texts
// write one.
#pragma once

#include <cstdint>
#include <string>

namespace common {

enum class NumberForms {
  kDecimal,       // decimal digits: "010" is ten, never octal
  kDecimalOrHex,  // also "0x" (or "0X") and hex digits, as xdotool prints a window id
};

// Reads all of `text` as a whole number from `low` to `high`: the digits `forms` allows, with a
// '-' before decimal digits when `low` is negative. Nothing else is taken: no space, no '+', no
// other base, nothing after the digits. False, with `value` untouched, for anything else, a number
// outside the range or one too large to hold.
bool ParseWholeNumber(const std::string& text, NumberForms forms, int64_t low, int64_t high,
                      int64_t* value);

}  // namespace common
