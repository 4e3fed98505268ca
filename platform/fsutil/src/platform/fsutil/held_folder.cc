#include "platform/fsutil/held_folder.h"

#include <errno.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <optional>

#include "common/path_query.h"
#include "platform/fsutil/write_access.h"

namespace platform {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

constexpr int kPassThroughFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names a walk takes from `path`: empty names and "." are dropped.
std::deque<std::string> WalkedNamesOf(const std::string& path) {
  std::deque<std::string> names;
  for (std::string& name : PathNames(path)) {
    if (!name.empty() && name != ".") names.push_back(std::move(name));
  }
  return names;
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The target of the link `name` of `folder`; nullopt with errno set when it cannot be read.
std::optional<std::string> LinkTargetAt(int folder, const std::string& name) {
  std::optional<std::string> target = common::ReadLinkTargetAt(folder, name);
  if (target && target->empty()) {
    errno = ENOENT;
    return std::nullopt;
  }
  return target;
}

// A place root cannot look at, having asked with the result `error`: whose it is cannot be told.
PathControl Unjudgeable(const std::string& place, int error) {
  return PathControl{place, std::nullopt,
                     "other users for all root can tell, as it cannot be looked at (" +
                         std::string(std::strerror(error)) + ")"};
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
  Walked walked{std::move(path), common::ScopedFd(openat(folder, name.c_str(), kFolderOpenFlags)),
                true};
  if (walked.fd.is_valid() || errno != EACCES) return walked;
  walked.fd = common::ScopedFd(openat(folder, name.c_str(), kPassThroughFlags));
  walked.readable = false;
  return walked;
}

// Who besides root and `user` can change the folder open at `walked`, judged on that very
// descriptor.
std::optional<PathControl> JudgeFolder(const Walked& walked, uid_t user) {
  struct stat st;
  if (fstat(walked.fd.get(), &st) != 0) return Unjudgeable(walked.path, errno);
  return OtherWritersOf(walked.path, walked.readable ? walked.fd.get() : -1, st, user);
}

// Who besides root and `user` can change the entry `name` of `folder` that is no folder and no
// link (`st` its lstat): a regular file on a descriptor of its own, anything else by what `st`
// says.
std::optional<PathControl> JudgeOtherEntry(int folder, const std::string& name,
                                           const std::string& place, const struct stat& st,
                                           uid_t user) {
  if (S_ISREG(st.st_mode)) {
    // O_NONBLOCK: should a FIFO have taken its place, the open does not wait for a writer.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    common::ScopedFd file(openat(folder, name.c_str(), flags));
    struct stat opened;
    if (file.is_valid() && fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode))
      return OtherWritersOf(place, file.get(), opened, user);
  }
  return OtherWritersOf(place, -1, st, user);
}

// Who besides root and `user` may make the missing name `place` in the folder `walked`: whoever
// may make names there (NameMakersIn: in a sticky folder too) may make it, later, as anything
// they like, so the name is theirs as much as that folder is. nullopt when no one may.
std::optional<PathControl> MakersOfMissingName(const Walked& walked, const std::string& place,
                                               uid_t user) {
  const int error = errno;
  struct stat st;
  std::optional<PathControl> makers =
      fstat(walked.fd.get(), &st) != 0
          ? Unjudgeable(walked.path, errno)
          : NameMakersIn(walked.path, walked.readable ? walked.fd.get() : -1, st, user);
  errno = error;
  if (!makers) return std::nullopt;
  return PathControl{place, std::nullopt,
                     "whoever makes it first, as it is missing: " + makers->Describe()};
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

// The walk itself, from the folders of `chain` (the last one current, each already judged when
// judging) through `names`. `below`: the chain's first folder is the top of a tree the walk stays
// in (no link followed, no ".." above it); otherwise it is "/".
HeldFolder Walk(std::vector<Walked> chain, std::deque<std::string> names, bool below,
                const FolderWalk& rules) {
  // Looking at `place` failed with `error`: a missing name ends the walk quietly where only root
  // may make it; anything else, judged, leaves the place one root cannot judge.
  const auto failed = [&rules](const std::string& place, int error) {
    return error == ENOENT || !rules.judge ? Ended(error) : StoppedAt(Unjudgeable(place, error));
  };
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      if (chain.size() > 1) {
        chain.pop_back();
      } else if (below) {
        return Ended(EINVAL);
      }
      continue;
    }
    const int folder = chain.back().fd.get();
    const std::string place = Joined(chain.back().path, name);
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && rules.judge && !rules.make) {
        if (std::optional<PathControl> makers =
                MakersOfMissingName(chain.back(), place, rules.user))
          return StoppedAt(*makers);
      }
      if (errno != ENOENT || !rules.make) return failed(place, errno);
      if (rules.before_make) rules.before_make(place);
      // Made first by someone else is fine: it is judged like any folder found.
      if (mkdirat(folder, name.c_str(), rules.mode) != 0 && errno != EEXIST) return Ended(errno);
      if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(place, errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (rules.judge) {
        if (std::optional<PathControl> control = OtherWritersOf(place, -1, st, rules.user))
          return StoppedAt(*control);
      }
      if (below || (names.empty() && !rules.follow_last_link)) return Ended(ELOOP);
      if (++links > kMaxLinks) return Ended(ELOOP);
      const std::optional<std::string> target = LinkTargetAt(folder, name);
      if (!target) return failed(place, errno);
      std::deque<std::string> target_names = WalkedNamesOf(*target);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      if ((*target)[0] == '/') chain.resize(1);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      // The entry the path names is judged whatever it is; a file in a folder's place on the
      // way ends the path: nothing lies beyond it.
      if (rules.judge) {
        if (std::optional<PathControl> control =
                JudgeOtherEntry(folder, name, place, st, rules.user))
          return StoppedAt(*control);
      }
      return Ended(ENOTDIR);
    }
    Walked next = OpenFolderAt(folder, name, place);
    if (!next.fd.is_valid()) return failed(place, errno);
    if (rules.judge && (rules.judge_last_folder || !names.empty())) {
      if (std::optional<PathControl> control = JudgeFolder(next, rules.user))
        return StoppedAt(*control);
    }
    chain.push_back(std::move(next));
  }
  HeldFolder held;
  held.judged = rules.judge;
  held.path = chain.back().path;
  held.folder = std::move(chain.back().fd);
  if (chain.size() > 1) {
    held.parent = std::move(chain[chain.size() - 2].fd);
    held.name = held.path.substr(held.path.rfind('/') + 1);
  }
  return held;
}

}  // namespace

