// The meeting service's members and media-channel events: a member becomes visible once both the
// meeting server and the media channel know it; active speaker, statistics, network quality and
// externally rendered frames. Channel events run on thread 3.
#include <algorithm>
#include <climits>
#include <ctime>
#include <list>
#include <map>

#include "http/reply_codes.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/rtc_manager.h"
#include "services/ov_convena.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/invite_list_response.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv_service.h"
#include "services/settings_service.h"

namespace ovroom {

namespace {

constexpr int kHiddenRole = 4;  // admitted, never announced, never the active speaker
constexpr int kSpeakerVolumeFloor = 10;

}  // namespace

// --- queries (any thread) ---

void RovorivService::setListener(IOVInRoomServiceListener* listener) {
  inRoomListener_.set(listener);
}

void RovorivService::removeListener(IOVInRoomServiceListener*) { inRoomListener_.clear(); }

void RovorivService::setStatsListener(IOVInRoomStatsListener* listener) {
  statsListener_.set(listener);
}

void RovorivService::removeStatsListener(IOVInRoomStatsListener*) { statsListener_.clear(); }

bool RovorivService::isRoomLocked() {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->isRoomLocked();
}

std::shared_ptr<IOVInRoomUserInfo> RovorivService::getMember(const std::string& accountId) {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  return members_->findByAccountId(accountId);
}

std::shared_ptr<IOVInRoomUserInfo> RovorivService::getMyMember() {
  std::shared_ptr<AccountInfo> account = ownAccount();
  return account ? getMember(account->accountId) : nullptr;
}

std::string RovorivService::getMyAccountId() {
  std::shared_ptr<AccountInfo> account = ownAccount();
  return account ? account->accountId : std::string();
}

bool RovorivService::isMySelf(const std::string& accountId) {
  return getMyAccountId() == accountId;
}

int RovorivService::getAllMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) {
  return getMembers(members, {1, 2, 3, 4});
}

int RovorivService::getMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                               const std::vector<int>& roles) {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  members.clear();
  for (const auto& member : *members_) {
    if (std::find(roles.begin(), roles.end(), member->getRoleType()) != roles.end())
      members.push_back(member);
  }
  return 0;
}

int RovorivService::getMemberCount() {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  return static_cast<int>(members_->size());
}

bool RovorivService::isHost(const std::string& accountId) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->getHostAccountId() == accountId;
}

bool RovorivService::amIHost() {
  std::shared_ptr<AccountInfo> account = ownAccount();
  return account && isHost(account->accountId);
}

std::string RovorivService::getRoomId() {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record ? record->getRoomId() : std::string();
}

bool RovorivService::allowSelfAudioOn() {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->read().allowSelfAudioOn;
}

bool RovorivService::allowSelfVideoOn() {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  return record && record->read().allowSelfVideoOn;
}

int RovorivService::hostCommand(bool flag) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return 0;
  auto request = std::make_shared<HostCommandRequest>(
      record->getRoomId(), std::vector<std::string>(), flag ? 13 : 18, std::vector<uint64_t>());
  CommandChannel::GetInstance()->sendCommand<HostCommandRequest, CommandResponseBase>(
      request,
      obase::WeakCallback(GetWeakFlag(), [this](const std::shared_ptr<HostCommandRequest>&,
                                                const std::shared_ptr<CommandResponseBase>& reply) {
        onCommandAck(reply);
      }));
  return 0;
}

int RovorivService::invite(const InviteInfo& invite, const InviteCompletion& completion) {
  auto request = std::make_shared<InviteRequest>(getRoomId(), invite.inviteeId, invite.inviteType,
                                                 invite.inviteeClientType, invite.sipHost);
  CommandChannel::GetInstance()->sendCommand<InviteRequest, CommandResponseBase>(
      request,
      obase::WeakCallback(
          GetWeakFlag(), [this, completion](const std::shared_ptr<InviteRequest>&,
                                            const std::shared_ptr<CommandResponseBase>& reply) {
            if (!completion) return;
            const int code = reply->code;
            const std::string message = reply->msg;
            postToThread([completion, code, message] { completion(code, message); });
          }));
  return 0;
}

