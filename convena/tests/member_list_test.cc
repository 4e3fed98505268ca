/*
 * Puts an indexed member list and a plain vector through the same random edits and compares them,
 * then checks how a meeting record reads a list it shares. The walk helpers compute the expected
 * answers from the vector, so the list's lookups are judged by order and by duplicates as well as
 * by content. The record test shares a list, changes it and reads the record again, before and
 * after the record is told to keep its members.
 */
#include "services/rovoriv/member_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "services/rovoriv/member_info.h"
#include "services/rovoriv/rovoriv_info.h"

namespace ovroom {
namespace {

using Entry = MemberList::Entry;

// Entries compare by pointer, so two calls with equal keys still give two different entries.
Entry Member(const std::string& account, uint64_t uid) {
  return std::make_shared<MemberInfo>(account, "nick", uid, 1, 1, false, 4, 1, 0, 0);
}

// The walks the indexes stand for, over a plain vector.
Entry FirstByUid(const std::vector<Entry>& entries, uint64_t uid) {
  // With a repeated uid the earliest entry in list order wins, so the index must give that one
  // too.
  for (const auto& entry : entries)
    if (AsMemberInfo(entry)->getAvRoomUid() == uid) return entry;
  return nullptr;
}

std::vector<Entry> AllByAccount(const std::vector<Entry>& entries, const std::string& account) {
  std::vector<Entry> found;
  for (const auto& entry : entries)
    if (entry->getAccountId() == account) found.push_back(entry);
  return found;
}

// Random appends, replacements (same or other keys) and removals with few keys, so most keys
// repeat: after each step every lookup agrees with a walk of the same list.
TEST(MemberListTest, LookupsAgreeWithAWalkOfTheListThroughAppendsReplacementsAndRemovals) {
  // The fixed seed makes a failing step come up again on the next run of the same build.
  std::mt19937 random(7);
  MemberList list;
  std::vector<Entry> model;
  auto pick = [&](int count) { return static_cast<int>(random() % count); };
  for (int step = 0; step < 3000; ++step) {
    // 0 to 4 append, 5 and 6 replace, 7 to 9 remove: a net gain of about 0.2 entries a step, so
    // the list ends near 600 entries on six accounts and six uids.
    const int kind = pick(10);
    Entry fresh = Member("account-" + std::to_string(pick(6)), 100 + pick(6));
    // An empty model must append: a position picked from a count of 0 would divide by zero.
    if (model.empty() || kind < 5) {
      list.push_back(fresh);
      model.push_back(fresh);
    } else if (kind < 7) {
      const size_t at = pick(static_cast<int>(model.size()));
      list.set(at, fresh);
      model[at] = fresh;
    } else {
      const size_t at = pick(static_cast<int>(model.size()));
      // Each entry is a new object added once, so its position is exact even when its keys repeat.
      ASSERT_EQ(at, list.positionOf(model[at]));
      list.eraseAt(at);
      model.erase(model.begin() + at);
    }
    ASSERT_EQ(model, list.snapshot()) << "step " << step;
    for (int key = 0; key < 6; ++key) {
      const std::string account = "account-" + std::to_string(key);
      ASSERT_EQ(FirstByUid(model, 100 + key), list.findByUid(100 + key)) << "step " << step;
      ASSERT_EQ(AllByAccount(model, account), list.allWithAccountId(account)) << "step " << step;
      const std::vector<Entry> all = AllByAccount(model, account);
      ASSERT_EQ(all.empty() ? nullptr : all.front(), list.findByAccountId(account));
    }
  }
  // Entries with these keys may well be in the list, but this object is not; the size stands for
  // "not found".
  EXPECT_EQ(list.size(), list.positionOf(Member("account-0", 100)));  // not in the list
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(nullptr, list.findByUid(100));
  EXPECT_TRUE(list.allWithUid(100).empty());
}

TEST(MemberListTest, TheRecordFollowsASharedListUntilItKeepsItsCopy) {
  auto list = std::make_shared<MemberList>();
  RovorivInfo record;
  std::vector<Entry> copy;
  record.getRoomUidList(copy);
  EXPECT_TRUE(copy.empty());

  const Entry first = Member("a", 1);
  list->push_back(first);
  record.shareMembers(list);
  // Added after the sharing, so the record shows it only by reading the list at the time of the
  // call.
  const Entry second = Member("b", 2);
  list->push_back(second);
  record.getRoomUidList(copy);
  EXPECT_EQ((std::vector<Entry>{first, second}), copy);

  record.keepMembersAsTheyAre();
  // Neither a single removal nor a full clear may reach the members the record kept.
  list->eraseAt(0);
  list->clear();
  record.getRoomUidList(copy);
  EXPECT_EQ((std::vector<Entry>{first, second}), copy);
}

}  // namespace
}  // namespace ovroom
