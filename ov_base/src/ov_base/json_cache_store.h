#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>

#include "ov_base/json_text_limit.h"
#include "ov_base/ov_any.h"
#include "ov_base/rw_spin_lock.h"

namespace ov_base {

// File-backed table of text values under text keys, kept in one JSON object file. A file above
// the size limit (the rule of every JSON text the component reads by default) is neither read
// nor written: a save that would pass it leaves the file as it was.
class JsonCacheStore {
 public:
  using Entry = std::tuple<SVT, OVAny>;
  using Entries = std::unordered_map<std::string, Entry>;

  explicit JsonCacheStore(size_t max_file_bytes = kMaxJsonTextBytes);
  JsonCacheStore(const JsonCacheStore&) = delete;
  JsonCacheStore& operator=(const JsonCacheStore&) = delete;

  bool Open(const std::string& path);
  bool Load();
  // Writes every entry; false when there is no path, the text is above the limit or the file
  // cannot be written. Throws BadOVAnyCast for an entry that does not hold a std::string.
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

  const size_t max_file_bytes_;
  std::string path_;
  Entries entries_;
  RWSpinLock data_lock_{0, 100};
  RWSpinLock file_lock_{0, 100};
};

}  // namespace ov_base