std::vector<InviteInfo> RovorivService::getInviteList() {
  std::lock_guard<std::recursive_mutex> hold(inviteLock_);
  return invites_;
}

void RovorivService::refreshInviteList(const std::string& rovorivId) {
  postToThread([this, rovorivId] {
    std::shared_ptr<OVConvena> kit = OVConvena::Current();
    OVSettingService* settings = kit ? kit->settingService() : nullptr;
    if (!settings || !settings->isSipEnabled()) return;
    std::lock_guard<std::recursive_mutex> hold(inviteLock_);
    invites_.clear();
    CommandChannel::GetInstance()->sendCommand<InviteListRequest, InviteListResponse>(
        std::make_shared<InviteListRequest>(rovorivId),
        obase::WeakCallback(GetWeakFlag(),
                            [this](const std::shared_ptr<InviteListRequest>&,
                                   const std::shared_ptr<InviteListResponse>& reply) {
                              if (reply->code != kReplyOk) return;
                              std::lock_guard<std::recursive_mutex> hold_invites(inviteLock_);
                              reply->parse(invites_);
                            }));
  });
}

// --- member lists ---

std::shared_ptr<MemberInfo> RovorivService::findMemberByUid(uint64_t uid) const {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  return AsMemberInfo(members_->findByUid(uid));
}

std::shared_ptr<MemberInfo> RovorivService::findCachedMemberByUid(uint64_t uid) const {
  std::lock_guard<std::recursive_mutex> hold(memberCacheLock_);
  auto cached = memberCache_.find(uid);
  return cached == memberCache_.end() ? nullptr : AsMemberInfo(cached->second.front());
}

void RovorivService::setLocalDeviceStatus(const MemberFields& own) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Set local device status, audio: " << own.audio
                           << ", video: " << own.video << ", audioHandsup: " << own.handsUp.status
                           << ALOGEnd();
  RtcManager* manager = RtcManager::GetInstance();
  manager->setupVideoCanvas(RtcCanvasInfo());
  manager->enableLocalVideo(own.video == 1);
  tellInRoom([&](IOVInRoomServiceListener* listener) {
    listener->onMemberVideoStateChanged(own.accountId, own.video);
  });
  manager->setLocalAudioStatus(true);
  manager->muteLocalAudio(own.audio != 1);
  tellInRoom([&](IOVInRoomServiceListener* listener) {
    listener->onMemberAudioStateChanged(own.accountId, own.audio);
  });
}

void RovorivService::admitMemberByUid(uint64_t uid) {
  std::lock_guard<std::recursive_mutex> hold_cache(memberCacheLock_);
  auto cached = memberCache_.find(uid);
  if (cached == memberCache_.end()) {
    requestMemberByUid(uid);
    return;
  }
  std::shared_ptr<IOVInRoomUserInfo> member = cached->second.front();
  const MemberFields fields = AsMemberInfo(member)->read();
  std::shared_ptr<AccountInfo> account = ownAccount();
  if (account && account->accountId == fields.accountId && uid == ownUid_)
    setLocalDeviceStatus(fields);
  onMemberAppended(member);
  KIT_LOG(ALOG_LEVEL_INFO) << "Found member in cache list: " << fields.accountId << ALOGEnd();
  // Looked up again: a listener told above may have changed the cache.
  cached = memberCache_.find(uid);
  if (cached == memberCache_.end()) return;
  auto& queue = cached->second;
  auto same = std::find(queue.begin(), queue.end(), member);
  if (same == queue.end()) return;
  queue.erase(same);
  if (queue.empty()) memberCache_.erase(cached);
}

void RovorivService::replaceRecordMembers() {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  // Shared rather than copied: a copy per admission would make a large meeting's admissions
  // quadratic. The host's copy is taken when it asks.
  if (record_) record_->shareMembers(members_);
}

void RovorivService::keepRecordMembers(const std::shared_ptr<RovorivInfo>& record) {
  if (record) record->keepMembersAsTheyAre();
}

