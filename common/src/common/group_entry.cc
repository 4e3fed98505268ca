#include "common/group_entry.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>

#include <mutex>

#include "common/user_entry.h"

namespace common {
namespace {

// Entries larger than this are taken for a broken database.
constexpr size_t kMaxEntryBuffer = 1 << 20;

// Whether a user of the user database other than root and `user` has `gid` as primary group; true
// when the database cannot be read to its end.
bool PrimaryGroupOfUserOtherThan(gid_t gid, uid_t user) {
  // The walk's position is the process's own, shared by every thread.
  static std::mutex walk;
  std::lock_guard<std::mutex> lock(walk);
  setpwent();
  std::vector<char> buffer(16384);
  bool found = false;
  for (;;) {
    struct passwd pw;
    struct passwd* entry = nullptr;
    const int error = getpwent_r(&pw, buffer.data(), buffer.size(), &entry);
    if (error == ERANGE && buffer.size() < kMaxEntryBuffer) {
      // The same entry comes again with room for it.
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == ENOENT && !entry) break;  // the end
    if (error != 0 || !entry) {
      found = true;
      break;
    }
    if (entry->pw_gid == gid && entry->pw_uid != 0 && entry->pw_uid != user) {
      found = true;
      break;
    }
  }
  endpwent();
  return found;
}

// Reads the entry of `gid` into `entry`: 0 when found, ENOENT when the database does not know it,
// another error number when the database cannot be read.
int ReadGroupEntry(gid_t gid, GroupEntry* entry) {
  std::vector<char> buffer(16384);
  for (;;) {
    struct group gr;
    struct group* found = nullptr;
    const int error = getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxEntryBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && !found) return ENOENT;
    if (error != 0) return error;
    entry->gid = found->gr_gid;
    entry->name = found->gr_name ? found->gr_name : "";
    for (char** member = found->gr_mem; member && *member; ++member) {
      entry->members.emplace_back(*member);
    }
    return 0;
  }
}

}  // namespace

std::optional<GroupEntry> LookUpGroupEntry(gid_t gid) {
  GroupEntry entry;
  if (ReadGroupEntry(gid, &entry) != 0) return std::nullopt;
  return entry;
}

bool GroupHasMemberOtherThan(gid_t gid, uid_t user) {
  GroupEntry group;
  const int error = ReadGroupEntry(gid, &group);
  if (error != 0 && error != ENOENT) return true;
  for (const std::string& member : group.members) {
    const std::optional<UserEntry> entry = LookUpUserEntryByName(member);
    if (!entry || (entry->uid != 0 && entry->uid != user)) return true;
  }
  return PrimaryGroupOfUserOtherThan(gid, user);
}

}  // namespace common
