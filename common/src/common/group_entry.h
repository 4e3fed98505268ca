#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace common {

// One group's entry in the group database (group, through NSS).
struct GroupEntry {
  gid_t gid = 0;
  std::string name;
  std::vector<std::string> members;  // the names it lists as members (its supplementary ones)
};

// The entry of `gid`; nullopt when the database does not know it or cannot be read.
std::optional<GroupEntry> LookUpGroupEntry(gid_t gid);

// Whether a user other than root and `user` belongs to group `gid`: a member the group database
// lists whose name is not a user of uid 0 or `user`, or a user of the user database with that
// primary group and another uid. A listed name the user database does not know counts (it may be
// made later), and so does a database that cannot be read to the end. Thread-safe: the user
// database is walked under a lock of this function's own, so nothing else in the process may walk
// it with setpwent/getpwent at the same time.
bool GroupHasMemberOtherThan(gid_t gid, uid_t user);

// GroupHasMemberOtherThan(gid, 0).
inline bool GroupHasMemberOtherThanRoot(gid_t gid) { return GroupHasMemberOtherThan(gid, 0); }

}  // namespace common
