// The meeting service's members: the in-room queries, a member made visible once both the meeting
// server and the media channel know it, its removal, and the member re-sync, which reports every
// difference between a fresh copy of the meeting and the current records, save the fields that
// pushes changed after the copy was asked for.
#include <algorithm>
#include <climits>
#include <ctime>
#include <list>
#include <map>
#include <set>
#include <utility>

#include "http/reply_codes.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/rtc_manager.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/invite_list_response.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv_service.h"
#include "services/rovoriv_service_internal.h"
#include "services/settings_service.h"

namespace ovroom {

using rovoriv_service_internal::kHiddenRole;
using rovoriv_service_internal::kLocked;
using rovoriv_service_internal::kOpen;

// --- queries (any thread) ---

void RovorivService::setListener(IOVInRoomServiceListener* listener) {
  const KitEntry entry;
  inRoomListener_.set(listener);
}

// The argument is ignored: whichever listener is set is cleared. removeStatsListener() does the
// same.
void RovorivService::removeListener(IOVInRoomServiceListener*) {
  const KitEntry entry;
  inRoomListener_.clear();
}

void RovorivService::setStatsListener(IOVInRoomStatsListener* listener) {
  const KitEntry entry;
  statsListener_.set(listener);
}

void RovorivService::removeStatsListener(IOVInRoomStatsListener*) {
  const KitEntry entry;
  statsListener_.clear();
}

bool RovorivService::isRoomLocked() {
  const KitEntry entry;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->isRoomLocked();
}

// Searches only the visible list. A member that waits in memberCache_ is not found here until
// onMemberAppended() lists it.
std::shared_ptr<IOVInRoomUserInfo> RovorivService::getMember(const std::string& accountId) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  return members_->findByAccountId(accountId);
}

std::shared_ptr<IOVInRoomUserInfo> RovorivService::getMyMember() {
  const KitEntry entry;
  std::shared_ptr<AccountInfo> account = ownAccount();
  return account ? getMember(account->accountId) : nullptr;
}

std::string RovorivService::getMyAccountId() {
  const KitEntry entry;
  std::shared_ptr<AccountInfo> account = ownAccount();
  return account ? account->accountId : std::string();
}

bool RovorivService::isMySelf(const std::string& accountId) {
  const KitEntry entry;
  return getMyAccountId() == accountId;
}

// Role 4 is kHiddenRole, so the result includes hidden members. A member whose role is still 0
// would match none of the four; the two reply handlers below turn 0 into 1 or 2 before they pass
// members on.
int RovorivService::getAllMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) {
  const KitEntry entry;
  return getMembers(members, {1, 2, 3, 4});
}

// Clears the caller's vector first, then fills it in list order with the shared member objects,
// not with copies. The result is 0 in each case, so an empty vector is the only sign that no role
// matched.
int RovorivService::getMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                               const std::vector<int>& roles) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  members.clear();
  for (const auto& member : *members_) {
    if (std::find(roles.begin(), roles.end(), member->getRoleType()) != roles.end())
      members.push_back(member);
  }
  return 0;
}

int RovorivService::getMemberCount() {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  return static_cast<int>(members_->size());
}

bool RovorivService::isHost(const std::string& accountId) {
  const KitEntry entry;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->getHostAccountId() == accountId;
}

// Checks the account first, so that a missing account is not compared as an empty id, which would
// equal the empty host id of a meeting without a host.
bool RovorivService::amIHost() {
  const KitEntry entry;
  std::shared_ptr<AccountInfo> account = ownAccount();
  return account && isHost(account->accountId);
}

std::string RovorivService::getRoomId() {
  const KitEntry entry;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record ? record->getRoomId() : std::string();
}

bool RovorivService::allowSelfAudioOn() {
  const KitEntry entry;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->read().allowSelfAudioOn;
}

bool RovorivService::allowSelfVideoOn() {
  const KitEntry entry;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->read().allowSelfVideoOn;
}

// Sends command 13 for true and 18 for false. The return value is 0 both when the request was sent
// and when there was no record to send it for; the server's answer arrives only in onCommandAck().
int RovorivService::hostCommand(bool flag) {
  const KitEntry entry;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return 0;
  auto request = std::make_shared<HostCommandRequest>(
      record->getRoomId(), std::vector<std::string>(), flag ? 13 : 18, std::vector<uint64_t>());
  CommandChannel::GetInstance()->sendCommand<HostCommandRequest, CommandResponseBase>(
      request,
      borrowed([this](const std::shared_ptr<HostCommandRequest>&,
                      const std::shared_ptr<CommandResponseBase>& reply) { onCommandAck(reply); }));
  return 0;
}

