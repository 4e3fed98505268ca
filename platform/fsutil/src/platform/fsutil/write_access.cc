#include "platform/fsutil/write_access.h"

#include <endian.h>
#include <errno.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/group_entry.h"
#include "common/user_entry.h"

namespace platform {
namespace {

// Where the kernel keeps an object's access ACL, in the layout of <linux/posix_acl_xattr.h>.
constexpr char kAccessAclAttribute[] = "system.posix_acl_access";

struct AclEntry {
  uint16_t tag = 0;
  uint16_t permissions = 0;
  uint32_t id = 0;  // the uid of an ACL_USER entry, the gid of an ACL_GROUP one
};

// An object's access ACL: `error` 0 and no entries when it has none beyond its mode.
struct AccessAcl {
  std::vector<AclEntry> entries;
  int error = 0;
};

// The entries of the attribute's value; error EINVAL when it is not an ACL.
AccessAcl ParsedAcl(const std::vector<char>& value) {
  AccessAcl acl;
  posix_acl_xattr_header header;
  const size_t entry_size = sizeof(posix_acl_xattr_entry);
  if (value.size() < sizeof(header) || (value.size() - sizeof(header)) % entry_size != 0) {
    acl.error = EINVAL;
    return acl;
  }
  std::memcpy(&header, value.data(), sizeof(header));
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) {
    acl.error = EINVAL;
    return acl;
  }
  for (size_t at = sizeof(header); at < value.size(); at += entry_size) {
    posix_acl_xattr_entry raw;
    std::memcpy(&raw, value.data() + at, entry_size);
    acl.entries.push_back({le16toh(raw.e_tag), le16toh(raw.e_perm), le32toh(raw.e_id)});
  }
  return acl;
}

// Reads the access ACL of the object `fd` is open on, or else of `place` without following a
// link. No attribute, or a file system that keeps none, is no ACL.
AccessAcl ReadAccessAcl(const std::string& place, int fd) {
  const auto read = [&](void* value, size_t size) {
    return fd >= 0 ? fgetxattr(fd, kAccessAclAttribute, value, size)
                   : lgetxattr(place.c_str(), kAccessAclAttribute, value, size);
  };
  AccessAcl acl;
  // The ACL may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    std::vector<char> value(size > 0 ? static_cast<size_t>(size) : 0);
    const ssize_t got = size < 0 ? size : read(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return ParsedAcl(value);
    }
    if (errno == ENODATA || errno == ENOTSUP) return acl;
    acl.error = errno;
    if (acl.error != ERANGE) return acl;
  }
  return acl;
}

// Whether group `gid`'s write reaches users other than root and `user`: root's group and the
// user's own primary group only through another member.
bool GroupReachesOthers(gid_t gid, uid_t user) {
  if (gid == 0) return common::GroupHasMemberOtherThan(gid, user);
  if (user == 0) return true;
  const std::optional<common::UserEntry> entry = common::LookUpUserEntry(user);
  return !entry || entry->gid != gid || common::GroupHasMemberOtherThan(gid, user);
}

std::string MembersOf(gid_t gid) { return "members of " + DescribeGroup(gid); }

// Who besides root and `user` may write to the object by its ACL (its owner being one of them);
// nullopt when no one may.
std::optional<std::string> AclWriters(const std::vector<AclEntry>& entries, gid_t owning_group,
                                      uid_t user) {
  uint16_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  for (const AclEntry& entry : entries) {
    if (entry.tag == ACL_MASK) mask = entry.permissions;
  }
  const auto writes = [](uint16_t permissions) { return (permissions & ACL_WRITE) != 0; };
  const std::string through = " through its ACL";
  for (const AclEntry& entry : entries) {
    if (entry.tag == ACL_OTHER && writes(entry.permissions)) return "other users" + through;
  }
  for (const AclEntry& entry : entries) {
    const bool masked_write = writes(entry.permissions & mask);
    if (entry.tag == ACL_USER && masked_write && entry.id != 0 && entry.id != user) {
      return DescribeOwner(entry.id) + through;
    }
    if (entry.tag == ACL_GROUP && masked_write && GroupReachesOthers(entry.id, user)) {
      return MembersOf(entry.id) + through;
    }
    if (entry.tag == ACL_GROUP_OBJ && masked_write && GroupReachesOthers(owning_group, user)) {
      return MembersOf(owning_group) + through;
    }
  }
  return std::nullopt;
}

// Who besides root and `user` may write to a folder or a regular file one of them owns, as
// PathControl::writers says it (empty: every user, by the mode); nullopt when no one may.
std::optional<std::string> OtherWriters(const std::string& place, int fd, const struct stat& st,
                                        uid_t user) {
  if ((st.st_mode & S_IWOTH) != 0) return std::string();
  const AccessAcl acl = ReadAccessAcl(place, fd);
  if (acl.error != 0) {
    return "other users, as its ACL cannot be read (" + std::string(std::strerror(acl.error)) + ")";
  }
  if (!acl.entries.empty()) return AclWriters(acl.entries, st.st_gid, user);
  if ((st.st_mode & S_IWGRP) != 0 && GroupReachesOthers(st.st_gid, user)) {
    return MembersOf(st.st_gid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PathControl> OtherWritersOf(const std::string& place, int fd, const struct stat& st,
                                          uid_t user) {
  if (st.st_uid != 0 && st.st_uid != user) return PathControl{place, st.st_uid, ""};
  // Writing to a device or a FIFO changes no file; a link's own mode means nothing.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return std::nullopt;
  std::optional<std::string> writers = OtherWriters(place, fd, st, user);
  if (!writers) return std::nullopt;
  return PathControl{place, std::nullopt, std::move(*writers)};
}

std::optional<PathControl> NameMakersIn(const std::string& place, int fd, const struct stat& st,
                                        uid_t user) {
  if (!S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != user) || (st.st_mode & S_ISVTX) == 0)
    return OtherWritersOf(place, fd, st, user);
  std::optional<std::string> writers = OtherWriters(place, fd, st, user);
  if (!writers) return std::nullopt;
  return PathControl{place, std::nullopt,
                     (writers->empty() ? "other users" : *writers) +
                         ", who may make names in it though it is sticky"};
}

}  // namespace platform
