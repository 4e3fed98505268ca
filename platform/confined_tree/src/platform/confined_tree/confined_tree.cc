#include "platform/confined_tree/confined_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/file_write.h"
#include "common/md5.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool MakeFoldersFromRoot(const std::string& root) {
  std::string prefix;
  for (const std::string& part : SplitComponents(root.substr(1))) {
    if (part.empty()) continue;
    prefix += "/" + part;
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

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

std::unique_ptr<ConfinedTree> ConfinedTree::Open(const std::string& root) {
  if (root.empty() || root[0] != '/') {
    errno = EINVAL;
    return nullptr;
  }
  if (!MakeFoldersFromRoot(root)) return nullptr;
  // The root itself is the caller's choice and may be reached through links; nothing below it.
  common::ScopedFd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_valid()) return nullptr;
  return std::unique_ptr<ConfinedTree>(new ConfinedTree(std::move(fd)));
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
  for (const std::string& part : SplitComponents(relative)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

common::ScopedFd ConfinedTree::OpenFolder(const std::string& relative_dir, bool create) {
  if (last_dir_fd_.is_valid() && relative_dir == last_dir_) {
    return common::ScopedFd(fcntl(last_dir_fd_.get(), F_DUPFD_CLOEXEC, 0));
  }
  common::ScopedFd current(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
  if (relative_dir.empty() || !current.is_valid()) return current;
  if (!IsConfinedPath(relative_dir)) {
    errno = EINVAL;
    return common::ScopedFd();
  }
  for (const std::string& part : SplitComponents(relative_dir)) {
    if (create && mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
      return common::ScopedFd();
    }
    // A link fails (O_NOFOLLOW), and so does anything else that is no folder (O_DIRECTORY).
    common::ScopedFd next(openat(current.get(), part.c_str(), kFolderFlags));
    if (!next.is_valid()) return next;
    current = std::move(next);
  }
  last_dir_ = relative_dir;
  last_dir_fd_ = common::ScopedFd(fcntl(current.get(), F_DUPFD_CLOEXEC, 0));
  return current;
}

bool ConfinedTree::MakeFolders(const std::string& relative_dir) {
  return OpenFolder(relative_dir, true).is_valid();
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
  common::ScopedFd folder = OpenFolder(dir, true);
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
