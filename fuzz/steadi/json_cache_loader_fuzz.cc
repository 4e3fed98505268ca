// Loads arbitrary bytes as a cache file, then saves and reloads what was read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ov_base/file_access.h"
#include "ov_base/json_cache_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/steadi_json_cache_fuzz." + std::to_string(getpid());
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
  std::remove(path.c_str());
  return 0;
}
