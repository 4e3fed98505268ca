/*
 * Opens a folder shared between users and works on the entries directly inside it. A folder is
 * opened first, and the resulting object holds its descriptor, so later opens, checks, renames and
 * removals stay with that folder even if its path comes to name another. Replace and Remove both
 * pass through MayTake before they touch an entry. IsForeignFolder is the exception: it looks at a
 * path and needs no open folder.
 */
#include "device/shared_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "common/file_write.h"

namespace ovdev {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kSharedFolderMode = 01777;
constexpr int kTempNameAttempts = 16;

// One plain name inside the folder: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
  // An empty name is refused too, since it would name no entry of the folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "<name>.<12 hex digits>": a name of this process's own beside the target.
std::string TempNameFor(const std::string& name) {
  unsigned char random[6] = {};
  // When the random bytes are not delivered in full, the low 48 bits of the process id mixed with
  // a stack address take their place. Uniqueness does not rest on either source, because Replace
  // creates the file with O_EXCL and tries another name on a clash.
  if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
    const unsigned long long fallback =
        static_cast<unsigned long long>(getpid()) ^ reinterpret_cast<uintptr_t>(&random);
    for (size_t i = 0; i < sizeof(random); ++i) random[i] = (fallback >> (8 * i)) & 0xFF;
  }
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), ".%02x%02x%02x%02x%02x%02x", random[0], random[1],
                random[2], random[3], random[4], random[5]);
  return name + suffix;
}

}  // namespace

std::unique_ptr<SharedFolder> SharedFolder::Open(const std::string& parent, const std::string& name,
                                                 bool create) {
  if (parent.empty() || !IsPlainName(name)) {
    errno = EINVAL;
    return nullptr;
  }
  // Links in the parent path are followed here; the refusal of links begins with the name inside
  // it.
  common::ScopedFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.is_valid()) return nullptr;
  common::ScopedFd fd(::openat(parent_fd.get(), name.c_str(), kFolderFlags));
  if (!fd.is_valid() && errno == ENOENT && create) {
    if (::mkdirat(parent_fd.get(), name.c_str(), kSharedFolderMode) == 0) {
      fd = common::ScopedFd(::openat(parent_fd.get(), name.c_str(), kFolderFlags));
      // The umask narrowed the mode; only the maker may set it.
      if (fd.is_valid()) ::fchmod(fd.get(), kSharedFolderMode);
    } else if (errno == EEXIST) {  // made by another process meanwhile
      // The same flags apply to what the other process made, so a link or a plain file put there
      // still fails. Its mode is left to its maker.
      fd = common::ScopedFd(::openat(parent_fd.get(), name.c_str(), kFolderFlags));
    }
  }
  if (!fd.is_valid()) return nullptr;
  return std::unique_ptr<SharedFolder>(new SharedFolder(std::move(fd)));
}

std::unique_ptr<SharedFolder> SharedFolder::OpenPath(const std::string& path, bool create) {
  // "/a/b" splits into "/a" and "b", "/b" into "/" and "b", and a bare "b" is looked up in the
  // current folder. A path ending in a slash leaves an empty name, which Open refuses with EINVAL.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return Open(".", path, create);
  return Open(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1), create);
}

int SharedFolder::OpenFile(const std::string& name, int flags, mode_t mode) const {
  if (!IsPlainName(name)) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK lets the open return at once on a FIFO, so that the type check below can refuse it.
  // The flag is cleared again before the descriptor is handed out.
  common::ScopedFd fd(
      ::openat(fd_.get(), name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
  if (!fd.is_valid()) return -1;
  struct stat info;
  // A second link may be a name given to another user's file.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    errno = EINVAL;
    return -1;
  }
  // A file made here gets its mode whatever the umask says.
  if ((flags & O_CREAT) && ::fchmod(fd.get(), mode) != 0) return -1;
  // From here the caller owns the descriptor and has to close it.
  return fd.release();
}

bool SharedFolder::IsOwn(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid();
}

bool SharedFolder::IsTrusted(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && (info.st_uid == ::geteuid() || info.st_uid == 0);
}

bool SharedFolder::HoldsForeignEntry(const std::string& name) const {
  struct stat info;
  if (!IsPlainName(name) || ::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  // The lookup did not follow links, so a symbolic link is judged as itself and counts as foreign
  // even when it leads to this user's own file.
  return !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid();
}

bool SharedFolder::IsForeignFolder(const std::string& parent, const std::string& name) {
  struct stat info;
  if (parent.empty() || !IsPlainName(name) || ::lstat((parent + "/" + name).c_str(), &info) != 0) {
    return false;
  }
  return !S_ISDIR(info.st_mode) || (info.st_uid != ::geteuid() && info.st_uid != 0);
}

bool SharedFolder::MayTake(const std::string& name) const {
  if (!IsPlainName(name)) {
    errno = EINVAL;
    return false;
  }
  struct stat info;
  // A missing entry may be taken, as there is nothing to overwrite; another lookup error refuses
  // and leaves its errno for the caller.
  if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A link owned by this user passes, because rename and unlink act on the link itself and not on
  // its target.
  if (info.st_uid != ::geteuid()) {
    errno = EPERM;
    return false;
  }
  return true;
}

bool SharedFolder::Replace(const std::string& name, const std::string& contents,
                           mode_t mode) const {
  if (!MayTake(name)) return false;
  std::string temp;
  common::ScopedFd file;
  for (int attempt = 0; attempt < kTempNameAttempts && !file.is_valid(); ++attempt) {
    temp = TempNameFor(name);
    file = common::ScopedFd(::openat(fd_.get(), temp.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Only a name clash is worth another try; other errors would come back with each new name.
    if (!file.is_valid() && errno != EEXIST) return false;
  }
  if (!file.is_valid()) return false;
  // The contents and final mode reach the disk before the rename, so a crash does not leave the
  // target name on a half-written file. Until the fchmod the temp file is readable by its owner
  // alone.
  bool ok = common::WriteAll(file.get(), contents.data(), contents.size()) &&
            ::fchmod(file.get(), mode) == 0 && ::fsync(file.get()) == 0;
  // Close stands first so that it runs even after a failed write, and its own failure also stops
  // the rename.
  ok = file.Close() && ok;
  // In a sticky folder the kernel refuses the rename over a file another user slipped in since
  // the check.
  ok = ok && ::renameat(fd_.get(), temp.c_str(), fd_.get(), name.c_str()) == 0;
  if (!ok) {
    // The unlink may change errno, so the first error is kept for the caller.
    const int error = errno;
    ::unlinkat(fd_.get(), temp.c_str(), 0);
    errno = error;
    return false;
  }
  ::fsync(fd_.get());
  // The rename has already taken effect, so the result of syncing the folder does not alter the
  // answer.
  return true;
}

bool SharedFolder::Remove(const std::string& name) const {
  // A missing name passes MayTake but then fails in unlinkat, so removing nothing returns false
  // with ENOENT.
  return MayTake(name) && ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
}

}  // namespace ovdev
