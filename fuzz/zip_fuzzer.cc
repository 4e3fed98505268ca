// Skin archive reader: arbitrary bytes as an in-memory zip archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup_base/strings/utf_string_conversions.h"
#include "ui/resources/unzip.h"

namespace {

bool HasParentComponent(const std::string& name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.compare(start, i - start, "..") == 0) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto handle = ui::OpenArchiveFromMemory(data, size, "");
  if (!handle) return 0;
  ui::ArchiveEntry summary;
  if (ui::GetArchiveEntry(handle.get(), -1, &summary) != ui::ArchiveResult::Ok) return 0;
  std::vector<uint8_t> buffer(4096);
  for (int32_t i = 0; i < summary.index && i < 64; ++i) {
    ui::ArchiveEntry entry;
    if (ui::GetArchiveEntry(handle.get(), i, &entry) == ui::ArchiveResult::Ok) {
      const std::string name = obase::UTF16ToUTF8(entry.name);
      if (HasParentComponent(name)) __builtin_trap();  // would climb out of the skin folder
      if (ui::LocateArchiveEntry(handle.get(), name.c_str()) == ui::ArchiveResult::Ok) {
        ui::ArchiveCurrentIndex(handle.get());
      }
    }
    // Read in small steps, as a caller that continues after MoreData would.
    for (int step = 0; step < 64; ++step) {
      if (ui::UnzipItemToMemory(handle.get(), i, buffer.data(), buffer.size()) !=
          ui::ArchiveResult::MoreData) {
        break;
      }
    }
  }
  ui::CloseArchive(handle);
  return 0;
}
