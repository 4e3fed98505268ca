/*
 * Keeps members in a vector, with parallel vectors for their sequence numbers and indexed keys,
 * and finds them through two hash indexes whose buckets are ordered by sequence number. Sequence
 * numbers stand in for positions, so an erase shifts the vectors but renumbers nothing in the
 * indexes. Writes and snapshot take the list's lock; the find methods do not and rely on the
 * caller's own lock.
 */
#include "services/rovoriv/member_list.h"

#include <algorithm>

#include "kit/kit_lock.h"
#include "services/rovoriv/member_info.h"

namespace ovroom {

namespace {

template <typename Map, typename Key>
MemberList::Entry FirstOf(const Map& index, const Key& key) {
  auto bucket = index.find(key);
  // The lowest sequence number is the earliest entry in the list. begin() is valid because Drop
  // removes a bucket once it is empty.
  return bucket == index.end() ? nullptr : bucket->second.begin()->second;
}

template <typename Map, typename Key>
std::vector<MemberList::Entry> AllOf(const Map& index, const Key& key) {
  std::vector<MemberList::Entry> found;
  auto bucket = index.find(key);
  if (bucket == index.end()) return found;
  for (const auto& sequence_entry : bucket->second) found.push_back(sequence_entry.second);
  return found;
}

template <typename Map, typename Key>
void Drop(Map* index, const Key& key, uint64_t sequence) {
  auto bucket = index->find(key);
  if (bucket == index->end()) return;
  bucket->second.erase(sequence);
  if (bucket->second.empty()) index->erase(bucket);
}

}  // namespace

void MemberList::reserve(size_t count) {
  std::lock_guard<KitMutex> hold(mutex_);
  entries_.reserve(count);
  sequences_.reserve(count);
  uids_.reserve(count);
  accountIds_.reserve(count);
  byUid_.reserve(count);
  byAccountId_.reserve(count);
}

void MemberList::push_back(const Entry& entry) {
  std::lock_guard<KitMutex> hold(mutex_);
  entries_.push_back(entry);
  sequences_.push_back(nextSequence_++);
  // Placeholder keys keep the four vectors the same length until index fills in the real ones.
  uids_.push_back(0);
  accountIds_.emplace_back();
  index(entries_.size() - 1);
}

void MemberList::set(size_t position, const Entry& entry) {
  std::lock_guard<KitMutex> hold(mutex_);
  entries_[position] = entry;
  const uint64_t sequence = sequences_[position];
  // With both keys unchanged, only the pointers in the two buckets need replacing. Otherwise the
  // entry moves to other buckets under its old sequence number: if position 1 (sequence 1) changes
  // from uid 5 to 8, it still comes before a uid 8 entry with sequence 2.
  if (AvRoomUidOf(entry) == uids_[position] &&
      (entry ? entry->getAccountId() : std::string()) == accountIds_[position]) {
    byUid_[uids_[position]][sequence] = entry;
    byAccountId_[accountIds_[position]][sequence] = entry;
    return;
  }
  // entries_ already holds the new entry here, so unindex has to work from the stored keys, which
  // are still the old entry's.
  unindex(position);
  index(position);
}

void MemberList::eraseAt(size_t position) {
  std::lock_guard<KitMutex> hold(mutex_);
  // This comes first, as it needs the keys and the sequence number that the erases below remove.
  unindex(position);
  entries_.erase(entries_.begin() + position);
  sequences_.erase(sequences_.begin() + position);
  uids_.erase(uids_.begin() + position);
  accountIds_.erase(accountIds_.begin() + position);
}

void MemberList::clear() {
  // nextSequence_ runs on after a clear, since only the ascending order of the numbers matters.
  std::lock_guard<KitMutex> hold(mutex_);
  entries_.clear();
  sequences_.clear();
  uids_.clear();
  accountIds_.clear();
  byUid_.clear();
  byAccountId_.clear();
}

MemberList::Entry MemberList::findByUid(uint64_t uid) const { return FirstOf(byUid_, uid); }

MemberList::Entry MemberList::findByAccountId(const std::string& accountId) const {
  return FirstOf(byAccountId_, accountId);
}

std::vector<MemberList::Entry> MemberList::allWithUid(uint64_t uid) const {
  return AllOf(byUid_, uid);
}

std::vector<MemberList::Entry> MemberList::allWithAccountId(const std::string& accountId) const {
  return AllOf(byAccountId_, accountId);
}

size_t MemberList::positionOf(const Entry& entry) const {
  if (!entry) return entries_.size();
  // The search starts from the entry's present uid, so it relies on that uid being the one it was
  // indexed under.
  auto bucket = byUid_.find(AvRoomUidOf(entry));
  if (bucket == byUid_.end()) return entries_.size();
  for (const auto& sequence_entry : bucket->second) {
    if (sequence_entry.second != entry) continue;
    // sequences_ is ascending but can have gaps, hence the binary search: after position 1 of 0,
    // 1, 2, 3 is erased, sequence 3 is found at position 2.
    auto at = std::lower_bound(sequences_.begin(), sequences_.end(), sequence_entry.first);
    return static_cast<size_t>(at - sequences_.begin());
  }
  return entries_.size();
}

std::vector<MemberList::Entry> MemberList::snapshot() const {
  std::lock_guard<KitMutex> hold(mutex_);
  return entries_;
}

void MemberList::index(size_t position) {
  const Entry& entry = entries_[position];
  // Keys as they were when indexed, so the entry is found again for its removal.
  uids_[position] = AvRoomUidOf(entry);
  accountIds_[position] = entry ? entry->getAccountId() : std::string();
  byUid_[uids_[position]].emplace(sequences_[position], entry);
  byAccountId_[accountIds_[position]].emplace(sequences_[position], entry);
}

void MemberList::unindex(size_t position) {
  Drop(&byUid_, uids_[position], sequences_[position]);
  Drop(&byAccountId_, accountIds_[position], sequences_[position]);
}

}  // namespace ovroom
