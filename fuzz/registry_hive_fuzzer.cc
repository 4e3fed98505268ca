// Registry hive files: arbitrary bytes read as a hive. What the reader accepts, written out again
// as the store writes it, reads back as the same document; the store's reads of the file never fail
// hard.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/hive_reader.h"
#include "platform/registry/hive_writer.h"
#include "platform/registry/registry_store.h"
#include "support/scratch_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::HiveJson document;
  if (platform::ReadHiveText(text, &document)) {
    // Text that is not UTF-8 has no written form: the store refuses to write it.
    std::string written;
    platform::HiveJson again;
    if (platform::FormatHiveText(document, &written) &&
        (!platform::ReadHiveText(written, &again) || again != document)) {
      __builtin_trap();
    }
  }

  static const std::string hive = ov_fuzz::ScratchFolder() + "/HKLM.json";
  ov_fuzz::WriteScratchFile(hive, data, size);
  platform::RegistryLocation location;
  location.machine_hive = hive;
  location.user_hive = ov_fuzz::ScratchFolder() + "/HKCU.json";
  const platform::RegistryStore store(location);
  for (const char* key : {"", "Software", "Software\\Orvale\\VOK_ROVORIV", "k\\k\\k"}) {
    store.KeyExists(platform::RegistryRoot::kLocalMachine, key);
    store.QueryValue(platform::RegistryRoot::kLocalMachine, key, "");
    store.QueryValue(platform::RegistryRoot::kLocalMachine, key, "version");
    store.QueryValue(platform::RegistryRoot::kClassesRoot, key, "v");
  }
  return 0;
}
