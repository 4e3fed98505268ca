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

// Whether a user other than root belongs to group `gid`: a member the group database lists whose
// name is not a user of uid 0, or a user of the user database with that primary group and a uid
// other than 0. A listed name the user database does not know counts (it may be made later), and
// so does a database that cannot be read to the end. Thread-safe: the user database is walked
// under a lock of this function's own, so nothing else in the process may walk it with
// setpwent/getpwent at the same time.
bool GroupHasMemberOtherThanRoot(gid_t gid);

}  // namespace common
