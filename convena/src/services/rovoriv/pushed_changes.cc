/*
 * Numbers pushes, leaves and member requests from one counter, so that an answer can be compared
 * with whatever happened after it was asked for. Meeting fields and leaves store only their latest
 * number, while member changes are stored as edits to run again. A request takes its number from
 * ask; its answer goes through leftSince, replay and keepPushed with that number, and answered
 * comes last because it frees the edits. askedMutex_ guards asked_ alone, so the other containers
 * depend on staying on one thread.
 */
#include "services/rovoriv/pushed_changes.h"

#include <utility>

#include "kit/kit_lock.h"

namespace ovroom {

namespace {

// Copies `field` of `current` into `answer` when `changed`; true when that changed the answer.
template <typename Value>
bool Keep(bool changed, const Value& current, Value* answer) {
  if (!changed || *answer == current) return false;
  *answer = current;
  return true;
}

bool SameLive(const OVRoomLiveInfo& a, const OVRoomLiveInfo& b) {
  return a.state == b.state && a.liveAccountIds == b.liveAccountIds;
}

// The fields member pushes change.
bool SameShownFields(const MemberFields& a, const MemberFields& b) {
  return a.audio == b.audio && a.video == b.video && a.handsUp.status == b.handsUp.status &&
         a.handsUp.time == b.handsUp.time && a.screenSharing == b.screenSharing &&
         a.nickName == b.nickName && a.whiteBoardInteract == b.whiteBoardInteract &&
         a.roleType == b.roleType;
}

}  // namespace

PushedChanges::Target PushedChanges::Target::Account(std::string accountId) {
  Target target;
  target.everyone = false;
  target.accountId = std::move(accountId);
  return target;
}

PushedChanges::Target PushedChanges::Target::Uid(uint64_t uid) {
  Target target;
  target.everyone = false;
  target.byUid = true;
  target.uid = uid;
  return target;
}

PushedChanges::Target PushedChanges::Target::AccountWithUid(std::string accountId, uint64_t uid) {
  Target target = Uid(uid);
  target.accountId = std::move(accountId);
  return target;
}

// An empty accountId sets no limit, and neither does uid unless byUid is set. With both given, the
// member must match both.
bool PushedChanges::Target::matches(const MemberFields& member) const {
  if (everyone) return true;
  if (!accountId.empty() && member.accountId != accountId) return false;
  return !byUid || member.avRoomUid == uid;
}

void PushedChanges::pushToMembers(const Target& target, MemberEdit edit) {
  {
    std::lock_guard<KitMutex> hold(askedMutex_);
    // Only an answer still awaited can be older than this push.
    if (asked_.empty()) return;
  }
  // push_ is the number beginPush or markLeft took last, so one of them has to run before this.
  memberPushes_.push_back(MemberPush{push_, target, std::move(edit)});
}

uint64_t PushedChanges::ask() {
  // The number is taken and registered under one lock. Otherwise a push with a higher number could
  // find asked_ empty in between and discard an edit this answer needs.
  std::lock_guard<KitMutex> hold(askedMutex_);
  const uint64_t number = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  asked_.insert(number);
  return number;
}

void PushedChanges::answered(uint64_t askedAt) {
  {
    std::lock_guard<KitMutex> hold(askedMutex_);
    auto found = asked_.find(askedAt);
    // A number no longer registered, as after forgetMarks, is simply ignored.
    if (found != asked_.end()) asked_.erase(found);
  }
  dropUnneededPushes();
}

void PushedChanges::dropUnneededPushes() {
  // With no request waiting, this limit stays at the maximum and the loop empties the queue.
  uint64_t oldest = UINT64_MAX;
  {
    std::lock_guard<KitMutex> hold(askedMutex_);
    if (!asked_.empty()) oldest = *asked_.begin();
  }
  // Numbers rise from front to back, so dropping stops at the first one still needed. With
  // requests 5 and 9 waiting and pushes 6, 8 and 10 stored, answering 5 makes 9 the oldest: 6 and
  // 8 go, 10 stays.
  while (!memberPushes_.empty() && memberPushes_.front().number <= oldest)
    memberPushes_.pop_front();
}

bool PushedChanges::replay(uint64_t askedAt, MemberFields* answer) const {
  if (count() <= askedAt) return false;
  const MemberFields before = *answer;
  bool ran = false;
  for (const MemberPush& push : memberPushes_) {
    if (push.number <= askedAt || !push.target.matches(*answer)) continue;
    push.edit(*answer);
    ran = true;
  }
  // Edits that cancel out, such as audio off and on again, report no change.
  return ran && !SameShownFields(before, *answer);
}

void PushedChanges::markLeft(uint64_t uid, const std::string& accountId) {
  beginPush();
  // A later leave overwrites the earlier number, which is enough because leftSince only asks
  // whether any leave came after the request.
  leftUids_[uid] = push_;
  if (!accountId.empty()) leftAccounts_[accountId] = push_;
}

bool PushedChanges::leftSince(uint64_t askedAt, const MemberFields& answer) const {
  if (count() <= askedAt) return false;
  auto uid = leftUids_.find(answer.avRoomUid);
  // Either key alone decides. A leave numbered 12 rules out the record in an answer asked for at
  // 10, but not in one asked for at 13.
  if (uid != leftUids_.end() && uid->second > askedAt) return true;
  auto account = leftAccounts_.find(answer.accountId);
  return account != leftAccounts_.end() && account->second > askedAt;
}

bool PushedChanges::keepPushed(uint64_t askedAt, const RovorivFields& current,
                               RovorivFields* answer) const {
  if (count() <= askedAt) return false;
  // A field never pushed has mark 0, which is above no request number, so the answer's value
  // stands.
  auto since = [&](RoomField field) { return room_[field] > askedAt; };
  bool kept = false;
  // Using |= makes every Keep run; a short-circuiting || would skip the remaining copies after the
  // first one kept.
  kept |= Keep(since(kRoomLock), current.joinControlType, &answer->joinControlType);
  kept |= Keep(since(kAudioAllMute), current.audioAllMute, &answer->audioAllMute);
  kept |= Keep(since(kAllowSelfAudioOn), current.allowSelfAudioOn, &answer->allowSelfAudioOn);
  kept |= Keep(since(kVideoAllMute), current.videoAllMute, &answer->videoAllMute);
  kept |= Keep(since(kAllowSelfVideoOn), current.allowSelfVideoOn, &answer->allowSelfVideoOn);
  kept |= Keep(since(kHost), current.hostAccountId, &answer->hostAccountId);
  kept |= Keep(since(kFocus), current.focusAccountId, &answer->focusAccountId);
  kept |= Keep(since(kScreenSharer), current.screenSharerAccountId, &answer->screenSharerAccountId);
  // Only the state and the account ids are carried over; the rest of liveInfo stays as the answer
  // gave it.
  if (since(kLive) && !SameLive(current.liveInfo, answer->liveInfo)) {
    answer->liveInfo.state = current.liveInfo.state;
    answer->liveInfo.liveAccountIds = current.liveInfo.liveAccountIds;
    kept = true;
  }
  // The four whiteboard fields share one mark and move together, so the answer never mixes an old
  // sharer with a new operator.
  if (since(kWhiteboard)) {
    kept |= Keep(true, current.whiteboardSharing, &answer->whiteboardSharing);
    kept |= Keep(true, current.whiteboardSharerUid, &answer->whiteboardSharerUid);
    kept |= Keep(true, current.whiteboardOperatorUid, &answer->whiteboardOperatorUid);
    kept |= Keep(true, current.whiteboardOwnerImAccid, &answer->whiteboardOwnerImAccid);
  }
  return kept;
}

void PushedChanges::forgetMarks() {
  room_.fill(0);
  memberPushes_.clear();
  {
    // Answers of the meeting that is over change nothing now.
    std::lock_guard<KitMutex> hold(askedMutex_);
    asked_.clear();
  }
  leftUids_.clear();
  leftAccounts_.clear();
}

}  // namespace ovroom