void RovorivService::onMemberAppended(const std::shared_ptr<IOVInRoomUserInfo>& member) {
  std::shared_ptr<MemberInfo> info = AsMemberInfo(member);
  if (!info) return;
  const MemberFields fields = info->read();
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  if (channelUids_.count(fields.avRoomUid) == 0) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Did not found member in OvRTC uid cache list: " << fields.avRoomUid
                             << ALOGEnd();
    return;
  }
  members_->push_back(member);
  replaceRecordMembers();
  if (fields.roleType != kHiddenRole) {
    tellInRoom(
        [&](IOVInRoomServiceListener* listener) { listener->onMemberJoined(fields.accountId); });
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "Append member to members list: " << fields.accountId
                           << ", members list size: " << members_->size() << ALOGEnd();
}

void RovorivService::requestMemberByUid(uint64_t uid) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  // The request carries a 32-bit uid; a wider one would ask for somebody else.
  if (uid > static_cast<uint64_t>(INT32_MAX)) {
    KIT_LOG(ALOG_LEVEL_WARN) << "Uid out of the request's range, not fetched: " << uid << ALOGEnd();
    return;
  }
  auto request = std::make_shared<GetInfoRequest>(record->getRoomId(), static_cast<int32_t>(uid));
  CommandChannel::GetInstance()->sendCommand<GetInfoRequest, GetInfoResponse>(
      request,
      obase::WeakCallback(GetWeakFlag(), [this](const std::shared_ptr<GetInfoRequest>&,
                                                const std::shared_ptr<GetInfoResponse>& reply) {
        onSingleMemberReply(reply);
      }));
}

void RovorivService::onSingleMemberReply(const std::shared_ptr<GetInfoResponse>& reply) {
  if (reply->code == kTokenExpiredCode) {
    postToThread([this] { leaveByTokenExpired(); });
    return;
  }
  if (reply->code != kReplyOk) return;
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
  reply->parseMembers(members);
  if (record->getHostAccountId().empty()) {
    reply->parseRovoriv(record);
    const std::string host = record->getHostAccountId();
    if (!host.empty())
      tellInRoom([&](IOVInRoomServiceListener* listener) { listener->onHostChanged({host}); });
  }
  const std::string host = record->getHostAccountId();
  for (const auto& member : members) {
    std::shared_ptr<MemberInfo> info = AsMemberInfo(member);
    if (!info) continue;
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
    onMemberAppended(member);
  }
}

void RovorivService::clearActiveSpeaker() {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  activeSpeaker_.reset();
  if (record_)
    record_->update([](RovorivFields& fields) { fields.activeSpeakerAccountId.clear(); });
  tellInRoom([](IOVInRoomServiceListener* listener) { listener->onActiveSpeakerChanged("", ""); });
}

void RovorivService::onMemberRemoved(uint64_t uid) {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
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
    const int index = static_cast<int>(members_->positionOf(member));
    tellInRoom([&](IOVInRoomServiceListener* listener) {
      listener->onMemberLeft(fields.accountId, index);
    });
    // Listeners may have changed the list meanwhile (a query never does): look again.
    const size_t position = members_->positionOf(member);
    if (position < members_->size()) members_->eraseAt(position);
    if (fields.roleType != kHiddenRole) {
      tellInRoom(
          [&](IOVInRoomServiceListener* listener) { listener->onMemberRemoved(fields.accountId); });
    }
    tellInRoom([&](IOVInRoomServiceListener* listener) {
      listener->onHandsUpChanged(fields.accountId, HandsUpInfo{2, -1});
    });
    KIT_LOG(ALOG_LEVEL_INFO) << "Removed member from members list: " << fields.accountId
                             << ", members list size: " << members_->size() << ALOGEnd();
  }
  replaceRecordMembers();
}

// --- media channel events (thread 3) ---

void RovorivService::onRejoinChannel(uint64_t cid, uint64_t uid, int result, uint64_t elapsed) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC rejoin channel, cid: " << cid << ", uid: " << uid
                           << ", result: " << result << ", elapsed: " << elapsed << ALOGEnd();
}

void RovorivService::onRtcError(int code, const char* message) {
  KIT_LOG(ALOG_LEVEL_ERROR) << "onRtcError, OvRTC error, code: " << code
                            << ", message: " << (message ? message : "") << ALOGEnd();
}

