// The meeting service's media-channel events, on thread 3: the own join and leave of the channel,
// its loss, remote users joining and leaving, video start and stop, the remote audio report with
// the active-speaker choice, statistics, network quality and externally rendered frames.
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv_service.h"
#include "services/rovoriv_service_internal.h"
#include "services/settings_service.h"

namespace ovroom {

using rovoriv_service_internal::kHiddenRole;

namespace {

// The floor is exclusive: an entry at volume 10 still goes into the audio report but is no
// candidate for active speaker, one at 11 is.
constexpr int kSpeakerVolumeFloor = 10;
constexpr int kReasonLeft = 1;
constexpr int kReasonEndedBySelf = 2;

// The engine's render callbacks reach the meeting service through the kit, so a frame rendered
// after the service is gone finds none.
void RenderFrame(ovrtc::uid_t uid, ovrtc::VideoFrame* frame, void* user_data, bool sub_stream) {
  std::shared_ptr<RovorivService> service = KitMeetingService();
  if (service)
    service->onRenderVideoFrame(uid, frame, static_cast<const CanvasEntry*>(user_data), sub_stream);
}

// Turns the engine's reason into the one onRovorivFinished gets with kRovorivDropped. Three values
// are mapped, 0 to 8, 30206 to 3 and 30207 to 4; another value passes unchanged, so 5 stays 5.
int MapDisconnectReason(int reason) {
  switch (reason) {
    case 0:
      return 8;
    case 30206:
      return 3;
    case 30207:
      return 4;
    default:
      return reason;
  }
}

}  // namespace

// The main and sub stream callbacks differ only in the flag, which later picks the view out of the
// canvas entry. user_data has to be a CanvasEntry or null, because RenderFrame casts it unchecked.
void RovorivService::RenderMainStream(ovrtc::uid_t uid, ovrtc::VideoFrame* frame, void* user_data) {
  RenderFrame(uid, frame, user_data, false);
}

void RovorivService::RenderSubStream(ovrtc::uid_t uid, ovrtc::VideoFrame* frame, void* user_data) {
  RenderFrame(uid, frame, user_data, true);
}

void RovorivService::onJoinChannel(uint64_t cid, uint64_t uid, int result, uint64_t elapsed) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Join channel callback, uid: " << uid << ", cid: " << cid
                           << ", result: " << result << ", elapsed: " << elapsed << ALOGEnd();
  if (status_ == kRovorivIdle) {  // given up while the channel join ran
    // Idle is tested before the result, so a join that was given up ends here whether it succeeded
    // or not, with ownUid_ and the uid counts untouched.
    RtcManager::GetInstance()->leaveChannel();
    return;
  }
  if (result != 0) {
    ownUid_ = 0;
    onCreateOrJoinFailed(kRovorivJoinFailed, result);
    return;
  }
  {
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    subscribeHelper_ = std::make_unique<SubscribeHelper>(*this);
    ++channelUids_[uid];
  }
  // The own uid and member are in place before the status turns connected, since from then on
  // dispatchChannelCommand applies pushes instead of dropping them.
  ownUid_ = uid;
  admitMemberByUid(uid);
  setStatus(kRovorivConnected);
  tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomConnected(); });
  // Pushes dropped before "connected": the server changed its records before it pushed them, so
  // this re-sync's answer holds the changes, and takes them to listed and cached members alike.
  pushDroppedMeanwhile_ = false;
  syncMembersAfterJoin(false, nullptr);
}

void RovorivService::onLeaveChannel(int result) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC leave channel, result: " << result << ALOGEnd();
  if (result != 0) return;
  if (status_ == kRovorivIdle && !currentRecord()) return;  // nothing left to end
  finishLeftMeeting();
}