int RovorivService::invite(const InviteInfo& invite, const InviteCompletion& hostCompletion) {
  const KitEntry entry;
  const InviteCompletion completion = GatedCompletion(hostCompletion);
  auto request = std::make_shared<InviteRequest>(getRoomId(), invite.inviteeId, invite.inviteType,
                                                 invite.inviteeClientType, invite.sipHost);
  CommandChannel::GetInstance()->sendCommand<InviteRequest, CommandResponseBase>(
      request, borrowed([this, completion](const std::shared_ptr<InviteRequest>&,
                                           const std::shared_ptr<CommandResponseBase>& reply) {
        if (!completion) return;
        const int code = reply->code;
        const std::string message = reply->msg;
        // The completion runs in a posted task and not in the reply callback; code and message are
        // copies, so the task needs nothing from the reply.
        postToThread([completion, code, message] { completion(code, message); });
      }));
  return 0;
}

std::vector<InviteInfo> RovorivService::getInviteList() {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(inviteLock_);
  return invites_;
}

void RovorivService::refreshInviteList(const std::string& rovorivId) {
  postToThread([this, rovorivId] {
    OVSettingService* settings = KitSettingService();
    if (!settings || !settings->isSipEnabled()) return;
    std::lock_guard<KitRecursiveMutex> hold(inviteLock_);
    // Emptied before the request goes out, so getInviteList() gives an empty list until the answer
    // is parsed, and the list stays empty when the answer is not kReplyOk. The old invites are not
    // kept as a fallback.
    invites_.clear();
    CommandChannel::GetInstance()->sendCommand<InviteListRequest, InviteListResponse>(
        std::make_shared<InviteListRequest>(rovorivId),
        borrowed([this](const std::shared_ptr<InviteListRequest>&,
                        const std::shared_ptr<InviteListResponse>& reply) {
          if (reply->code != kReplyOk) return;
          std::lock_guard<KitRecursiveMutex> hold_invites(inviteLock_);
          reply->parse(invites_);
        }));
  });
}

// --- member lists ---

std::shared_ptr<MemberInfo> RovorivService::findMemberByUid(uint64_t uid) const {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  return AsMemberInfo(members_->findByUid(uid));
}

std::shared_ptr<MemberInfo> RovorivService::findCachedMemberByUid(uint64_t uid) const {
  std::lock_guard<KitRecursiveMutex> hold(memberCacheLock_);
  return AsMemberInfo(memberCache_.firstWithUid(uid));
}

// Brings the local devices in line with the own member record and tells the listener both states,
// changed or not. Audio is switched on in each case and then muted unless own.audio is 1: with
// audio 0 the calls are setLocalAudioStatus(true) and muteLocalAudio(true).
void RovorivService::setLocalDeviceStatus(const MemberFields& own) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Set local device status, audio: " << own.audio
                           << ", video: " << own.video << ", audioHandsup: " << own.handsUp.status
                           << ALOGEnd();
  RtcManager* manager = RtcManager::GetInstance();
  manager->setupVideoCanvas(RtcCanvasInfo());
  manager->enableLocalVideo(own.video == 1);
  tellInRoom([=](IOVInRoomServiceListener* listener) {
    listener->onMemberVideoStateChanged(own.accountId, own.video);
  });
  manager->setLocalAudioStatus(true);
  manager->muteLocalAudio(own.audio != 1);
  tellInRoom([=](IOVInRoomServiceListener* listener) {
    listener->onMemberAudioStateChanged(own.accountId, own.audio);
  });
}

// Moves a cached member into the visible list, or asks the server for it when the cache has none;
// that answer comes back through onSingleMemberReply(). onMemberAppended() lists a member only if
// channelUids_ holds its uid, so the uid has to be there before this is called. Wherever this code
// holds both locks, the cache lock is taken before memberLock_; the opposite order could deadlock.
void RovorivService::admitMemberByUid(uint64_t uid) {
  std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
  std::shared_ptr<MemberInfo> member = AsMemberInfo(memberCache_.firstWithUid(uid));
  if (!member) {
    requestMemberByUid(uid);
    return;
  }
  const MemberFields fields = member->read();
  std::shared_ptr<AccountInfo> account = ownAccount();
  if (account && account->accountId == fields.accountId && uid == ownUid_)
    setLocalDeviceStatus(fields);
  // Pushes reach cached records as they come (see pushToMembers): the record is as new as the
  // pushes handled so far.
  onMemberAppended(member, pushedChanges_.count());
  KIT_LOG(ALOG_LEVEL_INFO) << "Found member in cache list: " << fields.accountId << ALOGEnd();
  memberCache_.erase(member);
}