void RovorivService::onUserJoined(uint64_t uid, const char* userName) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user joined, uid: " << uid
                           << ", user name: " << (userName ? userName : "") << ALOGEnd();
  {
    std::lock_guard<std::recursive_mutex> hold(memberLock_);
    ++channelUids_[uid];
  }
  admitMemberByUid(uid);
}

void RovorivService::onUserLeft(uint64_t uid, int reason) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user left, uid: " << uid << ", reason: " << reason
                           << ALOGEnd();
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  auto found = channelUids_.find(uid);
  if (found != channelUids_.end() && --found->second == 0) channelUids_.erase(found);
  onMemberRemoved(uid);
  if (subscribeHelper_) subscribeHelper_->removeUser(uid);
}

void RovorivService::onUserAudioMute(uint64_t uid, bool mute) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user audio mute, uid: " << uid << ", is mute: " << mute
                           << ALOGEnd();
}

void RovorivService::onUserVideoStart(uint64_t uid, int) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user video started, uid: " << uid << ALOGEnd();
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  if (subscribeHelper_) subscribeHelper_->onUserVideoStateChanged(uid, true);
}

void RovorivService::onUserVideoStop(uint64_t uid) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user video stop, uid: " << uid << ALOGEnd();
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  if (subscribeHelper_) subscribeHelper_->onUserVideoStateChanged(uid, false);
}

void RovorivService::onUserSubStreamVideoStart(uint64_t uid, int) {
  RtcManager::GetInstance()->subscribeRemoteVideoSubStream(uid, true);
}

void RovorivService::onUserSubStreamVideoStop(uint64_t uid) {
  RtcManager::GetInstance()->subscribeRemoteVideoSubStream(uid, false);
}

void RovorivService::onScreenCaptureStatus(int status) {
  screenShareController_->storeCaptureState(status);
}

void RovorivService::onLocalVideoStats(const ovrtc::LocalVideoLayerStats* layers,
                                       unsigned int count) {
  const std::string own = getMyAccountId();
  std::list<OVVideoLayerStats> records;
  for (unsigned int i = 0; layers && i < count; ++i) {
    const ovrtc::LocalVideoLayerStats& layer = layers[i];
    records.push_back(
        {own,
         {layer.layerType, layer.width, layer.height, layer.sentBitrate, layer.sentFrameRate}});
  }
  tellStats([&](IOVInRoomStatsListener* listener) { listener->onLocalVideoStats(records); });
}

void RovorivService::onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) {
  std::list<OVVideoLayerStats> records;
  for (unsigned int i = 0; stats && i < count; ++i) {
    std::shared_ptr<MemberInfo> member = findMemberByUid(stats[i].uid);
    if (!member) continue;
    const std::string account_id = member->getAccountId();
    for (uint32_t k = 0; stats[i].layers && k < stats[i].layerCount; ++k) {
      const ovrtc::RemoteVideoLayerStats& layer = stats[i].layers[k];
      records.push_back({account_id,
                         {layer.layerType, layer.width, layer.height, layer.receivedFrameRate,
                          layer.receivedBitrate}});
    }
  }
  tellStats([&](IOVInRoomStatsListener* listener) { listener->onRemoteVideoStats(records); });
}

void RovorivService::onRemoteAudioVolumeIndication(const ovrtc::RemoteAudioStats* stats,
                                                   unsigned int count) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t since_last = now - lastSpeakerTime_.load();
  std::shared_ptr<OVConvena> kit = OVConvena::Current();
  OVSettingService* settings = kit ? kit->settingService() : nullptr;
  if (!settings) return;
  std::list<OVRemoteAudioStats> report;
  std::map<int, uint64_t> loudest;  // volume -> uid; a later entry of one volume wins
  for (unsigned int i = 0; stats && i < count; ++i) {
    const ovrtc::RemoteAudioStats& entry = stats[i];
    std::shared_ptr<MemberInfo> member = findMemberByUid(entry.uid);
    // One uid nobody knows voids the whole report.
    if (!member) return;
    report.push_back({member->getAccountId(), entry.quality, entry.packetLossRate, entry.volume});
    if (entry.volume > kSpeakerVolumeFloor) loudest[entry.volume] = entry.uid;
  }
  tellStats([&](IOVInRoomStatsListener* listener) { listener->onRemoteAudioVolumeStats(report); });
  if (loudest.empty() || since_last < settings->getFocusSwitchInterval()) return;
  lastSpeakerTime_ = now;
  std::vector<std::pair<int, uint64_t>> ordered(loudest.rbegin(), loudest.rend());
  chooseActiveSpeaker(ordered);
}

