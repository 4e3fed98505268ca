#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/time.h"

namespace base {

// Walks one directory tree. Symbolic links are reported as they are (a link to a directory is a
// file entry) and never entered, so a walk never leaves the tree it was given.
class FileEnumerator {
 public:
  // The entry last returned by Next: its name and the status of the entry itself (lstat).
  class FileInfo {
   public:
    FileInfo();
    bool IsDirectory() const;
    bool IsSymbolicLink() const;
    FilePath GetName() const { return FilePath(name_); }
    int64_t GetSize() const { return stat_.st_size; }
    Time GetLastModifiedTime() const;
    const struct stat& stat() const { return stat_; }

   private:
    friend class FileEnumerator;
    std::string name_;
    struct stat stat_;
  };

  enum FileType {
    FILES = 1 << 0,
    DIRECTORIES = 1 << 1,
    INCLUDE_DOT_DOT = 1 << 2,
  };

  FileEnumerator(const FilePath& root_path, bool recursive, int file_type);
  // `pattern` ('*' and '?' wildcards) applies to the entries of the root only; deeper folders
  // list everything. Empty means "*".
  FileEnumerator(const FilePath& root_path, bool recursive, int file_type,
                 const std::string& pattern);
  ~FileEnumerator();
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;

  // The next matching entry (the folder being listed plus the entry's name), or the empty path
  // when the walk is over.
  FilePath Next();
  FileInfo GetInfo() const;

 private:
  struct DirCloser {
    void operator()(DIR* dir) const;
  };

  // Opens the most recently pushed folder; false when the stack is empty.
  bool OpenNextDirectory();
  bool ShouldSkip(const std::string& name) const;

  FilePath root_path_;
  bool recursive_;
  int file_type_;
  std::string pattern_;
  FileInfo info_;
  bool has_entry_ = false;
  std::unique_ptr<DIR, DirCloser> dir_;
  std::vector<FilePath> pending_paths_;
};

}  // namespace base