void RovorivService::replaceRecordMembers() {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  // Shared rather than copied: a copy per admission would make a large meeting's admissions
  // quadratic. The host's copy is taken when it asks.
  if (record_) record_->shareMembers(members_);
}

void RovorivService::keepRecordMembers(const std::shared_ptr<RovorivInfo>& record) {
  if (record) record->keepMembersAsTheyAre();
}

// Lists a member or refreshes its entry. The record first takes the pushes handled since askedAt,
// then must have its uid in channelUids_, then displaces whatever conflicts with it: older cached
// records, another account under the same uid, and the entry its own account already has. Only an
// account not listed before is appended and announced.
void RovorivService::onMemberAppended(const std::shared_ptr<IOVInRoomUserInfo>& member,
                                      uint64_t askedAt) {
  std::shared_ptr<MemberInfo> info = AsMemberInfo(member);
  if (!info) return;
  MemberFields fields = info->read();
  if (pushedChanges_.replay(askedAt, &fields)) {
    info->update([&](MemberFields& changed) { changed = fields; });
    KIT_LOG(ALOG_LEVEL_INFO) << "Member " << fields.accountId
                             << " takes the changes pushed since it was asked for." << ALOGEnd();
  }
  std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  if (channelUids_.count(fields.avRoomUid) == 0) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Did not found member in OvRTC uid cache list: " << fields.avRoomUid
                             << ALOGEnd();
    // A member the cache holds waits there with this record, the newest of its account. Any
    // other stays out: its media's join fetches it, and nothing would drop the record if it
    // left the meeting before.
    if (!memberCache_.allWithAccountId(fields.accountId).empty()) memberCache_.put(member);
    return;
  }
  // Cached records of the account or the uid are older than this one.
  memberCache_.eraseAccountAndUid(fields.accountId, fields.avRoomUid);
  // An entry of another account with the uid is older than this record: that account no
  // longer has the uid.
  std::shared_ptr<IOVInRoomUserInfo> holder = members_->findByUid(fields.avRoomUid);
  // Example: uid 7 is listed for account A and the record says it is B's. A is removed first, with
  // its listener calls, because two entries with uid 7 would make a lookup by uid ambiguous. When
  // B itself holds uid 7, nothing is removed and the entry is updated below.
  if (holder && holder->getAccountId() != fields.accountId) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Uid " << fields.avRoomUid << " went from "
                             << holder->getAccountId() << " to " << fields.accountId << ALOGEnd();
    onMemberRemoved(fields.avRoomUid);
  }
  std::shared_ptr<MemberInfo> same = AsMemberInfo(members_->findByAccountId(fields.accountId));
  // An account listed with uid 5 that now has uid 7 is found here by account: its entry is
  // replaced in place, and the listener gets no second onMemberJoined().
  if (same) {  // listed already, maybe with the uid it had before
    updateMember(same, member);
    replaceRecordMembers();
    return;
  }
  members_->push_back(member);
  replaceRecordMembers();
  if (fields.roleType != kHiddenRole) {
    tellInRoom(
        [=](IOVInRoomServiceListener* listener) { listener->onMemberJoined(fields.accountId); });
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "Append member to members list: " << fields.accountId
                           << ", members list size: " << members_->size() << ALOGEnd();
}

// Asks the server for one member. The number from ask() has to be drawn before the request is
// sent, and each way through onSingleMemberReply() hands it back with answered() in a posted task.
void RovorivService::requestMemberByUid(uint64_t uid) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  // The request carries a 32-bit uid; a wider one would ask for somebody else.
  if (uid > static_cast<uint64_t>(INT32_MAX)) {
    // A uid of 2147483647 still goes out. One of 3000000000 stops here, since the cast to int32_t
    // would make it -1294967296.
    KIT_LOG(ALOG_LEVEL_WARN) << "Uid out of the request's range, not fetched: " << uid << ALOGEnd();
    return;
  }
  // Pushes and leaves handled after this point are newer than the answer may be.
  const uint64_t asked_at = pushedChanges_.ask();
  auto request = std::make_shared<GetInfoRequest>(record->getRoomId(), static_cast<int32_t>(uid));
  CommandChannel::GetInstance()->sendCommand<GetInfoRequest, GetInfoResponse>(
      request, borrowed([this, asked_at](const std::shared_ptr<GetInfoRequest>&,
                                         const std::shared_ptr<GetInfoResponse>& reply) {
        onSingleMemberReply(asked_at, reply);
      }));
}

