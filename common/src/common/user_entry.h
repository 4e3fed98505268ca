#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace common {

// One user's entry in the user database (passwd, through NSS).
struct UserEntry {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;   // empty when the entry names none
  std::string shell;  // empty when the entry names none
};

// The entry of `uid`; nullopt when the database does not know it or cannot be read.
std::optional<UserEntry> LookUpUserEntry(uid_t uid);
// The entry named `name`; nullopt when the database does not know it or cannot be read.
std::optional<UserEntry> LookUpUserEntryByName(const std::string& name);

}  // namespace common
