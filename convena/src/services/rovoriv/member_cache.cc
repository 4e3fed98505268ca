/*
 * Holds the same member records in two hash indexes, by uid and by account id, so a change to one
 * index must be made in the other too. Records enter through fill or put and leave through erase,
 * which reads both keys from the record again to find its buckets. Lookups that return MemberInfo
 * leave out records of another type, while firstWithUid can return one.
 */
#include "services/rovoriv/member_cache.h"

#include <algorithm>

namespace ovroom {

namespace {

std::string AccountIdOf(const MemberCache::Entry& entry) {
  return entry ? entry->getAccountId() : std::string();
}

template <typename Map, typename Key>
std::vector<std::shared_ptr<MemberInfo>> InfosOf(const Map& index, const Key& key) {
  std::vector<std::shared_ptr<MemberInfo>> found;
  auto bucket = index.find(key);
  if (bucket == index.end()) return found;
  for (const MemberCache::Entry& entry : bucket->second) {
    if (std::shared_ptr<MemberInfo> info = AsMemberInfo(entry)) found.push_back(info);
  }
  return found;
}

template <typename Map, typename Key>
void DropEntry(Map* index, const Key& key, const MemberCache::Entry& entry) {
  auto bucket = index->find(key);
  if (bucket == index->end()) return;
  auto& entries = bucket->second;
  auto same = std::find(entries.begin(), entries.end(), entry);
  if (same != entries.end()) entries.erase(same);
  // An emptied bucket must go, because firstWithUid calls front() on whatever bucket it finds.
  if (entries.empty()) index->erase(bucket);
}

}  // namespace

void MemberCache::fill(const std::vector<Entry>& members) {
  clear();
  byUid_.reserve(members.size());
  byAccountId_.reserve(members.size());
  for (const Entry& member : members) {
    byUid_[AvRoomUidOf(member)].push_back(member);
    byAccountId_[AccountIdOf(member)].push_back(member);
  }
}

void MemberCache::clear() {
  byUid_.clear();
  byAccountId_.clear();
}

MemberCache::Entry MemberCache::firstWithUid(uint64_t uid) const {
  auto bucket = byUid_.find(uid);
  return bucket == byUid_.end() ? nullptr : bucket->second.front();
}

std::vector<std::shared_ptr<MemberInfo>> MemberCache::allWithAccountId(
    const std::string& accountId) const {
  return InfosOf(byAccountId_, accountId);
}

std::vector<std::shared_ptr<MemberInfo>> MemberCache::allWithUid(uint64_t uid) const {
  return InfosOf(byUid_, uid);
}

void MemberCache::put(const Entry& entry) {
  // Either key is enough to replace a record: with A/uid 5 and B/uid 7 cached, putting A/uid 7
  // removes both and leaves one.
  eraseAccountAndUid(AccountIdOf(entry), AvRoomUidOf(entry));
  byUid_[AvRoomUidOf(entry)].push_back(entry);
  byAccountId_[AccountIdOf(entry)].push_back(entry);
}

void MemberCache::eraseAccountAndUid(const std::string& accountId, uint64_t uid) {
  // The matches are collected before anything is erased. A record matching both keys is listed
  // twice, and its second erase finds nothing.
  std::vector<Entry> older;
  for (const auto& info : allWithAccountId(accountId)) older.push_back(info);
  for (const auto& info : allWithUid(uid)) older.push_back(info);
  for (const Entry& entry : older) erase(entry);
}

std::vector<std::shared_ptr<MemberInfo>> MemberCache::all() const {
  std::vector<std::shared_ptr<MemberInfo>> found;
  // One index is enough for the walk, since each record is added to both.
  for (const auto& uid_entries : byUid_) {
    for (const Entry& entry : uid_entries.second) {
      if (std::shared_ptr<MemberInfo> info = AsMemberInfo(entry)) found.push_back(info);
    }
  }
  return found;
}

void MemberCache::erase(const Entry& entry) {
  // The keys are read again: neither a member's uid nor its account id changes while cached.
  DropEntry(&byUid_, AvRoomUidOf(entry), entry);
  DropEntry(&byAccountId_, AccountIdOf(entry), entry);
}

}  // namespace ovroom