void RovorivService::onSingleMemberReply(uint64_t askedAt,
                                         const std::shared_ptr<GetInfoResponse>& reply) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (reply->code != kReplyOk || !record) {
    // The question is closed even when it failed; otherwise pushedChanges_ would not learn that
    // this number is done with.
    postToThread([this, askedAt] { pushedChanges_.answered(askedAt); });
    if (reply->code == kTokenExpiredCode) postToThread([this] { leaveByTokenExpired(); });
    return;
  }
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
  reply->parseMembers(members);
  // With no host known, the answer's meeting data is parsed straight into the current record. The
  // listener is told only if that gave a host, and the host is read again below so that the roles
  // use it.
  if (record->getHostAccountId().empty()) {
    reply->parseRovoriv(record);
    const std::string host = record->getHostAccountId();
    if (!host.empty())
      tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onHostChanged({host}); });
  }
  const std::string host = record->getHostAccountId();
  for (const auto& member : members) {
    std::shared_ptr<MemberInfo> info = AsMemberInfo(member);
    if (!info) continue;
    // Fills in only a missing role: with host A, role 0 becomes 2 for A and 1 for anybody else,
    // while a role such as 4 that came with the answer stays.
    info->update([&](MemberFields& fields) {
      if (fields.roleType == 0) fields.roleType = fields.accountId == host ? 2 : 1;
    });
    const MemberFields fields = info->read();
    KIT_LOG(ALOG_LEVEL_INFO) << "Get member info callback, member info: account: ["
                             << fields.accountId << "], uid: [" << fields.avRoomUid
                             << "], nickname: [" << fields.nickName << "], audio: [" << fields.audio
                             << "], video: [" << fields.video << "], sharing: ["
                             << (fields.screenSharing ? 1 : 0) << "], audioHandsUp: ["
                             << fields.handsUp.status << "], roleType: [" << fields.roleType << "]"
                             << ALOGEnd();
  }
  // Met on thread 3 with the pushes, the leaves and the re-sync answers, in the order they came.
  postToThread([this, members, askedAt] {
    // The order matters: takeAnsweredMembers() still consults pushedChanges_ with askedAt, so the
    // number is reported as answered only afterwards.
    takeAnsweredMembers(members, askedAt);
    pushedChanges_.answered(askedAt);
  });
}

// Filters an answer against what has happened since it was asked for, then passes each remaining
// member to onMemberAppended(). Both locks are held for the whole loop, so that no other thread
// holding them can change the lists between a check and the append it allows.
void RovorivService::takeAnsweredMembers(
    const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members, uint64_t askedAt) {
  std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  for (const auto& entry : members) {
    std::shared_ptr<MemberInfo> fresh = AsMemberInfo(entry);
    if (!fresh) continue;
    const MemberFields fields = fresh->read();
    // Without this check, an answer asked for before a member left could list that member again
    // after the removal.
    if (pushedChanges_.leftSince(askedAt, fields)) {
      KIT_LOG(ALOG_LEVEL_INFO) << "Member left after the answer was asked for, not taken: "
                               << fields.accountId << ", uid: " << fields.avRoomUid << ALOGEnd();
      continue;
    }
    if (holdsNewerRecord(fields, askedAt)) {
      KIT_LOG(ALOG_LEVEL_INFO) << "An answer asked for later told otherwise, not taken: "
                               << fields.accountId << ", uid: " << fields.avRoomUid << ALOGEnd();
      continue;
    }
    // Stamped before the record is stored, since holdsNewerRecord() compares later answers with
    // this number. Without it, an older answer that arrives late could overwrite a newer one.
    fresh->update([&](MemberFields& changed) { changed.askedAt = askedAt; });
    onMemberAppended(entry, askedAt);
  }
}

