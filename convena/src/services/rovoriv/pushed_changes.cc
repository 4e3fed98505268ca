#include "services/rovoriv/pushed_changes.h"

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

}  // namespace

void PushedChanges::markMember(const std::string& accountId, MemberField field) {
  members_[accountId][field] = count();
}

void PushedChanges::markLeft(uint64_t uid, const std::string& accountId) {
  beginPush();
  leftUids_[uid] = count();
  if (!accountId.empty()) leftAccounts_[accountId] = count();
}

bool PushedChanges::leftSince(uint64_t askedAt, const MemberFields& answer) const {
  if (count() <= askedAt) return false;
  auto uid = leftUids_.find(answer.avRoomUid);
  if (uid != leftUids_.end() && uid->second > askedAt) return true;
  auto account = leftAccounts_.find(answer.accountId);
  return account != leftAccounts_.end() && account->second > askedAt;
}

bool PushedChanges::keepPushed(uint64_t askedAt, const RovorivFields& current,
                               RovorivFields* answer) const {
  if (count() <= askedAt) return false;
  auto since = [&](RoomField field) { return room_[field] > askedAt; };
  bool kept = false;
  kept |= Keep(since(kRoomLock), current.joinControlType, &answer->joinControlType);
  kept |= Keep(since(kAudioAllMute), current.audioAllMute, &answer->audioAllMute);
  kept |= Keep(since(kAllowSelfAudioOn), current.allowSelfAudioOn, &answer->allowSelfAudioOn);
  kept |= Keep(since(kVideoAllMute), current.videoAllMute, &answer->videoAllMute);
  kept |= Keep(since(kAllowSelfVideoOn), current.allowSelfVideoOn, &answer->allowSelfVideoOn);
  kept |= Keep(since(kHost), current.hostAccountId, &answer->hostAccountId);
  kept |= Keep(since(kFocus), current.focusAccountId, &answer->focusAccountId);
  kept |= Keep(since(kScreenSharer), current.screenSharerAccountId, &answer->screenSharerAccountId);
  if (since(kLive) && !SameLive(current.liveInfo, answer->liveInfo)) {
    answer->liveInfo.state = current.liveInfo.state;
    answer->liveInfo.liveAccountIds = current.liveInfo.liveAccountIds;
    kept = true;
  }
  if (since(kWhiteboard)) {
    kept |= Keep(true, current.whiteboardSharing, &answer->whiteboardSharing);
    kept |= Keep(true, current.whiteboardSharerUid, &answer->whiteboardSharerUid);
    kept |= Keep(true, current.whiteboardOperatorUid, &answer->whiteboardOperatorUid);
    kept |= Keep(true, current.whiteboardOwnerImAccid, &answer->whiteboardOwnerImAccid);
  }
  return kept;
}

bool PushedChanges::keepPushed(uint64_t askedAt, const MemberFields& current,
                               MemberFields* answer) const {
  if (count() <= askedAt) return false;
  auto found = members_.find(current.accountId);
  if (found == members_.end()) return false;
  const MemberStamps& stamps = found->second;
  auto since = [&](MemberField field) { return stamps[field] > askedAt; };
  bool kept = false;
  kept |= Keep(since(kAudio), current.audio, &answer->audio);
  kept |= Keep(since(kVideo), current.video, &answer->video);
  if (since(kHandsUp) && (current.handsUp.status != answer->handsUp.status ||
                          current.handsUp.time != answer->handsUp.time)) {
    answer->handsUp = current.handsUp;
    kept = true;
  }
  kept |= Keep(since(kScreenSharing), current.screenSharing, &answer->screenSharing);
  kept |= Keep(since(kNickName), current.nickName, &answer->nickName);
  kept |= Keep(since(kWhiteboardInteract), current.whiteBoardInteract, &answer->whiteBoardInteract);
  return kept;
}

void PushedChanges::forgetMarks() {
  room_.fill(0);
  members_.clear();
  leftUids_.clear();
  leftAccounts_.clear();
}

}  // namespace ovroom
