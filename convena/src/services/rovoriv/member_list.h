// The admitted members of a meeting in admission order, indexed by uid and by account id so that
// finding a member costs the same in a meeting of ten thousand as in one of ten. The meeting
// service changes and walks it under its member lock; the meeting record shares it and copies it
// only when the host asks for the list, under the list's own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "iov_in_room_user_info.h"
#include "kit/kit_lock.h"

namespace ovroom {

class MemberList {
 public:
  using Entry = std::shared_ptr<IOVInRoomUserInfo>;
  using const_iterator = std::vector<Entry>::const_iterator;

  // Reads without the list's lock: for the one writer, which holds its own lock for both.
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](size_t position) const { return entries_[position]; }

  // Room for that many entries, so a large meeting's admissions grow nothing.
  void reserve(size_t count);
  void push_back(const Entry& entry);
  // Replaces the entry at `position`; it keeps its place in the order.
  void set(size_t position, const Entry& entry);
  void eraseAt(size_t position);
  void clear();

  // The first entry with that uid or account id in list order; null when none.
  Entry findByUid(uint64_t uid) const;
  Entry findByAccountId(const std::string& accountId) const;
  // Every entry with that uid or account id, in list order.
  std::vector<Entry> allWithUid(uint64_t uid) const;
  std::vector<Entry> allWithAccountId(const std::string& accountId) const;
  // The position of that very entry; size() when it is not in the list.
  size_t positionOf(const Entry& entry) const;

  // A copy of the list, for readers on other threads.
  std::vector<Entry> snapshot() const;

 private:
  // Entries of one key by their sequence number, which orders them as the list does.
  using Bucket = std::map<uint64_t, Entry>;

  void index(size_t position);
  void unindex(size_t position);

  mutable KitMutex mutex_;  // taken by writes and by snapshot()
  std::vector<Entry> entries_;
  // Parallel to entries_: each entry's sequence number (ascending) and its keys when indexed.
  std::vector<uint64_t> sequences_;
  std::vector<uint64_t> uids_;
  std::vector<std::string> accountIds_;
  uint64_t nextSequence_ = 0;
  std::unordered_map<uint64_t, Bucket> byUid_;
  std::unordered_map<std::string, Bucket> byAccountId_;
};

}  // namespace ovroom