// Tells whether the list or the cache holds a record, of the same account or of another account
// with the same uid, that was asked for at askedAt or later. Example: against a held record with
// 5, an answer with 4 or 5 is refused and one with 6 is taken. Equal numbers count as newer, so
// when one answer lists an account twice, the second entry cannot replace a stored first one. It
// takes no lock: the caller holds both.
bool RovorivService::holdsNewerRecord(const MemberFields& answer, uint64_t askedAt) const {
  auto newer = [&](const std::shared_ptr<IOVInRoomUserInfo>& held, bool otherAccountsOnly) {
    std::shared_ptr<MemberInfo> info = AsMemberInfo(held);
    if (!info) return false;
    const MemberFields fields = info->read();
    if (otherAccountsOnly && fields.accountId == answer.accountId) return false;
    return fields.askedAt >= askedAt;
  };
  for (const auto& held : members_->allWithAccountId(answer.accountId))
    if (newer(held, false)) return true;
  for (const auto& held : memberCache_.allWithAccountId(answer.accountId))
    if (newer(held, false)) return true;
  for (const auto& held : members_->allWithUid(answer.avRoomUid))
    if (newer(held, true)) return true;
  for (const auto& held : memberCache_.allWithUid(answer.avRoomUid))
    if (newer(held, true)) return true;
  return false;
}

// Reports how fresh differs from the listed record in hand, video and audio, then swaps the
// records; other differences go in without a listener call. It takes no lock itself:
// onMemberAppended() calls it with both held. fresh must be a MemberInfo, as the result of the
// cast is not checked here.
void RovorivService::updateMember(const std::shared_ptr<MemberInfo>& current,
                                  const std::shared_ptr<IOVInRoomUserInfo>& fresh) {
  const MemberFields next = AsMemberInfo(fresh)->read();
  const MemberFields now = current->read();
  if (now.handsUp.status != next.handsUp.status) {
    // Only status 1 is passed on as 1; any other value is told as 2, so a change from 1 to 0
    // reaches the listener as 2.
    const HandsUpInfo hands{next.handsUp.status == 1 ? 1 : 2, -1};
    tellInRoom([=](auto* listener) { listener->onHandsUpChanged(next.accountId, hands); });
  }
  if (now.video != next.video) {
    tellInRoom(
        [=](auto* listener) { listener->onMemberVideoStateChanged(next.accountId, next.video); });
  }
  if (now.audio != next.audio) {
    tellInRoom(
        [=](auto* listener) { listener->onMemberAudioStateChanged(next.accountId, next.audio); });
  }
  // Looked up again: a listener told above may have changed the list.
  const size_t position = members_->positionOf(current);
  if (position < members_->size()) members_->set(position, fresh);
  std::shared_ptr<AccountInfo> account = ownAccount();
  // For the own account the new states are applied to the devices as well, even when they did not
  // change. While the record says the screen is shared, local video is left as it is, whatever
  // next.video says.
  if (account && account->accountId == next.accountId) {
    RtcManager* manager = RtcManager::GetInstance();
    manager->setLocalAudioStatus(true);
    manager->muteLocalAudio(next.audio != 1);
    if (!next.screenSharing) manager->enableLocalVideo(next.video == 1);
  }
}

// Clears the speaker in both places that hold it, the member pointer and the record's account id,
// before the listener is told. onMemberRemoved() calls this with memberLock_ already held, so that
// lock has to be recursive.
void RovorivService::clearActiveSpeaker() {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  activeSpeaker_.reset();
  if (record_)
    record_->update([](RovorivFields& fields) { fields.activeSpeakerAccountId.clear(); });
  tellInRoom([](IOVInRoomServiceListener* listener) { listener->onActiveSpeakerChanged("", ""); });
}

// Removes the listed member with this uid, after giving up its parts as active speaker and host.
// Listener calls come between the steps, so the member's fields are copied at the start. For a uid
// that is not listed, the record is only handed the current list again.
void RovorivService::onMemberRemoved(uint64_t uid) {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  if (std::shared_ptr<IOVInRoomUserInfo> member = members_->findByUid(uid)) {
    const MemberFields fields = AsMemberInfo(member)->read();
    if (activeSpeaker_ == member) clearActiveSpeaker();
    if (record_ && record_->getHostAccountId() == fields.accountId) {
      record_->update([](RovorivFields& room) { room.hostAccountId.clear(); });
      tellInRoom([](IOVInRoomServiceListener* listener) { listener->onHostChanged({}); });
      if (record_->getFocusAccountId() == fields.accountId) {
        record_->update([](RovorivFields& room) { room.focusAccountId.clear(); });
        tellInRoom([](IOVInRoomServiceListener* listener) { listener->onFocusChanged("", false); });
      }
    }
    // The index is the member's place while it is still listed: in a list of A, B, C, the removal
    // of B reports 1. After the erase that place would be C's.
    const int index = static_cast<int>(members_->positionOf(member));
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onMemberLeft(fields.accountId, index);
    });
    // Listeners may have changed the list meanwhile (a query never does): look again.
    const size_t position = members_->positionOf(member);
    if (position < members_->size()) members_->eraseAt(position);
    if (fields.roleType != kHiddenRole) {
      tellInRoom(
          [=](IOVInRoomServiceListener* listener) { listener->onMemberRemoved(fields.accountId); });
    }
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onHandsUpChanged(fields.accountId, HandsUpInfo{2, -1});
    });
    KIT_LOG(ALOG_LEVEL_INFO) << "Removed member from members list: " << fields.accountId
                             << ", members list size: " << members_->size() << ALOGEnd();
  }
  replaceRecordMembers();
}

