#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/known_folders/known_folders.h"

namespace platform {

enum class RegistryRoot {
  kLocalMachine,
  kCurrentUser,
  kClassesRoot,  // the machine hive's "Software\Classes"
};

struct RegistryValue {
  enum class Type { kString, kDword };
  Type type = Type::kString;
  std::string text;  // UTF-8, for kString
  uint32_t number = 0;

  static RegistryValue String(std::string text);
  static RegistryValue Dword(uint32_t number);
  bool operator==(const RegistryValue& other) const;
};

// One value to set, its key made with any missing parents first.
struct RegistryValueWrite {
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string key_path;
  std::string value_name;
  RegistryValue value;
};

// Where the hive files live.
struct RegistryLocation {
  std::string machine_hive;
  std::string user_hive;
  // A root process neither trusts nor writes a hive that another user could have written or
  // could change: the file another user's or writable by others, or a place on its path another
  // user can change (a user's folder, or a link that user placed).
  bool hives_must_be_root_only = false;
};

// System scope: <prefix>/var/lib/orvale-vok/registry/HKLM.json; user scope: the same name under
// $XDG_DATA_HOME/orvale-vok/registry. The user hive is $XDG_CONFIG_HOME/orvale-vok/registry/
// HKCU.json.
RegistryLocation DefaultRegistryLocation(const KnownFolders& folders);

// A small registry on JSON files. Key paths use '\' between names; key and value names are
// matched without regard to letter case and stored as first written. Every change loads the
// hive, applies the change and rewrites the file (temp file + rename) while holding an flock on
// "<hive>.lock", so changes from several processes never get lost. A hive file that cannot be
// parsed, or is not trusted, reads as empty and refuses changes; a change after which the hive
// would not read back (text that is not UTF-8, nested or long past the reader's limits) is
// refused and leaves the file as it was.
class RegistryStore {
 public:
  explicit RegistryStore(RegistryLocation location);

  const RegistryLocation& location() const { return location_; }

  bool KeyExists(RegistryRoot root, const std::string& key_path) const;
  std::optional<RegistryValue> QueryValue(RegistryRoot root, const std::string& key_path,
                                          const std::string& value_name) const;

  // Opens or creates the key with every missing parent.
  bool CreateKey(RegistryRoot root, const std::string& key_path);
  // Sets every value, making its key (and the key's missing parents) first, with one rewrite of
  // each hive touched, under its lock: after a crash a hive holds all of its writes or none.
  // Whether each write was applied: not when its key path runs into a value's name or its text
  // is not UTF-8, and none of a hive's writes when that hive cannot be changed.
  std::vector<bool> SetValues(const std::vector<RegistryValueWrite>& writes);
  // False when the key does not exist.
  bool SetValue(RegistryRoot root, const std::string& key_path, const std::string& value_name,
                const RegistryValue& value);
  // False when the key or the value does not exist.
  bool DeleteValue(RegistryRoot root, const std::string& key_path, const std::string& value_name);
  // Removes a key that has no sub-keys; false otherwise.
  bool DeleteKey(RegistryRoot root, const std::string& key_path);

 private:
  struct HiveRef;
  HiveRef Resolve(RegistryRoot root, const std::string& key_path) const;

  RegistryLocation location_;
};

// Letter-case folding used to match names (Unicode simple upper case).
std::string FoldRegistryName(const std::string& name);

}  // namespace platform
