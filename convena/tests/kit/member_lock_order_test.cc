// The meeting service's member-cache lock and member lock are taken in one order only: members
// admitted on one thread while the meeting ends on another neither deadlock nor leave a member
// behind (run under ThreadSanitizer, no lock-order inversion is reported).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "in_room_test_support.h"

namespace ovroom {
namespace {

constexpr int kListed = 300;
constexpr uint64_t kFirstUid = 100;

class MemberLockOrderTest : public InRoomKitTest {};

TEST_F(MemberLockOrderTest, AdmissionsAndTheMeetingsEndRunAtOnce) {
  for (int i = 0; i < kListed; ++i)
    server_.AddMember(MemberJson("acc-" + std::to_string(i), kFirstUid + i, 1));
  Enter();
  std::atomic<bool> admitted{false};
  std::atomic<bool> ended{false};
  std::thread admissions([&] {
    for (int i = 0; i < kListed; ++i) room_->onUserJoined(kFirstUid + i, "");
    admitted = true;
  });
  std::thread teardown([&] {
    // Starts once admissions are under way, so the two overlap.
    WaitUntil([&] { return room_->getMemberCount() > 10 || admitted; });
    room_->onRovorivFinished(kRovorivLeft, 1);
    ended = true;
  });
  if (!WaitUntil([&] { return admitted && ended; })) {
    std::fprintf(stderr, "admissions and the meeting's end deadlocked\n");
    std::abort();
  }
  admissions.join();
  teardown.join();
  Settle();
  EXPECT_EQ(0, room_->getMemberCount());
  EXPECT_EQ(nullptr, room_->currentRecord());
}

}  // namespace
}  // namespace ovroom
