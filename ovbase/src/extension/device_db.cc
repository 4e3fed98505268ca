#include "extension/device_db.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "base/files/file_path.h"
#include "common/file_write.h"
#include "common/scoped_fd.h"
#include "extension/file_util.h"
#include "platform/fsutil/file_lock.h"
#include "platform/fsutil/regular_file.h"

namespace base {
namespace extension {

namespace {

// Holds the advisory lock on a folder for one block. Without a folder descriptor (the folder
// cannot be opened) the block runs unlocked; the file is still replaced atomically. A lock that
// another process keeps past the machine-wide time-out is not held: the block then writes
// nothing.
class ScopedFolderLock {
 public:
  explicit ScopedFolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    timed_out_ =
        fd_.is_valid() && !platform::LockExclusiveWithin(fd_.get(), platform::kMachineLockTimeout);
  }
  bool timed_out() const { return timed_out_; }

 private:
  common::ScopedFd fd_;  // closing it releases the lock
  bool timed_out_ = false;
};

std::string FolderOf(const std::string& path) {
  return FilePath::FromUTF8Unsafe(path).DirName().AsUTF8Unsafe();
}

// Far above a file of a few identifiers; anything larger is not this store's.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string KeyName(int32_t key) { return std::to_string(key); }

// The file's root object; false (with `root` an empty object) when the file is missing, empty,
// not JSON or not an object.
bool ReadRoot(const std::string& path, Json::Value* root) {
  *root = Json::Value(Json::objectValue);
  std::string contents;
  if (!platform::ReadRegularFile(path, kMaxFileBytes, &contents) || contents.empty()) return false;
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  try {
    if (!reader->parse(contents.data(), contents.data() + contents.size(), &parsed, &errors)) {
      return false;
    }
  } catch (const std::exception&) {  // e.g. nesting beyond the reader's limit
    return false;
  }
  if (!parsed.isObject()) return false;
  *root = std::move(parsed);
  return true;
}

// jsoncpp's compact form: no spaces, a line feed at the end.
std::string WriteCompact(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["commentStyle"] = "None";
  return Json::writeString(builder, root) + "\n";
}

}  // namespace

DeviceDB::DeviceDB() = default;
DeviceDB::~DeviceDB() = default;

bool DeviceDB::SetPath(const std::string& path) {
  path_ = path;
  return true;
}

bool DeviceDB::Read(Record* record) const {
  Json::Value root;
  if (!ReadRoot(path_, &root)) return false;
  const std::string name = KeyName(record->key);
  const Json::Value* member = root.find(name.data(), name.data() + name.size());
  if (member == nullptr || !member->isString()) return false;
  record->value = member->asString();
  return true;
}

bool DeviceDB::Write(const Record& record) {
  ScopedFolderLock lock(FolderOf(path_));
  return !lock.timed_out() && WriteLocked(record);
}

bool DeviceDB::ReadOrWrite(Record* record) {
  ScopedFolderLock lock(FolderOf(path_));
  Record stored;
  stored.key = record->key;
  if (Read(&stored)) {
    record->value = stored.value;
    return true;
  }
  if (!lock.timed_out()) WriteLocked(*record);
  return false;
}

bool DeviceDB::WriteLocked(const Record& record) {
  Json::Value root;
  ReadRoot(path_, &root);
  root[KeyName(record.key)] = record.value;
  return common::ReplaceFileAtomically(path_, WriteCompact(root), 0600);
}

}  // namespace extension
}  // namespace base
