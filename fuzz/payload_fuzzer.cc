// Installer payload reader: arbitrary bytes as the 7z payload, counted, walked and decoded entry
// by entry as the unpacking step does, with the name check on every name. libarchive reserves
// what a header's counts ask for without touching it, so run with a high -malloc_limit_mb.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/window/payload_archive.h"
#include "setup_base/strings/utf_string_conversions.h"

namespace {

// Keeps one input's memory bounded; the product's limit is far larger.
constexpr int64_t kFuzzEntryLimit = int64_t{16} << 20;

}  // namespace

// The decoder allocates what a header asks for and copes with a refusal; a huge request is not a
// finding, so the sanitizer's allocator returns null as malloc would.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t code = 0;
  std::string error;
  const int64_t count = CountPayloadEntries(data, size, &code, &error);
  if (count < 0 && code == kPayloadOk) std::abort();  // a failure always has a code
  PayloadArchive archive;
  if (archive.Open(data, size) != kPayloadOk) return 0;
  PayloadEntry entry;
  std::string bytes;
  for (int64_t i = 0; archive.NextEntry(&entry) == PayloadArchive::Next::kEntry; ++i) {
    // The install refuses a name that is not UTF-8 before it asks whether it is safe.
    const std::optional<std::u16string> text = obase::UTF8ToUTF16(entry.name);
    const std::u16string name = text.value_or(u"");
    if (text && IsSafePayloadName(name)) {
      // A safe name never climbs out or starts at the root.
      const std::string text = obase::UTF16ToUTF8(name);
      if (text.empty() || text[0] == '/' || text[0] == '\\' || text.find("..\\") == 0 ||
          text.find("../") == 0) {
        std::abort();
      }
    }
    if (entry.kind != PayloadEntry::Kind::kFile) continue;
    if (archive.ReadData(&bytes, entry.size, kFuzzEntryLimit)) {
      if (entry.size >= 0 && static_cast<int64_t>(bytes.size()) != entry.size) std::abort();
      if ((PayloadFileMode(entry.permissions, bytes) & 07022) != 0) std::abort();
    }
  }
  return 0;
}
