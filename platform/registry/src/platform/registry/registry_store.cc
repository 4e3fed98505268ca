#include "platform/registry/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/utf.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/file_lock.h"
#include "platform/fsutil/held_folder.h"
#include "platform/fsutil/path_control.h"
#include "platform/fsutil/root_only_folder.h"
#include "platform/registry/hive_reader.h"
#include "platform/registry/hive_writer.h"

namespace platform {
namespace {

using Json = HiveJson;

constexpr char kKeys[] = "keys";
constexpr char kValues[] = "values";

// Unicode upper case independent of the process locale.
wint_t UpperCase(wint_t c) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8) return towupper_l(c, utf8);
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

std::vector<std::string> SplitKeyPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The member of `object` whose name matches `name` without regard to case.
Json* FindMember(Json& object, const std::string& name) {
  if (!object.is_object()) return nullptr;
  std::string folded = FoldRegistryName(name);
  for (auto& item : object.items()) {
    if (FoldRegistryName(item.key()) == folded) return &item.value();
  }
  return nullptr;
}

const Json* FindMember(const Json& object, const std::string& name) {
  return FindMember(const_cast<Json&>(object), name);
}

Json NewKey() { return Json{{kKeys, Json::object()}, {kValues, Json::object()}}; }

bool IsKeyNode(const Json& node) {
  return node.is_object() && node.contains(kKeys) && node[kKeys].is_object() &&
         node.contains(kValues) && node[kValues].is_object();
}

const Json* FindKey(const Json& root, const std::vector<std::string>& parts) {
  const Json* node = &root;
  for (const std::string& part : parts) {
    node = FindMember((*node)[kKeys], part);
    if (!node || !IsKeyNode(*node)) return nullptr;
  }
  return node;
}

Json* FindKey(Json& root, const std::vector<std::string>& parts) {
  return const_cast<Json*>(FindKey(static_cast<const Json&>(root), parts));
}

std::optional<RegistryValue> ValueFromJson(const Json& node) {
  if (!node.is_object()) return std::nullopt;
  auto type = node.find("type");
  auto data = node.find("data");
  if (type == node.end() || data == node.end()) return std::nullopt;
  if (*type == "sz" && data->is_string()) return RegistryValue::String(data->get<std::string>());
  if (*type == "dword" && data->is_number_unsigned()) {
    uint64_t number = data->get<uint64_t>();
    if (number > 0xFFFFFFFFu) return std::nullopt;
    return RegistryValue::Dword(static_cast<uint32_t>(number));
  }
  return std::nullopt;
}

Json ValueToJson(const RegistryValue& value) {
  if (value.type == RegistryValue::Type::kDword) {
    return Json{{"type", "dword"}, {"data", value.number}};
  }
  return Json{{"type", "sz"}, {"data", value.text}};
}

enum class LoadResult { kLoaded, kMissing, kRefused };

// Reads a hive; a missing file is an empty hive. Refused: unreadable, not a regular file, larger
// than kMaxHiveBytes, not parseable, nested deeper than kMaxHiveNesting, or (when asked) not
// owned by root, writable by group or others, or reached through a place another user can change.
LoadResult LoadHive(const std::string& path, bool must_be_root_only, Json* doc) {
  *doc = NewKey();
  common::ScopedFd file;
  if (must_be_root_only) {
    // Opened in its folder as the judged walk holds it, not by the path: a name missing on the
    // way in a sticky folder may be made by another user before the open, leading elsewhere.
    const HeldFolder folder = WalkToFolder(DirectoryOf(path), FolderWalk{});
    if (!folder.is_open()) {
      return folder.control.root_only() && folder.error == ENOENT ? LoadResult::kMissing
                                                                  : LoadResult::kRefused;
    }
    PathControl control;
    file = OpenJudgedFileAt(folder, BaseNameOf(path), &control);
  } else {
    file = common::ScopedFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!file.is_valid()) return errno == ENOENT ? LoadResult::kMissing : LoadResult::kRefused;
  const int fd = file.get();
  struct stat st;
  bool trusted =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxHiveBytes);
  if (trusted && must_be_root_only) trusted = st.st_uid == 0 && (st.st_mode & 022) == 0;
  std::string text;
  if (trusted) {
    char buffer[16384];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) trusted = false;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > kMaxHiveBytes) {
        trusted = false;  // grew while read
        break;
      }
    }
  }
  file.Close();
  if (!trusted) return LoadResult::kRefused;
  Json parsed;
  if (!ReadHiveText(text, &parsed) || !IsKeyNode(parsed)) return LoadResult::kRefused;
  *doc = std::move(parsed);
  return LoadResult::kLoaded;
}

