// What the server's pushed commands changed in the current meeting, and when. The answer of a
// member re-sync or fetch may have been made before a push that reaches the kit first (pushes and
// answers come by different threads); such an answer must not undo the push. Every push handled
// takes the next number, and so does every request for members when it is asked for. When an
// answer comes, each meeting field that a later push changed keeps the pushed value, and each of
// its member records goes through the member changes pushed after it was asked for, in their
// order, whether or not the member was listed anywhere when the push came: the pushes are kept
// here, by account, by uid or for the whole meeting, not in the records they found. A member
// leaving the media channel takes a number too: an answer asked for before the leave is older than
// whatever brings that member back, so it brings back nobody.
//
// Marks, member changes and lookups belong to the meeting thread (3), which handles both the
// pushes and the answers; the count may be read, and requests asked, on any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "kit/kit_lock.h"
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
  // The members a pushed change is about.
  struct Target {
    // The whole meeting (a command without an operator); otherwise one account or one uid.
    static Target Everyone() { return Target(); }
    static Target Account(std::string accountId);
    static Target Uid(uint64_t uid);
    // That account while it has that uid: a change pushed by uid stays with the member that had
    // the uid when it came, and reaches nobody the server gives the uid to later.
    static Target AccountWithUid(std::string accountId, uint64_t uid);
    // A command's operator: that account, or the whole meeting when the command names none.
    static Target OperatorOrEveryone(const std::string& oper) {
      return oper.empty() ? Everyone() : Account(oper);
    }
    bool everyone = true;
    std::string accountId;  // when not empty, the member's account
    bool byUid = false;
    uint64_t uid = 0;  // when byUid, the member's uid
    bool matches(const MemberFields& member) const;
  };
  // A change of one member record; whole-meeting changes look at the record (its account, its
  // state) to leave some members as they are.
  using MemberEdit = std::function<void(MemberFields&)>;

  // The number of the last push, leave or request: an answer asked for at this count is newer
  // than every push handled so far.
  uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  // A push is being handled: the marks until the next one carry its number.
  void beginPush() { push_ = count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  void markRoom(RoomField field) { room_[field] = push_; }
  // A member change of the push being handled; later answers asked for before it go through it.
  void pushToMembers(const Target& target, MemberEdit edit);
  // A request for members is asked (any thread): its number, which its answer is compared by.
  // The member changes pushed from here on are kept until `answered` with that number.
  uint64_t ask();
  // The answer of the request asked at `askedAt` was taken, or will never come; the member
  // changes no awaited answer is older than go.
  void answered(uint64_t askedAt);
  // The member of that uid and account (empty when the channel's uid had no member) left the
  // media channel; the leave takes the next number.
  void markLeft(uint64_t uid, const std::string& accountId);

  // Gives the fields of `answer` that a push after `askedAt` changed the values of `current`;
  // true when it kept any.
  bool keepPushed(uint64_t askedAt, const RovorivFields& current, RovorivFields* answer) const;
  // Runs the member changes pushed after `askedAt` on `answer`, in their order; true when that
  // changed it.
  bool replay(uint64_t askedAt, MemberFields* answer) const;
  // True when the member's uid or account left the channel after `askedAt`: the answer's record
  // of it is older than the leave.
  bool leftSince(uint64_t askedAt, const MemberFields& answer) const;

  // Forgets the marks of a meeting that is over; the count goes on, so an answer asked for
  // earlier still compares right.
  void forgetMarks();

 private:
  struct MemberPush {
    uint64_t number;
    Target target;
    MemberEdit edit;
  };
  // Drops the member changes no request still waiting for its answer was asked before.
  void dropUnneededPushes();

  std::atomic<uint64_t> count_{0};
  uint64_t push_ = 0;  // the number of the push being handled
  std::array<uint64_t, kRoomFieldCount> room_{};
  std::deque<MemberPush> memberPushes_;  // in push order
  KitMutex askedMutex_;
  std::multiset<uint64_t> asked_;  // numbers of the requests whose answers are awaited
  std::unordered_map<uint64_t, uint64_t> leftUids_;
  std::unordered_map<std::string, uint64_t> leftAccounts_;
};

}  // namespace ovroom
