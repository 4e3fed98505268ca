#include "platform/fsutil/held_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <vector>

#include "platform/fsutil/write_access.h"

namespace platform {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kPassThroughFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names of `path` in order; empty names and "." are dropped.
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::optional<std::string> LinkTargetAt(int folder, const std::string& name) {
  char target[4096];
  const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof(target));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) return std::nullopt;
  return std::string(target, static_cast<size_t>(length));
}

// A folder walked: its path and its descriptor; `readable` when it is not O_PATH.
struct Walked {
  std::string path;
  common::ScopedFd fd;
  bool readable = false;
};

// Opens the folder `name` of `folder` without following a link: for reading when we may, else
// only to pass through (a folder whose mode grants us search alone).
Walked OpenFolderAt(int folder, const std::string& name, std::string path) {
  Walked walked{std::move(path), common::ScopedFd(openat(folder, name.c_str(), kFolderFlags)),
                true};
  if (walked.fd.is_valid() || errno != EACCES) return walked;
  walked.fd = common::ScopedFd(openat(folder, name.c_str(), kPassThroughFlags));
  walked.readable = false;
  return walked;
}

// Who besides root can change the folder open at `walked`, judged on that very descriptor.
std::optional<PathControl> JudgeFolder(const Walked& walked) {
  struct stat st;
  if (fstat(walked.fd.get(), &st) != 0) return PathControl{walked.path, std::nullopt};
  return OtherWritersOf(walked.path, walked.readable ? walked.fd.get() : -1, st);
}

// Who besides root can change the entry `name` of `folder` that is no folder and no link (`st`
// its lstat): a regular file on a descriptor of its own, anything else by what `st` says.
std::optional<PathControl> JudgeOtherEntry(int folder, const std::string& name,
                                           const std::string& place, const struct stat& st) {
  if (S_ISREG(st.st_mode)) {
    // O_NONBLOCK: should a FIFO have taken its place, the open does not wait for a writer.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    common::ScopedFd file(openat(folder, name.c_str(), flags));
    struct stat opened;
    if (file.is_valid() && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode))
      return OtherWritersOf(place, file.get(), opened);
  }
  return OtherWritersOf(place, -1, st);
}

HeldFolder Ended(int error) {
  HeldFolder held;
  held.error = error;
  return held;
}

HeldFolder StoppedAt(PathControl control) {
  HeldFolder held;
  held.control = std::move(control);
  held.error = EPERM;
  return held;
}

}  // namespace

HeldFolder WalkToFolder(const std::string& path, const FolderWalk& rules) {
  if (path.empty() || path[0] != '/') {
    HeldFolder held = StoppedAt(PathControl{path, std::nullopt});
    held.error = EINVAL;
    return held;
  }
  // Every folder walked to reach the current one, "/" first, each judged (when judging) before
  // anything below it is opened or made: ".." goes back to one of them.
  std::vector<Walked> chain;
  chain.push_back({"/", common::ScopedFd(open("/", kFolderFlags)), true});
  if (!chain.back().fd.is_valid()) return Ended(errno);
  if (rules.judge) {
    if (std::optional<PathControl> control = JudgeFolder(chain.back())) return StoppedAt(*control);
  }
  std::deque<std::string> names = NamesOf(path);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      if (chain.size() > 1) chain.pop_back();
      continue;
    }
    const int folder = chain.back().fd.get();
    const std::string place = Joined(chain.back().path, name);
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !rules.make) return Ended(errno);
      // Made first by someone else is fine: it is judged like any folder found.
      if (mkdirat(folder, name.c_str(), rules.mode) != 0 && errno != EEXIST) return Ended(errno);
      if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Ended(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (rules.judge) {
        if (std::optional<PathControl> control = OtherWritersOf(place, -1, st))
          return StoppedAt(*control);
      }
      if (names.empty() && !rules.follow_last_link) return Ended(ELOOP);
      const std::optional<std::string> target = LinkTargetAt(folder, name);
      // A loop or an unreadable link leads nowhere: nothing can be reached through it.
      if (++links > kMaxLinks) return Ended(ELOOP);
      if (!target) return Ended(ENOENT);
      std::deque<std::string> target_names = NamesOf(*target);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      if ((*target)[0] == '/') chain.resize(1);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // The entry the path names is judged whatever it is; a file in a folder's place on the
      // way ends the path: nothing lies beyond it.
      if (rules.judge) {
        if (std::optional<PathControl> control = JudgeOtherEntry(folder, name, place, st))
          return StoppedAt(*control);
      }
      return Ended(ENOTDIR);
    }
    Walked next = OpenFolderAt(folder, name, place);
    if (!next.fd.is_valid()) return Ended(errno);
    if (rules.judge) {
      if (std::optional<PathControl> control = JudgeFolder(next)) return StoppedAt(*control);
    }
    chain.push_back(std::move(next));
  }
  HeldFolder held;
  held.path = chain.back().path;
  held.folder = std::move(chain.back().fd);
  if (chain.size() > 1) {
    held.parent = std::move(chain[chain.size() - 2].fd);
    held.name = held.path.substr(held.path.rfind('/') + 1);
  }
  return held;
}

common::ScopedFd OpenJudgedFileAt(int folder, const std::string& name, const std::string& place,
                                  PathControl* control) {
  *control = PathControl{};
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return common::ScopedFd();
  // A device is not even opened: opening one may act.
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : EACCES;
    return common::ScopedFd();
  }
  // O_NONBLOCK: should a FIFO take its place meanwhile, the open does not wait for a writer.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  common::ScopedFd file(openat(folder, name.c_str(), flags));
  if (!file.is_valid()) return file;
  if (fstat(file.get(), &st) != 0) return common::ScopedFd();
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return common::ScopedFd();
  }
  if (geteuid() != 0) return file;
  if (std::optional<PathControl> others = OtherWritersOf(place, file.get(), st)) {
    *control = std::move(*others);
    errno = EPERM;
    return common::ScopedFd();
  }
  return file;
}

}  // namespace platform
