#include "extension/device_db.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "base/files/file_path.h"
#include "extension/file_util.h"

namespace base {
namespace extension {

namespace {

// Holds the advisory lock on a folder for one block. Without a folder descriptor (the folder
// cannot be opened) the block runs unlocked; the file is still replaced atomically.
class ScopedFolderLock {
 public:
  explicit ScopedFolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~ScopedFolderLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  ScopedFolderLock(const ScopedFolderLock&) = delete;
  ScopedFolderLock& operator=(const ScopedFolderLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  return FilePath::FromUTF8Unsafe(path).DirName().AsUTF8Unsafe();
}

std::string KeyName(int32_t key) { return std::to_string(key); }

// The file's root object; false (with `root` an empty object) when the file is missing, empty,
// not JSON or not an object.
bool ReadRoot(const std::string& path, Json::Value* root) {
  *root = Json::Value(Json::objectValue);
  std::string contents;
  if (!obase::ReadFileToStringUTF8(path, &contents) || contents.empty()) return false;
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

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `contents` to a new file beside `path`, flushes it and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& contents, int folder_fd) {
  std::string temp_path = path + ".XXXXXX";
  int fd = mkostemp(&temp_path[0], O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp_path.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp_path.c_str());
    return false;
  }
  if (folder_fd >= 0) fsync(folder_fd);  // make the rename itself durable
  return true;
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
  return WriteLocked(record, lock.fd());
}

bool DeviceDB::ReadOrWrite(Record* record) {
  ScopedFolderLock lock(FolderOf(path_));
  Record stored;
  stored.key = record->key;
  if (Read(&stored)) {
    record->value = stored.value;
    return true;
  }
  WriteLocked(*record, lock.fd());
  return false;
}

bool DeviceDB::WriteLocked(const Record& record, int folder_fd) {
  Json::Value root;
  ReadRoot(path_, &root);
  root[KeyName(record.key)] = record.value;
  return ReplaceFile(path_, WriteCompact(root), folder_fd);
}

}  // namespace extension
}  // namespace base