void RovorivService::finishLeftMeeting() {
  // exchange reads and clears the flag in one step, so it counts for one leave: that one reports
  // 2, and a later plain leave reports 1.
  const bool ended_by_self = endedBySelf_.exchange(false);
  onRovorivFinished(kRovorivLeft, ended_by_self ? kReasonEndedBySelf : kReasonLeft);
}

void RovorivService::onDisconnect(int reason) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC disconnected, reason: " << reason
                           << ", delete meeting by self: " << endedBySelf_.load() << ALOGEnd();
  // A loss after the own side ended the meeting is not reported as a drop. The flag stays set
  // here, so finishLeftMeeting can still read it and report 2.
  if (endedBySelf_) return;
  ownUid_ = 0;
  const int mapped = MapDisconnectReason(reason);
  // The finish goes through postToThread, with mapped captured by value since the local may be
  // gone when the task runs; ownUid_ is already 0 at that point.
  postToThread([this, mapped] { onRovorivFinished(kRovorivDropped, mapped); });
}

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
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    // Counts sessions, not users: if a uid joins again before its old session leaves, the count is
    // 2, and onUserLeft then drops it to 1 and keeps the member.
    ++channelUids_[uid];
  }
  admitMemberByUid(uid);
}

void RovorivService::onUserLeft(uint64_t uid, int reason) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user left, uid: " << uid << ", reason: " << reason
                           << ALOGEnd();
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  auto found = channelUids_.find(uid);
  // The test also decrements: 2 becomes 1 and the member stays, 1 becomes 0 and removal goes on. A
  // uid that was not counted skips the decrement and is removed too.
  if (found != channelUids_.end() && --found->second > 0) {
    // An earlier session of the uid left after its next one joined: the member listed once for
    // the uid is still in the channel.
    KIT_LOG(ALOG_LEVEL_INFO) << "Uid still in the channel: " << uid << ALOGEnd();
    return;
  }
  if (found != channelUids_.end()) channelUids_.erase(found);
  // The account is looked up before onMemberRemoved, while the member can still be found; a uid
  // with no listed member is marked with an empty account.
  std::shared_ptr<IOVInRoomUserInfo> member = members_->findByUid(uid);
  pushedChanges_.markLeft(uid, member ? member->getAccountId() : std::string());
  onMemberRemoved(uid);
  // onJoinChannel makes the helper on a successful join, so it may still be null here.
  if (subscribeHelper_) subscribeHelper_->removeUser(uid);
}

void RovorivService::onUserAudioMute(uint64_t uid, bool mute) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user audio mute, uid: " << uid << ", is mute: " << mute
                           << ALOGEnd();
}

void RovorivService::onUserVideoStart(uint64_t uid, int) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user video started, uid: " << uid << ALOGEnd();
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  if (subscribeHelper_) subscribeHelper_->onUserVideoStateChanged(uid, true);
}

void RovorivService::onUserVideoStop(uint64_t uid) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC user video stop, uid: " << uid << ALOGEnd();
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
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
  // The null test sits in the loop condition, so a null array counts as empty and the listener
  // still gets an empty list.
  for (unsigned int i = 0; layers && i < count; ++i) {
    const ovrtc::LocalVideoLayerStats& layer = layers[i];
    records.push_back(
        {own,
         {layer.layerType, layer.width, layer.height, layer.sentBitrate, layer.sentFrameRate}});
  }
  tellStats([=](IOVInRoomStatsListener* listener) { listener->onLocalVideoStats(records); });
}

void RovorivService::onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) {
  std::list<OVVideoLayerStats> records;
  for (unsigned int i = 0; stats && i < count; ++i) {
    std::shared_ptr<MemberInfo> member = findMemberByUid(stats[i].uid);
    // A uid without a known member loses just its own records here, unlike the audio report, which
    // is given up whole. Known members add one record per layer: two with 2 and 1 layers make
    // three.
    if (!member) continue;
    const std::string account_id = member->getAccountId();
    for (uint32_t k = 0; stats[i].layers && k < stats[i].layerCount; ++k) {
      const ovrtc::RemoteVideoLayerStats& layer = stats[i].layers[k];
      records.push_back({account_id,
                         {layer.layerType, layer.width, layer.height, layer.receivedFrameRate,
                          layer.receivedBitrate}});
    }
  }
  tellStats([=](IOVInRoomStatsListener* listener) { listener->onRemoteVideoStats(records); });
}

