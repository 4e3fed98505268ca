#include "platform/fsutil/path_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "common/group_entry.h"
#include "common/user_entry.h"
#include "platform/fsutil/atomic_file.h"
#include "platform/fsutil/write_access.h"

namespace platform {
namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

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

std::optional<std::string> LinkTarget(const std::string& link) {
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof(target));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) return std::nullopt;
  return std::string(target, static_cast<size_t>(length));
}

}  // namespace

std::string DescribeOwner(uid_t uid) {
  const std::string id = "uid " + std::to_string(uid);
  const std::optional<common::UserEntry> owner = common::LookUpUserEntry(uid);
  return owner ? "user " + owner->name + " (" + id + ")" : id;
}

std::string DescribeGroup(gid_t gid) {
  const std::string id = "gid " + std::to_string(gid);
  const std::optional<common::GroupEntry> group = common::LookUpGroupEntry(gid);
  return group ? "group " + group->name + " (" + id + ")" : id;
}

std::string PathControl::Describe() const {
  if (root_only()) return "";
  if (owner) return place + " belongs to " + DescribeOwner(*owner);
  return place + " may be written by " + (writers.empty() ? "other users" : writers);
}

PathControl WhoCanChange(const std::string& path) {
  if (path.empty() || path[0] != '/') return PathControl{path, std::nullopt};
  struct stat st;
  if (lstat("/", &st) != 0) return {};
  if (std::optional<PathControl> control = OtherWritersOf("/", -1, st)) return *control;
  std::deque<std::string> names = NamesOf(path);
  // Every folder above `folder` was walked on the way to it, links resolved, so ".." goes back to
  // one already judged.
  std::string folder = "/";
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      folder = DirectoryOf(folder);
      continue;
    }
    const std::string place = Joined(folder, name);
    if (lstat(place.c_str(), &st) != 0) return {};
    if (std::optional<PathControl> control = OtherWritersOf(place, -1, st)) return *control;
    if (S_ISLNK(st.st_mode)) {
      const std::optional<std::string> target = LinkTarget(place);
      // A loop or an unreadable link leads nowhere: nothing can be reached through it.
      if (++links > kMaxLinks || !target) return {};
      std::deque<std::string> target_names = NamesOf(*target);
      names.insert(names.begin(), target_names.begin(), target_names.end());
      if ((*target)[0] == '/') folder = "/";
      continue;
    }
    // A file in a folder's place ends the path: nothing lies beyond it.
    if (!S_ISDIR(st.st_mode)) return {};
    folder = place;
  }
  return {};
}

bool OnlyRootCanChange(const std::string& path) { return WhoCanChange(path).root_only(); }

}  // namespace platform
