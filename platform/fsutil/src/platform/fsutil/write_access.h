#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/fsutil/path_control.h"

namespace platform {

// Who besides root (and `user`, the one user whose folder a per-user lock lies in; 0 for root's
// own judgement) can change the object at `place`, judged by itself (not the folders above it).
// Its owner when that is neither. Otherwise, for a folder or a regular file, whoever its
// permissions let write: every user (the mode's or the ACL's "other" write), a user an ACL names
// (but root and `user`), a group an ACL names, or the owning group (by the mode, or by the ACL's
// owning group entry, where the mode's group bits are the ACL's mask). A group's write reaches
// others unless it is root's group, or `user`'s own primary group, with no member but root and
// `user` (common::GroupHasMemberOtherThan): any other group may lend its rights to every user
// through a program set-group-id to it. A folder with the sticky bit keeps each entry its owner's,
// so write to it changes nothing of its owner's. A link, a device or a FIFO is judged by its owner
// alone. An access ACL that cannot be read (but on a file system without ACLs, where the mode says
// all) counts as write by others. `st` is the object's own stat (lstat or fstat). `fd` is a
// descriptor open on the object (not O_PATH), or -1 to read what is needed through `place` without
// following a link in its last component. nullopt when only root and `user` can change it; else
// `place` with its owner, or with whoever may write to it in `writers`.
std::optional<PathControl> OtherWritersOf(const std::string& place, int fd, const struct stat& st,
                                          uid_t user = 0);

// Who besides root (and `user`) may make a name in the folder at `place`: OtherWritersOf, but a
// sticky folder of root's (or `user`'s) counts its writers too. The sticky bit keeps the entries
// that are there their owners', but lets others make the names that are missing: such a folder is
// root's to walk through, not one whose missing names root may later take by path as its own.
std::optional<PathControl> NameMakersIn(const std::string& place, int fd, const struct stat& st,
                                        uid_t user = 0);

}  // namespace platform
