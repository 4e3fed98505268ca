/*
 * Walks a directory tree one entry per Next call, using a stack of pending folders instead of
 * recursion. Next takes a folder from the stack, reads and filters its entries, and pushes the
 * subfolders it meets. A folder is therefore listed to its end before any subfolder is opened, and
 * the subfolder found last comes first. root_path_ changes along the way: it holds the folder
 * being listed.
 */
#include "base/files/file_enumerator.h"

#include <fnmatch.h>

#include <cstring>

namespace base {

namespace {

Time TimeFromTimespec(const struct timespec& ts) {
  // Nanoseconds are cut, not rounded, to microseconds: 1999 ns counts as 1.
  return Time::UnixEpoch() +
         TimeDelta::FromMicroseconds(
             static_cast<int64_t>(ts.tv_sec) * Time::kMicrosecondsPerSecond + ts.tv_nsec / 1000);
}

}  // namespace

FileEnumerator::FileInfo::FileInfo() { std::memset(&stat_, 0, sizeof(stat_)); }

bool FileEnumerator::FileInfo::IsDirectory() const { return S_ISDIR(stat_.st_mode); }

bool FileEnumerator::FileInfo::IsSymbolicLink() const { return S_ISLNK(stat_.st_mode); }

Time FileEnumerator::FileInfo::GetLastModifiedTime() const {
  return TimeFromTimespec(stat_.st_mtim);
}

void FileEnumerator::DirCloser::operator()(DIR* dir) const { closedir(dir); }

FileEnumerator::FileEnumerator(const FilePath& root_path, bool recursive, int file_type)
    : FileEnumerator(root_path, recursive, file_type, std::string()) {}

FileEnumerator::FileEnumerator(const FilePath& root_path, bool recursive, int file_type,
                               const std::string& pattern)
    : root_path_(root_path), recursive_(recursive), file_type_(file_type), pattern_(pattern) {
  // The root is only queued here. Next opens it on the first call and never returns the root
  // itself.
  pending_paths_.push_back(root_path);
}

FileEnumerator::~FileEnumerator() = default;

FileEnumerator::FileInfo FileEnumerator::GetInfo() const { return has_entry_ ? info_ : FileInfo(); }

bool FileEnumerator::OpenNextDirectory() {
  if (pending_paths_.empty()) return false;
  root_path_ = pending_paths_.back();
  pending_paths_.pop_back();
  // When opendir fails, dir_ stays null and Next moves on to the next pending folder, so the
  // caller sees no error.
  dir_.reset(opendir(root_path_.value().c_str()));
  return true;
}

bool FileEnumerator::ShouldSkip(const std::string& name) const {
  if (name == ".") return true;
  if (name == ".." && !(file_type_ & INCLUDE_DOT_DOT)) return true;
  const char* pattern = pattern_.empty() ? "*" : pattern_.c_str();
  // FNM_NOESCAPE makes a backslash an ordinary character. Folders are filtered too: one in the
  // root whose name does not match is never pushed, so nothing below it is listed.
  return fnmatch(pattern, name.c_str(), FNM_NOESCAPE) != 0;
}

FilePath FileEnumerator::Next() {
  while (dir_ || !pending_paths_.empty()) {
    if (!dir_) {
      OpenNextDirectory();
      if (!dir_) {
        pattern_.clear();
        continue;
      }
    }
    errno = 0;
    struct dirent* entry = readdir(dir_.get());
    if (entry == nullptr) {
      dir_.reset();
      // Only the first folder listed uses the pattern.
      pattern_.clear();
      continue;
    }
    std::string name = entry->d_name;
    if (ShouldSkip(name)) continue;

    FilePath full_path = root_path_.Append(name);
    struct stat st;
    // An entry that vanished since it was listed is passed over.
    if (lstat(full_path.value().c_str(), &st) != 0) continue;
    info_.name_ = name;
    info_.stat_ = st;
    has_entry_ = true;

    if (S_ISDIR(st.st_mode)) {
      // Pushed even when DIRECTORIES is not requested, so that files further down are still found.
      // Following ".." would climb out of the tree.
      if (recursive_ && name != "..") pending_paths_.push_back(full_path);
      if (file_type_ & DIRECTORIES) return full_path;
    } else if (file_type_ & FILES) {
      return full_path;
    }
  }
  return FilePath();
}

}  // namespace base
