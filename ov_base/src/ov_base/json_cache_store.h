#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>

#include "ov_base/ov_any.h"
#include "ov_base/rw_spin_lock.h"

namespace ov_base {

// Largest cache file that is read: the component's caches hold a few kilobytes.
constexpr int64_t kMaxCacheFileBytes = 4 * 1024 * 1024;

// File-backed table of text values under text keys, kept in one JSON object file.
class JsonCacheStore {
 public:
  using Entry = std::tuple<SVT, OVAny>;
  using Entries = std::unordered_map<std::string, Entry>;

  JsonCacheStore();
  JsonCacheStore(const JsonCacheStore&) = delete;
  JsonCacheStore& operator=(const JsonCacheStore&) = delete;

  bool Open(const std::string& path);
  bool Load();
  // Writes every entry; throws BadOVAnyCast for an entry that does not hold a std::string.
  bool Save();
  void Set(const std::string& key, const OVAny& value, SVT tag);
  std::string GetString(const std::string& key);
  // Removes every entry; the file changes at the next Save.
  void Clear();

  // Walks all entries with the data lock held shared.
  template <typename Visitor>
  void ForEach(Visitor visitor) {
    RWSpinLock::ReadGuard guard(&data_lock_);
    for (const auto& entry : entries_) visitor(entry.first, entry.second);
  }

 private:
  void LoadFrom(const std::string& path);
  void ResetEntries();

  std::string path_;
  Entries entries_;
  RWSpinLock data_lock_{0, 100};
  RWSpinLock file_lock_{0, 100};
};

}  // namespace ov_base
