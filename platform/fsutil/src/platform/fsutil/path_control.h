#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// Who besides root can change what a path leads to. A program running as root must neither run,
// write, delete nor read through a path another user can change: that user could swap a file or
// a folder on the way, between our look and our use, for a link to one of root's own.
struct PathControl {
  // The first place on the way (a folder, a link or the path itself) that a user other than root
  // can change; empty when only root can change the path.
  std::string place;
  // The user who owns that place; nullopt when root (or the one user the path is judged for) owns
  // it and others may write to it (see OtherWritersOf): then no one user's rights stand for it,
  // not even those of the one user an ACL names, since its owner keeps it and may open it to more.
  std::optional<uid_t> owner;
  // Who may write to a place of root's, and how, when not every user by its mode: e.g. "user
  // nobody (uid 65534) through its ACL" or "members of group root (gid 0)". Empty: other
  // users.
  std::string writers;

  bool root_only() const { return place.empty(); }
  // "<place> belongs to user <name> (uid <uid>)", or "<place> may be written by " and `writers`
  // (by default "other users"); empty when only root can change the path.
  std::string Describe() const;
};

// Walks `path` (absolute) as the kernel resolves it, from "/" down: every folder on the way and
// the entry it names. A place is another user's when that user owns it, and open to others when
// others may write to it, by its mode or its ACL (OtherWritersOf); in a sticky folder such as /tmp
// only the entries of others (and the names missing there) are theirs. A link root owns is followed
// (at most 40); one another user owns is that user's place. A name that does not exist
// yet is whoever's may make it: in a folder where others may make names (a sticky one such as
// /tmp too) it is theirs; in one where only root may, the walk ends quietly there, and a caller
// that makes the rest asks again once it is made. A relative path is the caller's fault and is
// reported as everyone's. With `user`, the places of that one user count as root's: who besides
// root and `user` can change what the path leads to (for a folder of that user's alone).
PathControl WhoCanChange(const std::string& path, uid_t user = 0);

// WhoCanChange(path).root_only().
bool OnlyRootCanChange(const std::string& path);

// "user <name> (uid <uid>)", or "uid <uid>" for a user the user database does not know.
std::string DescribeOwner(uid_t uid);

// "group <name> (gid <gid>)", or "gid <gid>" for a group the group database does not know.
std::string DescribeGroup(gid_t gid);

}  // namespace platform