void RovorivService::onRemoteAudioVolumeIndication(const ovrtc::RemoteAudioStats* stats,
                                                   unsigned int count) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // time() counts whole seconds, so the switch interval is compared in seconds. With an interval
  // of 3 and the last choice at 100, a report at 102 makes no choice and one at 103 does.
  const int64_t since_last = now - lastSpeakerTime_.load();
  OVSettingService* settings = KitSettingService();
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
  tellStats([=](IOVInRoomStatsListener* listener) { listener->onRemoteAudioVolumeStats(report); });
  // The statistics were told above, so this gate holds back the speaker choice only.
  if (loudest.empty() || since_last < settings->getFocusSwitchInterval()) return;
  lastSpeakerTime_ = now;
  // The map sorts by ascending volume; reading it backwards puts the loudest first, so 12, 75 and
  // 40 become 75, 40, 12.
  std::vector<std::pair<int, uint64_t>> ordered(loudest.rbegin(), loudest.rend());
  chooseActiveSpeaker(ordered);
}

// Walks the candidates from loudest to quietest and takes the first with a listed member whose
// role is not hidden; if there is none, the previous speaker stays.
void RovorivService::chooseActiveSpeaker(const std::vector<std::pair<int, uint64_t>>& loudest) {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  for (const auto& volume_uid : loudest) {
    std::shared_ptr<MemberInfo> found;
    for (const auto& member : members_->allWithUid(volume_uid.second)) {
      found = AsMemberInfo(member);
      if (found && found->getRoleType() != kHiddenRole) break;
      // Without this reset a hidden member checked last would stay in found and be chosen after
      // the loop.
      found.reset();
    }
    if (!found) continue;
    activeSpeaker_ = found;
    const MemberFields fields = found->read();
    if (record_) {
      record_->update([&](RovorivFields& room) { room.activeSpeakerAccountId = fields.accountId; });
    }
    KIT_LOG(ALOG_LEVEL_DEBUG) << "Current active speaker: " << fields.nickName << ALOGEnd();
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onActiveSpeakerChanged(fields.accountId, fields.nickName);
    });
    return;
  }
}

void RovorivService::OnNetworkQuality(const ovrtc::NetworkQualityInfo* infos, unsigned int count) {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  for (unsigned int i = 0; infos && i < count; ++i) {
    std::shared_ptr<MemberInfo> member = findMemberByUid(infos[i].uid);
    if (!member) continue;
    bool changed = false;
    MemberFields fields;
    member->update([&](MemberFields& current) {
      // A quality of 0 leaves the stored value alone. With 2 up and 3 down stored, a report of 0
      // and 4 stores 2 and 4 and tells that pair once.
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
    tellStats([=](IOVInRoomStatsListener* listener) {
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
  // Without an entry the view keeps its default. The views are atomics, so they are read without
  // taking a lock.
  if (entry) record.view = subStream ? entry->subStreamView.load() : entry->view.load();
  // Uid 0 stands for the own picture. For another uid the account comes from the canvas entry,
  // which keeps the member list out of the render path; without an entry it is empty.
  std::string account_id = uid == 0 ? getMyAccountId() : (entry ? entry->accountId : "");
  // Moved in, not copied: one report per frame. A frame is told at once (no kit lock is held on
  // the render thread), so the frame's data outlives the call.
  tellInRoom([account_id = std::move(account_id), record, subStream](auto* listener) {
    listener->onVideoFrame(account_id, record, subStream);
  });
}

}  // namespace ovroom
