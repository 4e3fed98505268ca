/*
 * Reduces a WalkToFolder walk to its verdict on who besides root can change a path, and words that
 * verdict for a message, falling back to bare numeric ids when the databases have no name.
 */
#include "platform/fsutil/path_control.h"

#include "common/group_entry.h"
#include "common/user_entry.h"
#include "platform/fsutil/held_folder.h"

namespace platform {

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

PathControl WhoCanChange(const std::string& path, uid_t user) {
  // The walk that root's writes go through, without making anything: one rule for both.
  FolderWalk judged;
  judged.user = user;
  // Only the verdict is kept: `error` is dropped, so a root-only answer may also mean that the
  // path ends at a missing name.
  return WalkToFolder(path, judged).control;
}

bool OnlyRootCanChange(const std::string& path) { return WhoCanChange(path).root_only(); }

}  // namespace platform
