// Loads arbitrary bytes as a cache file, then saves and reloads what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ov_base/file_access.h"
#include "ov_base/json_cache_store.h"
#include "support/scratch_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ov_fuzz::ScratchFolder() + "/cache.json";
  ov_base::WriteStringToFile(path, std::string(reinterpret_cast<const char*>(data), size), "wb");
  ov_base::JsonCacheStore store;
  store.Open(path);
  store.Save();
  std::string saved;
  ov_base::ReadFileToString(path, saved);
  ov_base::JsonCacheStore reloaded;
  reloaded.Open(path);
  reloaded.Save();
  std::string saved_again;
  ov_base::ReadFileToString(path, saved_again);
  // What this component writes it reads back unchanged.
  if (saved != saved_again) __builtin_trap();
  return 0;
}
