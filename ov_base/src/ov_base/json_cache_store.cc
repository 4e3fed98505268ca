/*
 * Keeps a table of values in memory and moves it to and from a JSON object file. Open remembers
 * the path that Load and Save use later; Set and Clear change only memory until Save is called.
 * One lock guards the table and another the file, and the two are not held together: loading reads
 * the text before it locks the table, and saving builds the text before it locks the file.
 */
#include "ov_base/json_cache_store.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "ov_base/file_access.h"
#include "ov_base/json11_format.h"
#include "ov_base/log.h"

namespace ov_base {

JsonCacheStore::JsonCacheStore(size_t max_file_bytes) : max_file_bytes_(max_file_bytes) {
  ResetEntries();
}

void JsonCacheStore::ResetEntries() {
  // Swapping with a temporary also releases the old buckets, which clear() need not do.
  Entries().swap(entries_);
  entries_.max_load_factor(1.0f);
  entries_.rehash(8);
}

bool JsonCacheStore::Open(const std::string& path) {
  path_ = path;
  // A missing or rejected file is not reported to the caller: the result is true either way.
  LoadFrom(path_);
  return true;
}

bool JsonCacheStore::Load() {
  LoadFrom(path_);
  return true;
}

void JsonCacheStore::LoadFrom(const std::string& path) {
  std::string text;
  {
    RWSpinLock::ReadGuard guard(&file_lock_);
    struct stat info;
    // lstat does not follow a symbolic link, so a link at this path fails the regular-file test
    // below and is ignored.
    if (::lstat(path.c_str(), &info) != 0) return;  // no file yet
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > max_file_bytes_) {
      STEADI_LOG(LV_WAR) << "[cache] Ignored " << path << ": not a regular file or above "
                         << max_file_bytes_ << " bytes";
      return;
    }
    ReadFileToString(path, text);
  }
  if (text.empty()) return;
  {
    RWSpinLock::WriteGuard guard(&data_lock_);
    // Reached only with text in hand: a missing, oversized or empty file keeps the earlier
    // entries, while text that is not a JSON object leaves the table empty.
    ResetEntries();
  }
  RWSpinLock::WriteGuard guard(&data_lock_);
  nlohmann::json document;
  if (!Json11Parse(text, document) || !document.is_object()) {
    STEADI_LOG(LV_WAR) << "[cache] Ignored " << path << ": not a JSON object";
    return;
  }
  for (auto it = document.begin(); it != document.end(); ++it) {
    // A member that is not a string keeps its key but gets an empty value: {"a": 1} loads as "a"
    // with "".
    std::string value = it.value().is_string() ? it.value().get<std::string>() : std::string();
    // Tags are not saved, so after a load each entry read from the file is SVT_STRING, whatever
    // tag Set gave it.
    entries_[it.key()] = Entry(SVT_STRING, OVAny(std::move(value)));
  }
}

bool JsonCacheStore::Save() {
  if (path_.empty()) return false;
  std::string text;
  {
    RWSpinLock::ReadGuard guard(&data_lock_);
    nlohmann::json document = nlohmann::json::object();
    for (const auto& entry : entries_) {
      document[entry.first] = OVAnyCast<std::string>(std::get<1>(entry.second));
    }
    text = Json11Dump(document);
  }
  if (text.size() > max_file_bytes_) {
    // A file that could not be read back would lose everything at the next start.
    STEADI_LOG(LV_WAR) << "[cache] Not saved " << path_ << ": " << text.size() << " bytes, above "
                       << max_file_bytes_;
    return false;
  }
  RWSpinLock::WriteGuard guard(&file_lock_);
  return WriteStringToFileAtomically(path_, text);
}

void JsonCacheStore::Set(const std::string& key, const OVAny& value, SVT tag) {
  RWSpinLock::WriteGuard guard(&data_lock_);
  entries_[key] = Entry(tag, value);
}

void JsonCacheStore::Clear() {
  RWSpinLock::WriteGuard guard(&data_lock_);
  ResetEntries();
}

std::string JsonCacheStore::GetString(const std::string& key) {
  RWSpinLock::ReadGuard guard(&data_lock_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return std::string();
  const OVAny& value = std::get<1>(found->second);
  // Checking the type first makes a non-string entry read as empty, like an absent key, instead of
  // reaching the cast.
  if (value.type() != typeid(std::string)) return std::string();
  return OVAnyCast<std::string>(value);
}

}  // namespace ov_base
