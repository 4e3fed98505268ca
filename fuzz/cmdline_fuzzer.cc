// Command-line splitting of arbitrary UTF-16 text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup_base/util/cmd_line_args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  obase::CmdLineArgs args(text.c_str());
  // Every argument must be a non-empty text inside the object's own copy.
  size_t total = 0;
  for (const char16_t* arg : args) {
    const size_t length = std::char_traits<char16_t>::length(arg);
    if (length == 0 || length > text.size()) __builtin_trap();
    total += length;
  }
  if (total > text.size()) __builtin_trap();
  return 0;
}