// --- the member re-sync ---

void RovorivService::syncMembersAfterJoin(bool afterReconnect, std::function<void()> completion) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  // Without a record the function ends here and the completion is not run; it is not run for a
  // failed reply either.
  if (!record) return;
  if (!afterReconnect)
    KIT_LOG(ALOG_LEVEL_INFO) << "Sync members info after joinChannel." << ALOGEnd();
  // Pushes handled after this point are newer than the answer may be.
  const uint64_t asked_at = pushedChanges_.ask();
  auto request = std::make_shared<GetInfoRequest>(record->getRoomId());
  CommandChannel::GetInstance()->sendCommand<GetInfoRequest, GetInfoResponse>(
      request, borrowed([this, afterReconnect, asked_at, completion](
                            const std::shared_ptr<GetInfoRequest>&,
                            const std::shared_ptr<GetInfoResponse>& reply) {
        onMemberSyncReply(afterReconnect, asked_at, completion, reply);
      }));
}

void RovorivService::onMemberSyncReply(bool afterReconnect, uint64_t askedAt,
                                       const std::function<void()>& completion,
                                       const std::shared_ptr<GetInfoResponse>& reply) {
  std::shared_ptr<RovorivInfo> current = currentRecord();
  if (!current || reply->code != kReplyOk) {
    postToThread([this, askedAt] { pushedChanges_.answered(askedAt); });
    if (!current)
      KIT_LOG(ALOG_LEVEL_INFO) << "m_pRovorivInfo has been reset." << ALOGEnd();
    else if (reply->code == kTokenExpiredCode)
      postToThread([this] { leaveByTokenExpired(); });
    return;
  }
  // The answer is parsed into a record of its own and not into the current one, so that
  // syncRoomFields() can still compare old with new and report the differences.
  auto fresh = std::make_shared<RovorivInfo>();
  const std::string room_id = current->getRoomId();
  fresh->update([&](RovorivFields& fields) { fields.roomId = room_id; });
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
  reply->parseMembers(members);
  reply->parseRovoriv(fresh);
  const std::string host = current->getHostAccountId();
  for (const auto& entry : members) {
    if (std::shared_ptr<MemberInfo> member = AsMemberInfo(entry)) {
      member->update([&](MemberFields& fields) {
        if (fields.roleType == 0) fields.roleType = fields.accountId == host ? 2 : 1;
      });
    }
  }
  postToThread([this, fresh, members, askedAt] { syncRovorivInfo(fresh, members, askedAt); });
  // The re-sync was only posted above, so the completion cannot count on the member list being up
  // to date yet.
  if (completion) completion();
  // Only a re-sync after a reconnect goes on to report the connection, in a task posted behind
  // syncRovorivInfo(). The follow-up re-sync in that task passes false and therefore ends here, so
  // it neither reports the connection again nor starts another.
  if (!afterReconnect) return;
  // The status changes on thread 3, and only when no leave or end came meanwhile.
  postToThread([this] {
    if (status_ != kRovorivReconnected) return;
    setStatus(kRovorivConnected);
    tellLifeCycle([](IOVRoomLifeCycleListener* listener) { listener->onRoomConnected(); });
    // A push dropped since this re-sync was asked may be newer than its answer: one asked now is
    // not.
    if (std::exchange(pushDroppedMeanwhile_, false)) syncMembersAfterJoin(false, nullptr);
  });
}