std::vector<std::string> PathNames(const std::string& path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

HeldFolder WalkToFolder(const std::string& path, const FolderWalk& rules) {
  if (path.empty() || path[0] != '/') {
    HeldFolder held = StoppedAt(PathControl{path, std::nullopt, ""});
    held.error = EINVAL;
    return held;
  }
  // Every folder walked to reach the current one, "/" first, each judged (when judging) before
  // anything below it is opened or made: ".." goes back to one of them.
  std::vector<Walked> chain;
  chain.push_back({"/", common::ScopedFd(open("/", kFolderOpenFlags)), true});
  if (!chain.back().fd.is_valid()) {
    return rules.judge ? StoppedAt(Unjudgeable("/", errno)) : Ended(errno);
  }
  if (rules.judge) {
    if (std::optional<PathControl> control = JudgeFolder(chain.back(), rules.user))
      return StoppedAt(*control);
  }
  return Walk(std::move(chain), WalkedNamesOf(path), /*below=*/false, rules);
}

HeldFolder WalkToActIn(const std::string& path, FolderWalk rules) {
  rules.judge = geteuid() == 0;
  return WalkToFolder(path, rules);
}

common::ScopedFd MakeTempFileAt(int folder, char* name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t kRandomLength = 6;
  const size_t length = strlen(name);
  if (length < kRandomLength || strcmp(name + length - kRandomLength, "XXXXXX") != 0) {
    errno = EINVAL;
    return common::ScopedFd();
  }
  char* random = name + length - kRandomLength;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[kRandomLength];
    if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
      // Without the kernel's randomness another try of another name still comes: O_EXCL keeps a
      // name that is taken from being used.
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^
                                  (static_cast<unsigned long>(getpid()) << 16) ^
                                  static_cast<unsigned long>(attempt) * 2654435761UL;
      for (size_t i = 0; i < kRandomLength; ++i)
        bytes[i] = static_cast<unsigned char>(mixed >> (i * 5));
    }
    for (size_t i = 0; i < kRandomLength; ++i)
      random[i] = kLetters[bytes[i] % (sizeof(kLetters) - 1)];
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    common::ScopedFd file(openat(folder, name, flags, 0600));
    if (file.is_valid() || errno != EEXIST) return file;
  }
  return common::ScopedFd();
}

HeldFolder WalkBelow(int folder, const std::string& path, const FolderWalk& rules) {
  std::vector<Walked> chain;
  chain.push_back({"", common::ScopedFd(fcntl(folder, F_DUPFD_CLOEXEC, 0)), true});
  if (!chain.back().fd.is_valid()) return Ended(errno);
  return Walk(std::move(chain), WalkedNamesOf(path), /*below=*/true, rules);
}

common::ScopedFd OpenJudgedFileAt(const HeldFolder& folder, const std::string& name,
                                  PathControl* control) {
  *control = PathControl{};
  const int at = folder.folder.get();
  struct stat st;
  if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return common::ScopedFd();
  // A device is not even opened: opening one may act.
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : EACCES;
    return common::ScopedFd();
  }
  // O_NONBLOCK: should a FIFO take its place meanwhile, the open does not wait for a writer.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  common::ScopedFd file(openat(at, name.c_str(), flags));
  if (!file.is_valid()) return file;
  if (fstat(file.get(), &st) != 0) return common::ScopedFd();
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return common::ScopedFd();
  }
  if (!folder.judged) return file;
  if (std::optional<PathControl> others =
          OtherWritersOf(Joined(folder.path, name), file.get(), st)) {
    *control = std::move(*others);
    errno = EPERM;
    return common::ScopedFd();
  }
  return file;
}

}  // namespace platform