// Holds an exclusive flock on "<hive>.lock" for its lifetime; not held when another process kept
// it past kMachineLockTimeout.
class HiveLock {
 public:
  explicit HiveLock(const std::string& hive_path) {
    std::string lock_path = hive_path + ".lock";
    fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && !LockExclusiveWithin(fd_, kMachineLockTimeout)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

struct RegistryStore::HiveRef {
  std::string file;
  bool must_be_root_only = false;
  bool machine = false;
  std::vector<std::string> parts;
};

RegistryValue RegistryValue::String(std::string text) {
  RegistryValue value;
  value.type = Type::kString;
  value.text = std::move(text);
  return value;
}

RegistryValue RegistryValue::Dword(uint32_t number) {
  RegistryValue value;
  value.type = Type::kDword;
  value.number = number;
  return value;
}

bool RegistryValue::operator==(const RegistryValue& other) const {
  if (type != other.type) return false;
  return type == Type::kString ? text == other.text : number == other.number;
}

std::string FoldRegistryName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  size_t i = 0;
  while (i < name.size()) {
    uint32_t c = 0;
    size_t bad_length = 0;
    const size_t length = common::DecodeUtf8Sequence(bytes, name.size(), i, &c, &bad_length);
    if (length == 0) {
      out.push_back(name[i++]);  // not UTF-8: keep the byte as it is
      continue;
    }
    common::AppendUtf8(static_cast<uint32_t>(UpperCase(static_cast<wint_t>(c))), &out);
    i += length;
  }
  return out;
}

RegistryLocation DefaultRegistryLocation(const KnownFolders& folders) {
  RegistryLocation location;
  if (folders.scope() == InstallScope::kSystem) {
    location.machine_hive = folders.system_prefix() + "/var/lib/orvale-vok/registry/HKLM.json";
  } else if (!folders.DataHome().empty()) {
    location.machine_hive = folders.DataHome() + "/orvale-vok/registry/HKLM.json";
  }
  // Without a home folder there is no user hive (an empty path refuses every change).
  if (!folders.ConfigHome().empty()) {
    location.user_hive = folders.ConfigHome() + "/orvale-vok/registry/HKCU.json";
  }
  location.hives_must_be_root_only = folders.environment().euid == 0;
  return location;
}

RegistryStore::RegistryStore(RegistryLocation location) : location_(std::move(location)) {}

RegistryStore::HiveRef RegistryStore::Resolve(RegistryRoot root,
                                              const std::string& key_path) const {
  HiveRef ref;
  ref.machine = root != RegistryRoot::kCurrentUser;
  ref.file = ref.machine ? location_.machine_hive : location_.user_hive;
  ref.must_be_root_only = location_.hives_must_be_root_only;
  if (root == RegistryRoot::kClassesRoot) ref.parts = {"Software", "Classes"};
  for (std::string& part : SplitKeyPath(key_path)) ref.parts.push_back(std::move(part));
  return ref;
}

bool RegistryStore::KeyExists(RegistryRoot root, const std::string& key_path) const {
  HiveRef ref = Resolve(root, key_path);
  Json doc;
  LoadHive(ref.file, ref.must_be_root_only, &doc);
  return FindKey(doc, ref.parts) != nullptr;
}

std::optional<RegistryValue> RegistryStore::QueryValue(RegistryRoot root,
                                                       const std::string& key_path,
                                                       const std::string& value_name) const {
  HiveRef ref = Resolve(root, key_path);
  Json doc;
  LoadHive(ref.file, ref.must_be_root_only, &doc);
  const Json* key = FindKey(doc, ref.parts);
  if (!key) return std::nullopt;
  const Json* value = FindMember((*key)[kValues], value_name);
  return value ? ValueFromJson(*value) : std::nullopt;
}

namespace {

// The key at `parts`, made with its missing parents (setting `*edited`); null when a part is
// taken by something that is no key.
Json* MakeKey(Json& doc, const std::vector<std::string>& parts, bool* edited) {
  Json* node = &doc;
  for (const std::string& part : parts) {
    Json* child = FindMember((*node)[kKeys], part);
    if (child && !IsKeyNode(*child)) return nullptr;
    if (!child) {
      (*node)[kKeys][part] = NewKey();
      child = &(*node)[kKeys][part];
      *edited = true;
    }
    node = child;
  }
  return node;
}

// Sets the value of the key, under the spelling of an existing name that matches.
void PutValue(Json& key, const std::string& value_name, const RegistryValue& value) {
  Json& values = key[kValues];
  if (Json* existing = FindMember(values, value_name)) {
    *existing = ValueToJson(value);
  } else {
    values[value_name] = ValueToJson(value);
  }
}

// Whether the text can be written into a hive (the writer takes UTF-8 only).
bool IsUtf8Text(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

bool IsUtf8Value(const RegistryValue& value) {
  return value.type != RegistryValue::Type::kString || IsUtf8Text(value.text);
}

// Loads the hive under its lock, lets `change` edit it and writes it back when `change`
// reports an edit. Returns what `change` returned, or false when the hive cannot be changed.
bool ChangeHive(const std::string& file, bool must_be_root_only, bool machine,
                const std::function<bool(Json& doc, bool* edited)>& change) {
  if (file.empty() || file[0] != '/') return false;
  const mode_t dir_mode = machine ? 0755 : 0700;
  // The hive's own file is judged by LoadHive, under the lock.
  PathControl control;
  const bool folder_made = must_be_root_only
                               ? MakeRootOnlyFolders(DirectoryOf(file), dir_mode, &control)
                               : MakeDirectories(DirectoryOf(file), dir_mode);
  if (!folder_made) return false;
  HiveLock lock(file);
  if (!lock.held()) return false;
  Json doc;
  if (LoadHive(file, must_be_root_only, &doc) == LoadResult::kRefused) return false;
  bool edited = false;
  bool result = change(doc, &edited);
  if (!edited) return result;
  std::string text;
  // What could not be read back (text that is not UTF-8, too deep, too long) is refused: the hive
  // stays as it was.
  if (!FormatHiveText(doc, &text)) return false;
  return WriteFileAtomically(file, text, machine ? 0644 : 0600) && result;
}

}  // namespace

bool RegistryStore::CreateKey(RegistryRoot root, const std::string& key_path) {
  HiveRef ref = Resolve(root, key_path);
  return ChangeHive(ref.file, ref.must_be_root_only, ref.machine, [&](Json& doc, bool* edited) {
    return MakeKey(doc, ref.parts, edited) != nullptr;
  });
}

std::vector<bool> RegistryStore::SetValues(const std::vector<RegistryValueWrite>& writes) {
  std::vector<bool> applied(writes.size(), false);
  std::vector<HiveRef> refs;
  for (const RegistryValueWrite& write : writes)
    refs.push_back(Resolve(write.root, write.key_path));
  std::vector<bool> done(writes.size(), false);
  for (size_t first = 0; first < writes.size(); ++first) {
    if (done[first]) continue;
    // Every write to the hive of the first one not yet done, in the order given.
    std::vector<size_t> batch;
    for (size_t i = first; i < writes.size(); ++i) {
      if (!done[i] && refs[i].file == refs[first].file) {
        batch.push_back(i);
        done[i] = true;
      }
    }
    const HiveRef& hive = refs[first];
    const bool changed =
        ChangeHive(hive.file, hive.must_be_root_only, hive.machine, [&](Json& doc, bool* edited) {
          for (size_t i : batch) {
            if (!IsUtf8Text(writes[i].key_path) || !IsUtf8Text(writes[i].value_name) ||
                !IsUtf8Value(writes[i].value)) {
              continue;  // the hive's writer would refuse them all
            }
            Json* key = MakeKey(doc, refs[i].parts, edited);
            if (!key) continue;
            PutValue(*key, writes[i].value_name, writes[i].value);
            *edited = true;
            applied[i] = true;
          }
          return true;
        });
    if (!changed) {
      for (size_t i : batch) applied[i] = false;  // the hive was left as it was
    }
  }
  return applied;
}

bool RegistryStore::SetValue(RegistryRoot root, const std::string& key_path,
                             const std::string& value_name, const RegistryValue& value) {
  HiveRef ref = Resolve(root, key_path);
  return ChangeHive(ref.file, ref.must_be_root_only, ref.machine, [&](Json& doc, bool* edited) {
    Json* key = FindKey(doc, ref.parts);
    if (!key) return false;
    PutValue(*key, value_name, value);
    *edited = true;
    return true;
  });
}

bool RegistryStore::DeleteValue(RegistryRoot root, const std::string& key_path,
                                const std::string& value_name) {
  HiveRef ref = Resolve(root, key_path);
  return ChangeHive(ref.file, ref.must_be_root_only, ref.machine, [&](Json& doc, bool* edited) {
    Json* key = FindKey(doc, ref.parts);
    if (!key) return false;
    Json& values = (*key)[kValues];
    std::string folded = FoldRegistryName(value_name);
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (FoldRegistryName(it.key()) == folded) {
        values.erase(it);
        *edited = true;
        return true;
      }
    }
    return false;
  });
}

bool RegistryStore::DeleteKey(RegistryRoot root, const std::string& key_path) {
  HiveRef ref = Resolve(root, key_path);
  if (ref.parts.empty()) return false;
  return ChangeHive(ref.file, ref.must_be_root_only, ref.machine, [&](Json& doc, bool* edited) {
    std::vector<std::string> parent_parts(ref.parts.begin(), ref.parts.end() - 1);
    Json* parent = FindKey(doc, parent_parts);
    if (!parent) return false;
    Json& keys = (*parent)[kKeys];
    std::string folded = FoldRegistryName(ref.parts.back());
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (FoldRegistryName(it.key()) != folded) continue;
      if (!IsKeyNode(it.value()) || !it.value()[kKeys].empty()) return false;
      keys.erase(it);
      *edited = true;
      return true;
    }
    return false;
  });
}

}  // namespace platform