void RovorivService::chooseActiveSpeaker(const std::vector<std::pair<int, uint64_t>>& loudest) {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  for (const auto& volume_uid : loudest) {
    std::shared_ptr<MemberInfo> found;
    for (const auto& member : members_->allWithUid(volume_uid.second)) {
      found = AsMemberInfo(member);
      if (found && found->getRoleType() != kHiddenRole) break;
      found.reset();
    }
    if (!found) continue;
    activeSpeaker_ = found;
    const MemberFields fields = found->read();
    if (record_) {
      record_->update([&](RovorivFields& room) { room.activeSpeakerAccountId = fields.accountId; });
    }
    KIT_LOG(ALOG_LEVEL_DEBUG) << "Current active speaker: " << fields.nickName << ALOGEnd();
    tellInRoom([&](IOVInRoomServiceListener* listener) {
      listener->onActiveSpeakerChanged(fields.accountId, fields.nickName);
    });
    return;
  }
}

void RovorivService::OnNetworkQuality(const ovrtc::NetworkQualityInfo* infos, unsigned int count) {
  std::lock_guard<std::recursive_mutex> hold(memberLock_);
  for (unsigned int i = 0; infos && i < count; ++i) {
    std::shared_ptr<MemberInfo> member = findMemberByUid(infos[i].uid);
    if (!member) continue;
    bool changed = false;
    MemberFields fields;
    member->update([&](MemberFields& current) {
      if (infos[i].txQuality != 0 && infos[i].txQuality != current.upNetworkQuality) {
        current.upNetworkQuality = infos[i].txQuality;
        changed = true;
      }
      if (infos[i].rxQuality != 0 && infos[i].rxQuality != current.downNetworkQuality) {
        current.downNetworkQuality = infos[i].rxQuality;
        changed = true;
      }
      fields = current;
    });
    if (!changed) continue;
    tellStats([&](IOVInRoomStatsListener* listener) {
      listener->onNetworkQuality(fields.accountId, fields.upNetworkQuality,
                                 fields.downNetworkQuality);
      KIT_LOG(ALOG_LEVEL_DEBUG) << "OnNetworkQuality, accountId: " << fields.accountId
                                << ", up: " << fields.upNetworkQuality
                                << ", down: " << fields.downNetworkQuality << ALOGEnd();
    });
  }
}

void RovorivService::onRenderVideoFrame(uint64_t uid, const ovrtc::VideoFrame* frame,
                                        const CanvasEntry* entry, bool subStream) {
  if (!frame || !inRoomListener_.isSet()) return;
  OVVideoFrameRecord record;
  record.width = static_cast<uint32_t>(frame->width);
  record.height = static_cast<uint32_t>(frame->height);
  record.count = static_cast<uint32_t>(frame->count);
  record.offsetY = static_cast<uint32_t>(frame->offsetY);
  record.rotation = static_cast<uint32_t>(frame->rotation);
  record.offsetU = static_cast<uint32_t>(frame->offsetU);
  record.offsetV = static_cast<uint32_t>(frame->offsetV);
  record.type = static_cast<uint32_t>(frame->type);
  record.data = frame->data;
  if (entry) record.view = subStream ? entry->subStreamView.load() : entry->view.load();
  const std::string account_id = uid == 0 ? getMyAccountId() : (entry ? entry->accountId : "");
  tellInRoom([&](IOVInRoomServiceListener* listener) {
    listener->onVideoFrame(account_id, record, subStream);
  });
}

}  // namespace ovroom