namespace {

// With fresh given, a field is logged as current-fresh: an open room that the answer calls locked
// shows join type 0-1. With null only the current value appears; the arguments test fresh before
// they read it because they are evaluated in both cases.
void LogRoomFields(const char* prefix, const RovorivFields& current, const RovorivFields* fresh) {
  auto pair = [&](auto value, auto fresh_value) {
    std::string text = std::to_string(value);
    return fresh ? text + "-" + std::to_string(fresh_value) : text;
  };
  auto texts = [&](const std::string& value, const std::string& fresh_value) {
    return fresh ? value + "-" + fresh_value : value;
  };
  KIT_LOG(ALOG_LEVEL_INFO)
      << prefix << ", \r\n\tjoin type: "
      << pair(current.joinControlType == kLocked, fresh && fresh->joinControlType == kLocked)
      << ", \r\n\tmute all: " << pair(current.audioAllMute, fresh && fresh->audioAllMute)
      << ", \r\n\thost account: " << texts(current.hostAccountId, fresh ? fresh->hostAccountId : "")
      << ", \r\n\tfocus account: "
      << texts(current.focusAccountId, fresh ? fresh->focusAccountId : "")
      << ", \r\n\tsharing account: "
      << texts(current.screenSharerAccountId, fresh ? fresh->screenSharerAccountId : "")
      << ALOGEnd();
}

}  // namespace

// Applies a full answer and closes its number afterwards, even when applyReSync() returns early.
// UINT64_MAX must not get through as a number: records stamped with it would make
// holdsNewerRecord() refuse later answers about them.
void RovorivService::syncRovorivInfo(const std::shared_ptr<RovorivInfo>& fresh,
                                     const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                                     uint64_t askedAt) {
  // Without a request, the answer is the newest word: it is given a number now.
  if (askedAt == UINT64_MAX) askedAt = pushedChanges_.ask();
  applyReSync(fresh, members, askedAt);
  pushedChanges_.answered(askedAt);
}

void RovorivService::applyReSync(const std::shared_ptr<RovorivInfo>& fresh,
                                 const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                                 uint64_t askedAt) {
  std::shared_ptr<RovorivInfo> current = currentRecord();
  if (!current) {
    KIT_LOG(ALOG_LEVEL_INFO) << "m_pRovorivInfo has been reset." << ALOGEnd();
    return;
  }
  if (!fresh) return;
  // next is a copy that keepPushed() may change. That has to happen before syncRoomFields(), which
  // would otherwise write the answer's older value over a pushed one and report it to the
  // listener.
  RovorivFields next = fresh->read();
  const RovorivFields now = current->read();
  if (pushedChanges_.keepPushed(askedAt, now, &next)) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Sync meeting info: the meeting fields pushed since the request "
                                "keep their pushed values."
                             << ALOGEnd();
  }
  LogRoomFields("Sync meeting info: ", now, &next);
  syncRoomFields(next);
  LogRoomFields("Sync meeting info: ", current->read(), nullptr);
  syncMembers(members, askedAt);
}

