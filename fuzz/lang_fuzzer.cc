// Language table ("gdstrings.ini") read from a skin archive block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/resources/muti_lan_support.h"
#include "ui/utils/ui_string_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> block(data, data + size);
  ui::MutiLanSupport table;
  table.LoadTableFromMemory(block);
  // Look up every id-like piece of the input.
  const std::u16string text = ui::Utf8ToWideReplacing(reinterpret_cast<const char*>(data), size);
  for (const std::u16string& piece : ui::SplitString(text, u"=\n")) table.GetText(piece);
  return 0;
}
