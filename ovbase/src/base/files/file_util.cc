/*
 * Implements path-based file operations over POSIX calls, with failure reported through the
 * result. A file or link copy is built under a temporary name beside its target and renamed into
 * place. Move tries rename first, then falls back on a copy followed by removal of the source.
 * CopyDirectory drives a FileEnumerator over the source and passes entries that are not folders to
 * CopyOneFile, while wildcard and recursive deletion share DeleteMatching. Where a link must be
 * treated as itself the code uses lstat, and where its target matters it uses stat.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/environment.h"
#include "base/files/file_enumerator.h"
#include "base/win/scoped_handle.h"
#include "common/file_write.h"
#include "common/path_query.h"
#include "common/scoped_fd.h"

namespace base {

namespace {

using common::ScopedFd;
using common::WriteAll;

// The limit counts bytes and is itself refused: 4095 passes, 4096 does not.
bool IsTooLong(const FilePath& path) { return path.value().size() >= kMaxPathLength; }

bool BaseNameHasWildcard(const FilePath& path) {
  return path.BaseName().value().find_first_of("*?") != std::string::npos;
}

// The variable's value; empty when it is unset or empty.
std::string GetEnvVar(const char* name) {
  std::string value;
  Environment::Create()->GetVar(name, &value);
  return value;
}

// Nanoseconds are cut down to whole microseconds, so 1 s and 1999 ns become 1000001 microseconds.
Time TimeFromTimespec(int64_t seconds, int64_t nanoseconds) {
  return Time::UnixEpoch() +
         TimeDelta::FromMicroseconds(seconds * Time::kMicrosecondsPerSecond + nanoseconds / 1000);
}

// A name beside `target` for a file that is then renamed over it.
FilePath TempPathBeside(const FilePath& target) {
  // The process id keeps processes apart and the atomic counter keeps threads and calls apart:
  // process 812 gives "f.tmp812_0", then "f.tmp812_1". Staying in the target's folder lets the
  // later rename work within one file system.
  static std::atomic<unsigned> counter{0};
  return FilePath(target.value() + ".tmp" + std::to_string(getpid()) + "_" +
                  std::to_string(counter.fetch_add(1)));
}

// Copies a regular file's bytes and permission bits to a temporary file beside `to`, then renames
// it over `to`, so a reader never sees a half-copied target.
bool CopyRegularFile(const FilePath& from, const FilePath& to) {
  // CopyOneFile looked at the path before this open, so O_NOFOLLOW refuses a link put there since,
  // and fstat checks the very file that will be read.
  ScopedFd in(open(from.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (!in.is_valid() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FilePath temp = TempPathBeside(to);
  // O_EXCL fails on a name already in use instead of overwriting it. Mode 0600 keeps the partial
  // copy private until fchmod sets the final bits.
  ScopedFd out(open(temp.value().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.is_valid()) return false;
  bool ok = true;
  std::vector<char> buffer(65536);
  for (;;) {
    ssize_t n = read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and a negative count is a read error, so only zero leaves the
    // copy valid.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out.get(), buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // fchmod sets the bits exactly, since the umask does not apply to it. fsync comes before the
  // rename so that the new name does not replace the old file ahead of its data.
  ok = ok && fchmod(out.get(), st.st_mode & 07777) == 0 && fsync(out.get()) == 0;
  // Close stands first so that it runs even after an earlier failure.
  ok = out.Close() && ok;
  ok = ok && rename(temp.value().c_str(), to.value().c_str()) == 0;
  if (!ok) {
    // unlink can change errno, so the earlier error is kept across the clean-up.
    int saved_errno = errno;
    unlink(temp.value().c_str());
    errno = saved_errno;
  }
  return ok;
}

// Recreates a symbolic link beside `to` and renames it over `to`: the link is copied, never the
// file or folder it points at.
bool CopySymbolicLink(const FilePath& from, const FilePath& to) {
  const std::optional<std::string> target = common::ReadLinkTarget(from.value());
  if (!target) return false;
  FilePath temp = TempPathBeside(to);
  if (symlink(target->c_str(), temp.value().c_str()) != 0) return false;
  // rename replaces a link found at `to` itself and leaves that link's target alone.
  if (rename(temp.value().c_str(), to.value().c_str()) != 0) {
    int saved_errno = errno;
    unlink(temp.value().c_str());
    errno = saved_errno;
    return false;
  }
  return true;
}

// Copies one entry that is not a folder, then makes the copy writable for its owner.
bool CopyOneFile(const FilePath& from, const FilePath& to) {
  if (from.ReferencesParent() || to.ReferencesParent()) return false;
  if (IsTooLong(from) || IsTooLong(to)) return false;
  struct stat st;
  if (lstat(from.value().c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return CopySymbolicLink(from, to);
  // Pipes, sockets and devices are not copied: reading one could block forever.
  if (!S_ISREG(st.st_mode) || !CopyRegularFile(from, to)) return false;
  struct stat target_st;
  if (lstat(to.value().c_str(), &target_st) != 0) return false;
  // The copy took over the source's bits, so a 0444 source ends as 0644. A failing chmod is
  // ignored because the bytes are already in place.
  if (!(target_st.st_mode & S_IWUSR))
    chmod(to.value().c_str(), (target_st.st_mode & 07777) | S_IWUSR);
  return true;
}

// True when `path` is `ancestor` or lies below it, compared by whole components.
bool IsSameOrBelow(const FilePath& path, const FilePath& ancestor) {
  const std::string& p = path.value();
  const std::string& a = ancestor.value();
  // A shorter `p` fails here, so the index below is reached only when `p` is longer. With ancestor
  // "/a/b", "/a/b/c" has a separator at index 4 and matches, while "/a/bc" has 'c' there and does
  // not. `ancestor` must not be empty, because of back().
  if (p.compare(0, a.size(), a) != 0) return false;
  return p.size() == a.size() || FilePath::IsSeparator(a.back()) ||
         FilePath::IsSeparator(p[a.size()]);
}

// Drops the file type bits and adds owner write to the rest, so 0555 becomes 0755.
bool MakeOwnerWritable(const FilePath& path, mode_t mode) {
  return chmod(path.value().c_str(), (mode & 07777) | S_IWUSR) == 0;
}

// Deletes the entries of `directory` matching `pattern`. Folders are deleted only when
// `recursive`, with their entries matching the same pattern. A symbolic link is an entry of its
// own and is unlinked, never entered.
bool DeleteMatching(const FilePath& directory, const std::string& pattern, bool recursive) {
  // The enumerator stays on one level. The recursion is done below, so that each folder is made
  // writable and emptied before its rmdir.
  FileEnumerator traversal(directory, false, FileEnumerator::FILES | FileEnumerator::DIRECTORIES,
                           pattern);
  for (FilePath current = traversal.Next(); !current.empty(); current = traversal.Next()) {
    FileEnumerator::FileInfo info = traversal.GetInfo();
    if (info.IsDirectory()) {
      if (!recursive) continue;
      if (!(info.stat().st_mode & S_IWUSR)) MakeOwnerWritable(current, info.stat().st_mode);
      // The pattern also filters the contents: with "*.txt", a folder "a.txt" holding "b.log"
      // keeps that file, rmdir fails and the deletion stops. Entries removed before the failure
      // stay removed.
      if (!DeleteMatching(current, pattern, true) || rmdir(current.value().c_str()) != 0) {
        return false;
      }
    } else if (unlink(current.value().c_str()) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

// lstat looks at the link itself, so a link whose target is missing still exists.
bool PathExists(const FilePath& path) {
  struct stat st;
  return lstat(path.value().c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool DirectoryExists(const FilePath& path) {
  struct stat st;
  return stat(path.value().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Climbs to the nearest existing ancestor and creates folders on the way back: with only "/a"
// present, "/a/b/c" makes "/a/b" first, then "/a/b/c".
bool CreateDirectoryAndGetError(const FilePath& full_path, File::Error* error) {
  struct stat st;
  if (stat(full_path.value().c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (error) *error = File::FILE_ERROR_NOT_A_DIRECTORY;
    return false;
  }
  FilePath parent = full_path.DirName();
  // A path that is its own parent has nothing left to climb to; without this check the recursion
  // would not end.
  if (parent == full_path) {
    if (error) *error = File::FILE_ERROR_NOT_FOUND;
    return false;
  }
  if (!CreateDirectoryAndGetError(parent, error)) return false;
  if (mkdir(full_path.value().c_str(), 0777) != 0) {
    // The DirectoryExists check below may change errno, so the value is saved for both the
    // reported error and the caller.
    int mkdir_errno = errno;
    // Another thread or process may have made it meanwhile.
    if (mkdir_errno == EEXIST && DirectoryExists(full_path)) return true;
    if (error) *error = File::ErrnoToFileError(mkdir_errno);
    errno = mkdir_errno;
    return false;
  }
  return true;
}

bool CreateDirectory(const FilePath& full_path) {
  return CreateDirectoryAndGetError(full_path, nullptr);
}

bool DeleteFile(const FilePath& path, bool recursive) {
  if (path.empty()) return true;
  if (IsTooLong(path)) return false;
  // Wildcards are looked for in the last component only, and such a name is always taken as a
  // pattern, even if a file bears it literally.
  if (BaseNameHasWildcard(path)) {
    return DeleteMatching(path.DirName(), path.BaseName().value(), recursive);
  }
  struct stat st;
  if (lstat(path.value().c_str(), &st) != 0) return true;  // nothing to delete
  // lstat does not report a link to a folder as a folder, so the link is unlinked here and its
  // target stays.
  if (!S_ISDIR(st.st_mode)) return unlink(path.value().c_str()) == 0;
  // A folder's entries can only be removed while it is writable.
  if (!(st.st_mode & S_IWUSR) && !MakeOwnerWritable(path, st.st_mode)) return false;
  if (recursive && !DeleteMatching(path, "*", true)) return false;
  // Without `recursive` the contents were left alone, and rmdir then fails on a folder that is not
  // empty.
  return rmdir(path.value().c_str()) == 0;
}

bool CopyDirectory(const FilePath& from_path, const FilePath& to_path, bool recursive) {
  if (IsTooLong(from_path) || IsTooLong(to_path)) return false;

  // A target that does not exist yet is represented by its parent: copying "/a" to "/a/b/new"
  // tests "/a/b", which lies below "/a" and is refused. Copying an existing path onto itself is
  // refused as well.
  FilePath real_to_path = MakeAbsoluteFilePath(PathExists(to_path) ? to_path : to_path.DirName());
  if (real_to_path.empty()) return false;
  FilePath real_from_path = MakeAbsoluteFilePath(from_path);
  if (real_from_path.empty()) return false;
  if (IsSameOrBelow(real_to_path, real_from_path)) return false;  // into itself

  int traverse_type = FileEnumerator::FILES;
  if (recursive) traverse_type |= FileEnumerator::DIRECTORIES;
  FileEnumerator traversal(from_path, recursive, traverse_type);

  struct stat from_stat;
  if (lstat(from_path.value().c_str(), &from_stat) != 0) return false;
  bool from_is_dir = S_ISDIR(from_stat.st_mode);

  // The first pass handles the source itself; later passes handle what the enumerator yields.
  // `from_is_dir` must always describe `current`.
  FilePath current = from_path;
  // The base is the part cut from each source path. Copying "/s/d" recursively to an existing "/t"
  // uses base "/s", so "/s/d/f" lands at "/t/d/f"; if "/t" is missing, the base stays "/s/d" and
  // the file lands at "/t/f".
  FilePath from_path_base = from_path;
  if (recursive && DirectoryExists(to_path)) {
    // The top level of the source is copied into the destination.
    from_path_base = from_path.DirName();
  }

  bool success = true;
  // The first failure ends the walk, and what was copied until then remains.
  while (success && !current.empty()) {
    FilePath target_path(to_path);
    if (from_path_base != current && !from_path_base.AppendRelativePath(current, &target_path)) {
      success = false;
      break;
    }
    if (from_is_dir) {
      // A folder already at the target is kept and merged into.
      if (!DirectoryExists(target_path) && mkdir(target_path.value().c_str(), 0777) != 0) {
        success = false;
      }
    } else if (!CopyOneFile(current, target_path)) {
      success = false;
    }
    current = traversal.Next();
    // GetInfo describes the entry that Next just returned, so it is asked only when there is one.
    if (!current.empty()) from_is_dir = traversal.GetInfo().IsDirectory();
  }
  return success;
}

bool Move(const FilePath& from_path, const FilePath& to_path) {
  if (from_path.ReferencesParent() || to_path.ReferencesParent()) return false;
  if (IsTooLong(from_path) || IsTooLong(to_path)) return false;
  if (rename(from_path.value().c_str(), to_path.value().c_str()) == 0) return true;

  // The calls below may overwrite errno, and it also decides whether a file may be copied instead.
  int rename_errno = errno;
  bool moved = false;
  struct stat st;
  if (lstat(from_path.value().c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      // The source is deleted only after the whole copy succeeded. A folder takes this path
      // whatever error rename gave, a single file only for EXDEV.
      moved = CopyDirectory(from_path, to_path, true) && DeleteFile(from_path, true);
    } else if (rename_errno == EXDEV) {
      moved = CopyOneFile(from_path, to_path) && unlink(from_path.value().c_str()) == 0;
    }
  }
  // The caller's error report shows why the rename itself failed.
  if (!moved) errno = rename_errno;
  return moved;
}

bool ReadFileToString(const FilePath& path, std::string* contents) {
  return ReadFileToStringWithMaxSize(path, contents, std::numeric_limits<size_t>::max());
}

bool ReadFileToStringWithMaxSize(const FilePath& path, std::string* contents, size_t max_size) {
  // Cleared before any check, so a refused or unopenable path leaves the string empty.
  if (contents) contents->clear();
  if (path.ReferencesParent()) return false;
  FILE* file = OpenFile(path, "rb");
  if (!file) return false;

  constexpr size_t kBufferSize = 1 << 16;
  std::vector<char> buffer(kBufferSize);
  size_t size = 0;
  size_t len;
  bool read_status = true;
  while ((len = fread(buffer.data(), 1, kBufferSize, file)) > 0) {
    // `size` grows only by lengths that fitted, so the subtraction cannot wrap. With a limit of
    // 100000 and a 100001-byte file, full reads add 65536 bytes, then 34464 of the remaining
    // 34465, and the result is false. A file of exactly the limit succeeds.
    if (contents) contents->append(buffer.data(), std::min(len, max_size - size));
    if (max_size - size < len) {
      read_status = false;
      break;
    }
    size += len;
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
  read_status = read_status && !ferror(file);
  CloseFile(file);
  return read_status;
}

int WriteFile(const FilePath& filename, const char* data, int size) {
  // Checked before the open, so a negative size does not truncate an existing file. Size 0 leaves
  // an empty file.
  if (size < 0) return -1;
  // Held like every other kernel handle of the runtime, so the handle verifier sees it.
  win::ScopedHandle file(
      open(filename.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.IsValid()) return -1;
  if (!WriteAll(file.Get(), data, static_cast<size_t>(size))) return -1;
  return size;
}

FILE* OpenFile(const FilePath& filename, const char* mode) {
  // The "e" flag makes fopen use O_CLOEXEC, so "rb" is opened as "rbe".
  std::string cloexec_mode = std::string(mode) + "e";
  FILE* file;
  do {
    file = fopen(filename.value().c_str(), cloexec_mode.c_str());
  } while (!file && errno == EINTR);
  return file;
}

// fclose flushes buffered output, so false after writing can mean that the last bytes were lost.
bool CloseFile(FILE* file) { return file == nullptr || fclose(file) == 0; }

bool GetFileInfo(const FilePath& file_path, File::Info* results) {
  struct statx stx;
  // The birth time is requested separately from the basic set, and stx_mask tells below whether
  // the file system supplied it. On failure `results` is left unchanged.
  if (statx(AT_FDCWD, file_path.value().c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    return false;
  }
  results->size = static_cast<int64_t>(stx.stx_size);
  results->is_directory = S_ISDIR(stx.stx_mode);
  results->last_modified = TimeFromTimespec(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  results->last_accessed = TimeFromTimespec(stx.stx_atime.tv_sec, stx.stx_atime.tv_nsec);
  // File systems without a birth time report the last status change instead.
  const struct statx_timestamp& created =
      (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_ctime;
  results->creation_time = TimeFromTimespec(created.tv_sec, created.tv_nsec);
  return true;
}

bool GetFileSize(const FilePath& file_path, int64_t* file_size) {
  File::Info info;
  if (!GetFileInfo(file_path, &info)) return false;
  *file_size = info.size;
  return true;
}

bool GetCurrentDirectory(FilePath* dir) {
  const std::optional<std::string> current = common::CurrentFolder();
  if (!current) return false;
  *dir = FilePath(*current).StripTrailingSeparators();
  return true;
}

bool GetTempDir(FilePath* path) {
  std::string tmp = GetEnvVar("TMPDIR");
  // An empty TMPDIR is treated like an unset one. Whether the folder exists is not checked.
  FilePath dir(tmp.empty() ? "/tmp" : tmp);
  if (dir.value().size() >= PATH_MAX) return false;
  *path = dir.StripTrailingSeparators();
  return true;
}

FilePath GetHomeDir() {
  std::string home = GetEnvVar("HOME");
  if (!home.empty()) return FilePath(home);
  struct passwd pwd;
  struct passwd* result = nullptr;
  // getpwuid_r puts the texts of `pwd` in this buffer, so it must live until the path has been
  // built from pw_dir.
  std::vector<char> buffer(16384);
  // A user without an entry gives 0 with a null `result`, hence both tests.
  if (getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] != '\0') {
    return FilePath(result->pw_dir);
  }
  FilePath temp;
  if (GetTempDir(&temp)) return temp;
  return FilePath("/");
}

FilePath MakeAbsoluteFilePath(const FilePath& input) {
  if (input.empty()) return FilePath();
  std::string path = input.value();
  if (!FilePath::IsSeparator(path[0])) {
    FilePath current;
    if (!GetCurrentDirectory(&current)) return FilePath();
    path = current.value() + "/" + path;
  }
  // The names work as a stack: "/a/./b//../c" pushes a and b, pops b and pushes c, giving "/a/c".
  // A ".." with nothing left to pop is dropped, so the path cannot climb above "/".
  std::vector<std::string> names;
  size_t pos = 0;
  // At `pos` equal to the size one last empty name is read and ignored, and `pos` then passes the
  // size and ends the loop.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(pos, end - pos);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    pos = end + 1;
  }
  std::string result;
  for (const std::string& name : names) result += "/" + name;
  if (result.empty()) result = "/";
  if (result.size() >= PATH_MAX) return FilePath();
  return FilePath(result);
}

}  // namespace base
