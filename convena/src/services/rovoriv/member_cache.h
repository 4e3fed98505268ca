// The members the meeting server listed (at the join or in a later answer) and the media channel
// has not reported yet, each by the newest record the kit has of it.
// An admission finds its member by uid and a pushed command the members it names by account id,
// neither with a walk, so a large meeting costs the same per admission and per push as a small
// one. No lock of its own: the meeting service guards it with its member-cache lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "iov_in_room_user_info.h"
#include "services/rovoriv/member_info.h"

namespace ovroom {

class MemberCache {
 public:
  using Entry = std::shared_ptr<IOVInRoomUserInfo>;

  // Replaces the cache with the server's list.
  void fill(const std::vector<Entry>& members);
  void clear();
  // Keeps `entry` in place of the cached members of its account and of its uid.
  void put(const Entry& entry);
  // Drops the cached members of that account and of that uid.
  void eraseAccountAndUid(const std::string& accountId, uint64_t uid);

  // The first cached member with that uid in the server's order; null when none.
  Entry firstWithUid(uint64_t uid) const;
  // The cached members of that account, or every cached member (in no set order).
  std::vector<std::shared_ptr<MemberInfo>> allWithAccountId(const std::string& accountId) const;
  std::vector<std::shared_ptr<MemberInfo>> all() const;
  std::vector<std::shared_ptr<MemberInfo>> allWithUid(uint64_t uid) const;
  // Drops that very entry; nothing when it is not cached.
  void erase(const Entry& entry);

 private:
  // Each uid's and each account's members in the server's order.
  std::unordered_map<uint64_t, std::vector<Entry>> byUid_;
  std::unordered_map<std::string, std::vector<Entry>> byAccountId_;
};

}  // namespace ovroom
