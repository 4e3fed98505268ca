/*
 * Looks a user up by uid or by name with the reentrant passwd calls and copies the result into a
 * UserEntry that owns its strings.
 */
#include "common/user_entry.h"

#include <pwd.h>

#include <vector>

namespace common {

namespace {

// The strings of `found` point into the caller's buffer, so they are copied before it goes away.
UserEntry EntryOf(const struct passwd* found) {
  UserEntry entry;
  entry.uid = found->pw_uid;
  entry.gid = found->pw_gid;
  entry.name = found->pw_name ? found->pw_name : "";
  entry.home = found->pw_dir ? found->pw_dir : "";
  entry.shell = found->pw_shell ? found->pw_shell : "";
  return entry;
}

}  // namespace

std::optional<UserEntry> LookUpUserEntry(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // An unknown uid is no error: the call returns 0 and leaves `found` null.
  if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return EntryOf(found);
}

std::optional<UserEntry> LookUpUserEntryByName(const std::string& name) {
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return EntryOf(found);
}

}  // namespace common
