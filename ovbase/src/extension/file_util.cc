/*
 * Converts UTF-8 paths to base::FilePath and hands each call to the base file utilities, so
 * callers work with std::string alone. Failures come back as a return value: false, a null FILE*,
 * -1 or a size of 0. GetDirectoryFromPath() is the exception, working on the raw bytes without
 * touching the disk.
 */
#include "extension/file_util.h"

#include <limits>

#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace obase {

namespace {

base::FilePath ToFilePath(const std::string& utf8) { return base::FilePath::FromUTF8Unsafe(utf8); }

}  // namespace

bool CreateDirectoryUTF8(const std::string& path) {
  return base::CreateDirectory(ToFilePath(path));
}

bool DeleteFileUTF8(const std::string& path) {
  base::FilePath file_path = ToFilePath(path);
  base::File::Info info;
  // A path that cannot be examined counts as no folder, so the delete below is then asked for
  // without recursion.
  bool is_directory = base::GetFileInfo(file_path, &info) && info.is_directory;
  return base::DeleteFile(file_path, is_directory);
}

bool PathExistsAs(const std::string& path, bool directory) {
  base::File::Info info;
  return base::GetFileInfo(ToFilePath(path), &info) && info.is_directory == directory;
}

int64_t GetFileSizeUTF8(const std::string& path) {
  int64_t size = 0;
  // An empty file and a failed lookup both give 0; callers cannot tell them apart here.
  return base::GetFileSize(ToFilePath(path), &size) ? size : 0;
}

bool MoveFileUTF8(const std::string& from, const std::string& to) {
  return base::Move(ToFilePath(from), ToFilePath(to));
}

FILE* OpenFileUTF8(const std::string& path, const std::string& mode) {
  return base::OpenFile(ToFilePath(path), mode.c_str());
}

bool ReadFileToStringUTF8(const std::string& path, std::string* contents) {
  return base::ReadFileToString(ToFilePath(path), contents);
}

int WriteFileUTF8(const std::string& path, const std::string& data) {
  // base::WriteFile() takes an int length, so larger data is refused before the cast could change
  // its size.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;
  return base::WriteFile(ToFilePath(path), data.data(), static_cast<int>(data.size()));
}

std::string PathWithTrailingSeparator(const std::string& path) {
  return ToFilePath(path).AsEndingWithSeparator().AsUTF8Unsafe();
}

bool GetDirectoryFromPath(const std::string& path, std::string* out) {
  if (path.size() < 2) return false;
  // Stopping at index 1 keeps the unsigned counter from wrapping and leaves a separator in first
  // place unseen: "/data/a.bin" gives "/data/", "/a.bin" gives false.
  for (size_t i = path.size() - 1; i >= 1; --i) {
    if (path[i] == '\0') continue;
    if (base::FilePath::IsSeparator(path[i])) {
      *out = (i == path.size() - 1) ? path : path.substr(0, i + 1);
      return true;
    }
  }
  return false;
}

}  // namespace obase