// Takes over the fields of next that differ. Up to the screen sharer, the record is changed first
// and the listener told second, so a listener that queries the service sees the new value. now is
// one snapshot from the start; the function relies on its caller having checked that a record
// exists.
void RovorivService::syncRoomFields(const RovorivFields& next) {
  std::shared_ptr<RovorivInfo> current = currentRecord();
  const RovorivFields now = current->read();
  const bool locked = next.joinControlType == kLocked;
  // Compares locked with not locked, not the raw types: a change from 0 to 1 counts as none, while
  // 1 to 2 is stored as kLocked and reported as true.
  if ((now.joinControlType == kLocked) != locked) {
    current->update(
        [&](RovorivFields& fields) { fields.joinControlType = locked ? kLocked : kOpen; });
    tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onRoomLockChanged(locked); });
  }
  if (now.audioAllMute != next.audioAllMute) {
    current->update([&](RovorivFields& fields) { fields.audioAllMute = next.audioAllMute; });
    tellInRoom([=](auto* listener) { listener->onAllAudioMuteChanged(next.audioAllMute); });
  }
  if (now.allowSelfAudioOn != next.allowSelfAudioOn) {
    current->update(
        [&](RovorivFields& fields) { fields.allowSelfAudioOn = next.allowSelfAudioOn; });
    tellInRoom([=](auto* listener) { listener->onAllowSelfAudioOnChanged(next.allowSelfAudioOn); });
  }
  if (now.videoAllMute != next.videoAllMute) {
    current->update([&](RovorivFields& fields) { fields.videoAllMute = next.videoAllMute; });
    tellInRoom([=](auto* listener) { listener->onAllVideoMuteChanged(next.videoAllMute); });
  }
  if (now.allowSelfVideoOn != next.allowSelfVideoOn) {
    current->update(
        [&](RovorivFields& fields) { fields.allowSelfVideoOn = next.allowSelfVideoOn; });
    tellInRoom([=](auto* listener) { listener->onAllowSelfVideoOnChanged(next.allowSelfVideoOn); });
  }
  if (now.hostAccountId != next.hostAccountId) {
    current->update([&](RovorivFields& fields) { fields.hostAccountId = next.hostAccountId; });
    tellInRoom([=](auto* listener) { listener->onHostChanged({next.hostAccountId}); });
  }
  if (now.focusAccountId != next.focusAccountId) {
    current->update([&](RovorivFields& fields) { fields.focusAccountId = next.focusAccountId; });
    tellInRoom([=](auto* listener) {
      listener->onFocusChanged(next.focusAccountId, !next.focusAccountId.empty());
    });
  }
  if (now.screenSharerAccountId != next.screenSharerAccountId) {
    current->update(
        [&](RovorivFields& fields) { fields.screenSharerAccountId = next.screenSharerAccountId; });
    tellInRoom([=](auto* listener) {
      // An empty sharer is told as 1 and a named one as 0; when sharing passes from A to B there
      // is one call, with B and 0.
      listener->onScreenShareChanged(next.screenSharerAccountId,
                                     next.screenSharerAccountId.empty() ? 1 : 0);
    });
  }
  current->update([&](RovorivFields& fields) { fields.sipCid = next.sipCid; });
  // Without a listener the live and whiteboard fields keep their old values, so a later re-sync
  // with a listener set can still find and report the difference.
  if (!inRoomListener_.isSet()) return;
  bool live_changed = false;
  current->update([&](RovorivFields& fields) {
    fields.liveInfo.liveAccountIds = next.liveInfo.liveAccountIds;
    live_changed = fields.liveInfo.state != next.liveInfo.state;
    fields.liveInfo.state = next.liveInfo.state;
    fields.shareMode = next.shareMode;
    fields.whiteboardSharerUid = next.whiteboardSharerUid;
    fields.whiteboardSharedUid = next.whiteboardSharedUid;
    fields.whiteboardOperatorUid = next.whiteboardOperatorUid;
    fields.whiteboardOwnerImAccid = next.whiteboardOwnerImAccid;
  });
  if (live_changed)
    tellInRoom([=](auto* listener) { listener->onLiveStateChanged(next.liveInfo.state); });
  const RovorivFields after = current->read();
  if (after.whiteboardSharing != next.whiteboardSharing) {
    tellInRoom([=](auto* listener) {
      listener->onWhiteboardShareChanged(after.whiteboardSharerAccountId,
                                         next.whiteboardSharing ? 0 : 1);
    });
    current->update(
        [&](RovorivFields& fields) { fields.whiteboardSharing = next.whiteboardSharing; });
  }
}

void RovorivService::syncMembers(const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                                 uint64_t askedAt) {
  for (const auto& entry : members) {
    std::shared_ptr<MemberInfo> fresh = AsMemberInfo(entry);
    if (!fresh) continue;
    const MemberFields next = fresh->read();
    KIT_LOG(ALOG_LEVEL_INFO) << "Sync member info callback, member info: account: ["
                             << next.accountId << "], nickname: [" << next.nickName << "], audio: ["
                             << next.audio << "], video: [" << next.video << "], sharing: ["
                             << (next.screenSharing ? 1 : 0) << "], audioHandsUpstatus: ["
                             << next.handsUp.status << "], roleType: [" << next.roleType << "]"
                             << ALOGEnd();
  }
  // Members of the list that the answer no longer lists stay.
  takeAnsweredMembers(members, askedAt);
  // Comes after the answer was taken, because onMemberAppended() may have put fresh records of
  // listed members into the cache; those are named in the answer and stay.
  dropCachedMembersNotListed(members, askedAt);
  replaceRecordMembers();
}

// An account missing from the answer loses its cached record unless that record was asked for
// later: with an answer numbered 5, a record with 8 stays and one with 3 goes. An answer without
// members therefore clears the cache of the records numbered up to 5.
void RovorivService::dropCachedMembersNotListed(
    const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members, uint64_t askedAt) {
  std::set<std::string> listed;
  for (const auto& entry : members) {
    if (entry) listed.insert(entry->getAccountId());
  }
  std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
  for (const auto& cached : memberCache_.all()) {
    const MemberFields fields = cached->read();
    if (listed.count(fields.accountId) != 0 || fields.askedAt > askedAt) continue;
    KIT_LOG(ALOG_LEVEL_INFO) << "Member no longer in the meeting, dropped from the cache list: "
                             << fields.accountId << ", uid: " << fields.avRoomUid << ALOGEnd();
    memberCache_.erase(cached);
  }
}

}  // namespace ovroom
