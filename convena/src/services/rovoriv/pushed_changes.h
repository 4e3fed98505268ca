// What the server's pushed commands changed in the current meeting, and when. The answer of a
// member re-sync may have been made before a push that reaches the kit first (pushes and answers
// come by different threads); such an answer must not undo the push. Every push handled takes the
// next number, a re-sync notes the number when it is asked for, and when its answer comes each
// field that a later push changed keeps the pushed value while every other field takes the
// answer's. A member leaving the media channel takes a number too: an answer asked for before
// the leave is older than whatever brings that member back, so it brings back nobody.
//
// Marks and lookups belong to the meeting thread (3), which handles both the pushes and the
// answers; the count may be read on any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "services/rovoriv/member_info.h"
#include "services/rovoriv/rovoriv_info.h"

namespace ovroom {

class PushedChanges {
 public:
  // Fields of the meeting record that pushes change.
  enum RoomField {
    kRoomLock,
    kAudioAllMute,
    kAllowSelfAudioOn,
    kVideoAllMute,
    kAllowSelfVideoOn,
    kHost,
    kFocus,
    kScreenSharer,
    kLive,        // the live state and its member list
    kWhiteboard,  // sharing flag, sharer, operator and owner
    kRoomFieldCount
  };
  // Fields of a member record that pushes change.
  enum MemberField {
    kAudio,
    kVideo,
    kHandsUp,
    kScreenSharing,
    kNickName,
    kWhiteboardInteract,
    kMemberFieldCount
  };

  // The number of the last push or leave handled: what a re-sync or a member fetch notes when it
  // is asked for.
  uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  // A push is being handled: the marks until the next one carry its number.
  void beginPush() { count_.fetch_add(1, std::memory_order_relaxed); }
  void markRoom(RoomField field) { room_[field] = count(); }
  void markMember(const std::string& accountId, MemberField field);
  // The member of that uid and account (empty when the channel's uid had no member) left the
  // media channel; the leave takes the next number.
  void markLeft(uint64_t uid, const std::string& accountId);

  // Gives the fields of `answer` that a push after `askedAt` changed the values of `current`;
  // true when it kept any. The member's account id picks its marks.
  bool keepPushed(uint64_t askedAt, const RovorivFields& current, RovorivFields* answer) const;
  bool keepPushed(uint64_t askedAt, const MemberFields& current, MemberFields* answer) const;
  // True when the member's uid or account left the channel after `askedAt`: the answer's record
  // of it is older than the leave.
  bool leftSince(uint64_t askedAt, const MemberFields& answer) const;

  // Forgets the marks of a meeting that is over; the count goes on, so an answer asked for
  // earlier still compares right.
  void forgetMarks();

 private:
  using MemberStamps = std::array<uint64_t, kMemberFieldCount>;

  std::atomic<uint64_t> count_{0};
  std::array<uint64_t, kRoomFieldCount> room_{};
  std::unordered_map<std::string, MemberStamps> members_;
  std::unordered_map<uint64_t, uint64_t> leftUids_;
  std::unordered_map<std::string, uint64_t> leftAccounts_;
};

}  // namespace ovroom
