#include "platform/confined_tree/confined_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_write.h"
#include "common/md5.h"
#include "platform/fsutil/held_folder.h"

namespace platform {

std::string ConfinedTree::TempNameFor(const std::string& name) {
  std::string temp = name + kPartSuffix;
  if (temp.size() <= NAME_MAX) return temp;
  // A name near the limit: a cut of it (on a character boundary) with a digest of the whole name,
  // so two long names that share their start still get two temp files.
  common::MD5Digest digest;
  common::MD5Sum(name.data(), name.size(), &digest);
  const std::string tail = "~" + common::MD5DigestToBase16(digest).substr(0, 16) + kPartSuffix;
  size_t cut = NAME_MAX - tail.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + tail;
}

PendingFile::PendingFile(common::ScopedFd folder, common::ScopedFd file, std::string name,
                         std::string temp_name)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      name_(std::move(name)),
      temp_name_(std::move(temp_name)) {}

PendingFile::~PendingFile() {
  if (committed_) return;
  file_.Close();
  unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

bool PendingFile::Write(const void* data, size_t size) {
  return file_.is_valid() && common::WriteAll(file_.get(), data, size);
}

bool PendingFile::Commit(mode_t mode) {
  if (!file_.is_valid() || committed_) {
    errno = EBADF;
    return false;
  }
  if (fchmod(file_.get(), mode) != 0) return false;
  // A failed close may mean the data never reached the disk: the target stays as it was.
  if (!file_.Close()) return false;
  if (renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

std::unique_ptr<ConfinedTree> ConfinedTree::OpenAt(int folder) {
  common::ScopedFd fd(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!fd.is_valid()) return nullptr;
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return nullptr;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  return std::unique_ptr<ConfinedTree>(new ConfinedTree(std::move(fd)));
}

bool ConfinedTree::IsConfinedPath(const std::string& relative) {
  if (relative.empty() || relative[0] == '/') return false;
  for (const std::string& part : PathNames(relative)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

common::ScopedFd ConfinedTree::OpenFolder(const std::string& relative_dir) {
  if (last_dir_fd_.is_valid() && relative_dir == last_dir_) {
    return common::ScopedFd(fcntl(last_dir_fd_.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (!relative_dir.empty() && !IsConfinedPath(relative_dir)) {
    errno = EINVAL;
    return common::ScopedFd();
  }
  // The walk below a folder follows no link: a link anywhere on the way fails (ELOOP), and so
  // does anything else that is no folder (ENOTDIR).
  FolderWalk make;
  make.make = true;
  make.judge = false;
  HeldFolder held = WalkBelow(root_.get(), relative_dir, make);
  if (!held.is_open()) {
    errno = held.error;
    return common::ScopedFd();
  }
  last_dir_ = relative_dir;
  last_dir_fd_ = common::ScopedFd(fcntl(held.folder.get(), F_DUPFD_CLOEXEC, 0));
  return std::move(held.folder);
}

std::unique_ptr<PendingFile> ConfinedTree::CreateFile(const std::string& relative) {
  if (!IsConfinedPath(relative)) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t slash = relative.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  if (name.size() > NAME_MAX) {
    errno = ENAMETOOLONG;  // said before the temp file, whose shorter name would fit
    return nullptr;
  }
  common::ScopedFd folder = OpenFolder(dir);
  if (!folder.is_valid()) return nullptr;
  struct stat info;
  if (fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  // A fixed temp name: a run that was killed half-way leaves at most this one file, which the
  // next run takes over.
  const std::string temp_name = TempNameFor(name);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  common::ScopedFd file(openat(folder.get(), temp_name.c_str(), flags, 0600));
  if (!file.is_valid() && errno == EEXIST) {
    unlinkat(folder.get(), temp_name.c_str(), 0);
    file = common::ScopedFd(openat(folder.get(), temp_name.c_str(), flags, 0600));
  }
  if (!file.is_valid()) return nullptr;
  return std::unique_ptr<PendingFile>(
      new PendingFile(std::move(folder), std::move(file), name, temp_name));
}

}  // namespace platform
