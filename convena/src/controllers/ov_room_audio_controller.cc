/*
 * Serves the host's audio calls along three paths. Device calls take mutex_, obtain the engine's
 * device manager and use it while the lock is held; enumeration goes through two cached lists that
 * the engine's release empties. Meeting calls take a MeetingScope or the meeting service and then
 * send a command, read the settings or change subscriptions through the subscribe helper. Engine
 * switches go straight to RtcManager, mostly after asking whether this controller's engine turn
 * has come. Each override opens a KitEntry before anything else, while the private helpers rely on
 * their caller for it.
 */
#include "controllers/ov_room_audio_controller.h"

#include <utility>
#include <vector>

#include "controllers/controller_support.h"
#include "controllers/device_list.h"
#include "controllers/engine_device_manager.h"
#include "controllers/meeting_scope.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv/member_info.h"

namespace ovroom {

namespace {

// Member command actions of the own microphone, host command actions of the others'.
constexpr int kActionMuteMyAudio = 51;
constexpr int kActionUnmuteMyAudio = 56;
constexpr int kActionMuteMemberAudio = 11;
constexpr int kActionUnmuteMemberAudio = 16;
// This action and the next two go out with an empty account id, so their commands name no single
// member.
constexpr int kActionMuteAllAudio = 12;
constexpr int kActionMuteAllAudioOther = 40;
constexpr int kActionUnmuteAllAudio = 17;
// The own audio state in which the host lets the member open the microphone again.
constexpr int kAudioStateMayOpen = 4;
// Compared with the `type` of the controls in the meeting's room settings, see
// getAudioControlState.
constexpr int kControlKindAudio = 0;

using ovrtc::IAudioDeviceManager;

// 0 when the media engine manager's call succeeded, else -1.
int ZeroOrFailure(int code) { return code == 0 ? 0 : -1; }

// A member that is not backed by a MemberInfo yields 0, and callers treat that 0 like any other
// uid.
uint64_t MemberUid(const std::shared_ptr<IOVInRoomUserInfo>& member) {
  std::shared_ptr<MemberInfo> record = AsMemberInfo(member);
  return record ? record->getAvRoomUid() : 0;
}

}  // namespace

// The release handler clears both caches without locking, because EngineDeviceManager runs it with
// mutex_ already held. The next enumeration then finds an empty cache and reads the new engine's
// devices.
OVRoomAudioController::OVRoomAudioController()
    : deviceManager_(
          {1, "queryInterface kOVRtcIIDAudioDeviceManager, ret: ", "m_audioDeviceManager is null."},
          &mutex_, [this] {
            playoutDevices_.clear();
            recordDevices_.clear();
          }) {}

// Members go in reverse order of declaration, so deviceManager_ unregisters its release callback
// while the mutex and the caches that the callback uses still exist.
OVRoomAudioController::~OVRoomAudioController() = default;

// The engine call runs under the lock too, so an engine release (which takes it first) never
// pulls the device manager from under a running call.
template <typename Use>
int OVRoomAudioController::callDeviceManager(Use&& use) {
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  // The code can be 0 here, when the query succeeded but gave no manager; `use` is then not run
  // and the caller sees 0.
  if (!manager) return code;
  return use(manager);
}

std::list<OVDeviceInfo>& OVRoomAudioController::cacheOf(Direction direction) {
  return direction == Direction::kPlayout ? playoutDevices_ : recordDevices_;
}

int OVRoomAudioController::refreshPlayoutDevices() { return refreshDevices(Direction::kPlayout); }

int OVRoomAudioController::refreshRecordDevices() { return refreshDevices(Direction::kRecord); }

// Replaces one direction's cache with what the engine lists now. enumDevices calls it with mutex_
// already held, which works because the mutex is recursive; the device event entry points call it
// without the lock.
int OVRoomAudioController::refreshDevices(Direction direction) {
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  KIT_LOG(ALOG_LEVEL_INFO) << "Begin - enum devices." << ALOGEnd();
  std::list<OVDeviceInfo>& cache = cacheOf(direction);
  // Cleared before the engine is asked, so a failed enumeration leaves an empty cache rather than
  // stale devices, and the next enumDevices tries again.
  cache.clear();
  ovrtc::IDeviceCollection* list = direction == Direction::kPlayout
                                       ? manager->enumeratePlayoutDevices()
                                       : manager->enumerateRecordDevices();
  KIT_LOG(ALOG_LEVEL_INFO) << "End - enum devices." << ALOGEnd();
  if (!list) return -1;
  // ReadDeviceList also releases `list`, so it must not be touched after this.
  cache = ReadDeviceList(
      list, direction == Direction::kPlayout ? DeviceListKind::kPlayout : DeviceListKind::kRecord);
  return 0;
}

int OVRoomAudioController::enumDevices(Direction direction, std::list<OVDeviceInfo>& devices) {
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  KIT_LOG(ALOG_LEVEL_INFO) << "enumAudioDevices, "
                           << (direction == Direction::kPlayout ? "Playout." : "Record.")
                           << ALOGEnd();
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  std::list<OVDeviceInfo>& cache = cacheOf(direction);
  // Empty stands for "not read yet" as well as "no devices": on a machine without any, each call
  // asks the engine again.
  if (cache.empty()) {
    code = refreshDevices(direction);
    if (code != 0) return code;
  }
  // Appends to what the caller passed in; entries already in `devices` stay in front.
  devices.insert(devices.end(), cache.begin(), cache.end());
  return 0;
}

int OVRoomAudioController::enumPlayoutDevices(std::list<OVDeviceInfo>& devices) {
  const KitEntry entry;
  return enumDevices(Direction::kPlayout, devices);
}

int OVRoomAudioController::enumRecordDevices(std::list<OVDeviceInfo>& devices) {
  const KitEntry entry;
  return enumDevices(Direction::kRecord, devices);
}

// Asks the engine for the current device's path, then looks that path up in the cache to get the
// full record. The cache is not filled here, so the lists need to have been enumerated before.
// When no entry matches, `device` keeps the caller's contents and the result is still 0.
int OVRoomAudioController::getDefaultDevice(Direction direction, OVDeviceInfo& device) {
  const bool playout = direction == Direction::kPlayout;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  KIT_LOG(ALOG_LEVEL_INFO) << (playout ? "Get default Playout device."
                                       : "Get default Record device.")
                           << ALOGEnd();
  std::string path;
  const int code = getCurrentDevice(direction, path);
  if (code != 0) return code;
  KIT_LOG(ALOG_LEVEL_INFO) << (playout ? "Got playout device, path: " : "Got Record device, path: ")
                           << path << ALOGEnd();
  for (const OVDeviceInfo& cached : cacheOf(direction)) {
    if (cached.devicePath != path) continue;
    KIT_LOG(ALOG_LEVEL_INFO)
        << (playout ? "Found default playout device info in devices cache, device name: "
                    : "Found default record device info in devices cache, device name: ")
        << cached.deviceName << ALOGEnd();
    device = cached;
    // Only the copy handed out is changed, not the cache. With a cached speaker of path "A", the
    // host gets A's name but the path "ovrtc-audio-device-auto"; passing that to
    // selectPlayoutDevice hands the engine its automatic choice instead of pinning A. A record
    // device keeps its own path.
    if (playout) device.devicePath = kAutoPlayoutDevicePath;
    break;
  }
  return 0;
}

int OVRoomAudioController::getDefaultPlayoutDevice(OVDeviceInfo& device) {
  const KitEntry entry;
  return getDefaultDevice(Direction::kPlayout, device);
}

int OVRoomAudioController::getDefaultRecordDevice(OVDeviceInfo& device) {
  const KitEntry entry;
  return getDefaultDevice(Direction::kRecord, device);
}

int OVRoomAudioController::getCurrentDevice(Direction direction, std::string& devicePath) {
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  // Zero-filled, so an engine call that writes nothing reads as an empty id and not as leftover
  // stack bytes.
  char id[ovrtc::kMaxDeviceIdLength] = {};
  code = direction == Direction::kPlayout ? manager->getPlayoutDevice(id)
                                          : manager->getRecordDevice(id);
  return TakeCurrentDeviceId(code, id, &devicePath);
}

int OVRoomAudioController::getCurrentPlayoutDevice(std::string& devicePath) {
  const KitEntry entry;
  return getCurrentDevice(Direction::kPlayout, devicePath);
}

int OVRoomAudioController::getCurrentRecordDevice(std::string& devicePath) {
  const KitEntry entry;
  return getCurrentDevice(Direction::kRecord, devicePath);
}

// The path goes to the engine as given, without a look in the cache, which is what lets the
// automatic device name through although no enumeration has to list it.
int OVRoomAudioController::selectPlayoutDevice(const std::string& devicePath) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  code = manager->setPlayoutDevice(devicePath.c_str());
  KIT_LOG(ALOG_LEVEL_INFO) << "Select audio playout device: " << devicePath << ", result: " << code
                           << ALOGEnd();
  return code;
}

int OVRoomAudioController::selectRecordDevice(const std::string& devicePath) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  code = manager->setRecordDevice(devicePath.c_str());
  KIT_LOG(ALOG_LEVEL_INFO) << "Select audio record device: " << devicePath << ", result: " << code
                           << ALOGEnd();
  return code;
}

uint32_t OVRoomAudioController::getRecordDeviceVolume() {
  const KitEntry entry;
  // Starts at 0 because the return value has no room for an error: without a device manager the
  // host gets 0, the same as for a silent device.
  uint32_t volume = 0;
  callDeviceManager(
      [&](IAudioDeviceManager* manager) { return manager->getRecordDeviceVolume(&volume); });
  return volume;
}

int OVRoomAudioController::setRecordDeviceVolume(uint32_t volume) {
  const KitEntry entry;
  KIT_LOG(ALOG_LEVEL_INFO) << "setRecordDeviceVolume volume: " << volume << ALOGEnd();
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  code = manager->setRecordDeviceVolume(volume);
  if (code != 0)
    KIT_LOG(ALOG_LEVEL_WARN) << "setRecordDeviceVolume failed, ret: " << code << ALOGEnd();
  return code;
}

uint32_t OVRoomAudioController::getPlayoutDeviceVolume() {
  const KitEntry entry;
  uint32_t volume = 0;
  callDeviceManager(
      [&](IAudioDeviceManager* manager) { return manager->getPlayoutDeviceVolume(&volume); });
  return volume;
}

int OVRoomAudioController::setPlayoutDeviceVolume(uint32_t volume) {
  const KitEntry entry;
  return callDeviceManager(
      [&](IAudioDeviceManager* manager) { return manager->setPlayoutDeviceVolume(volume); });
}

int OVRoomAudioController::startRecordDeviceTest() {
  const KitEntry entry;
  return callDeviceManager([](IAudioDeviceManager* manager) {
    // The test runs on after this returns, until stopRecordDeviceTest.
    return manager->startRecordDeviceTest(kRecordTestInterval);
  });
}

int OVRoomAudioController::stopRecordDeviceTest() {
  const KitEntry entry;
  return callDeviceManager(
      [](IAudioDeviceManager* manager) { return manager->stopRecordDeviceTest(); });
}

int OVRoomAudioController::adjustRecordingSignalVolume(int32_t volume) {
  const KitEntry entry;
  return callDeviceManager([&](IAudioDeviceManager* manager) {
    return manager->adjustRecordingSignalVolume(static_cast<uint32_t>(volume));
  });
}

int OVRoomAudioController::adjustPlaybackSignalVolume(int32_t volume) {
  const KitEntry entry;
  return callDeviceManager([&](IAudioDeviceManager* manager) {
    return manager->adjustPlaybackSignalVolume(static_cast<uint32_t>(volume));
  });
}

int OVRoomAudioController::setPlayoutDeviceMute(bool mute) {
  const KitEntry entry;
  return callDeviceManager(
      [&](IAudioDeviceManager* manager) { return manager->setPlayoutDeviceMute(mute); });
}

int OVRoomAudioController::setRecordDeviceMute(bool mute) {
  const KitEntry entry;
  return callDeviceManager(
      [&](IAudioDeviceManager* manager) { return manager->setRecordDeviceMute(mute); });
}

int OVRoomAudioController::startPlayoutDeviceTest(const std::string& mediaFile) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  code = manager->startPlayoutDeviceTest(mediaFile.c_str());
  if (code != 0) {
    KIT_LOG(ALOG_LEVEL_INFO) << "startPlayoutDeviceTest failed, mediaFile = " << mediaFile
                             << ", ret: " << code << "." << ALOGEnd();
  }
  return code;
}

int OVRoomAudioController::stopPlayoutDeviceTest() {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  code = manager->stopPlayoutDeviceTest();
  if (code != 0)
    KIT_LOG(ALOG_LEVEL_INFO) << "stopPlayoutDeviceTest failed, ret: " << code << "." << ALOGEnd();
  return code;
}

// Without a device manager the mute getters answer "muted" when the query failed: the
// interface's bool has no room for a failure.
bool OVRoomAudioController::getPlayoutDeviceMute() {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  // A failed query, say with code -3, answers true; a query that succeeded without giving a
  // manager has code 0 and answers false.
  if (!manager) return code != 0;
  bool mute = false;
  manager->getPlayoutDeviceMute(&mute);
  return mute;
}

bool OVRoomAudioController::getRecordDeviceMute() {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IAudioDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code != 0;
  bool mute = false;
  manager->getRecordDeviceMute(&mute);
  return mute;
}

// Goes to RtcManager and not to the cached device manager, so mutex_ is not needed. Before the
// turn RtcManager is left alone, since the engine it holds may still belong to an earlier kit. The
// host sees just 0 or -1, not the engine's own code.
int OVRoomAudioController::setAudioDeviceAutoSelectType(int32_t type) {
  const KitEntry entry;
  if (!turn_.come()) return ZeroOrFailure(RtcManager::kNoEngine);
  return ZeroOrFailure(RtcManager::GetInstance()->setAudioDeviceAutoSelectType(type));
}

// --- meeting operations ---

int OVRoomAudioController::muteMyAudio(bool mute, const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  MeetingScope scope;
  // A refusal, -3 or -1, is told by the return value alone; a 0 means the command was handed over,
  // and its outcome comes through the completion. No host right is asked for, as the command
  // concerns the own microphone.
  const int refused = TakeMeetingScope(MeetingNeed::kRecord, false, &scope);
  if (refused != 0) return refused;
  auto request = std::make_shared<MemberCommandRequest>(
      scope.record->getRoomId(), mute ? kActionMuteMyAudio : kActionUnmuteMyAudio,
      std::vector<uint64_t>());
  SendForwardedCommand(request, completion, scope.meeting);
  return 0;
}

// Both values of `flag` send a command, 12 for true and 40 for false. False does not lift a mute:
// that is action 17, sent by unmuteAllAudio.
int OVRoomAudioController::muteAllAudio(bool flag, const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return SendHostCommand(std::string(), flag ? kActionMuteAllAudio : kActionMuteAllAudioOther, true,
                         false, completion);
}

int OVRoomAudioController::unmuteAllAudio(const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return SendHostCommand(std::string(), kActionUnmuteAllAudio, true, false, completion);
}

// `accountId` should name a member: SendHostCommand turns an empty one into a command without a
// member. As with the two calls above, an account that is not the host gets -7 and nothing is
// sent.
int OVRoomAudioController::muteMemberAudio(const std::string& accountId, bool mute,
                                           const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return SendHostCommand(accountId, mute ? kActionMuteMemberAudio : kActionUnmuteMemberAudio, true,
                         false, completion);
}

// Works without TakeMeetingScope, from the meeting service alone. The host may always open the
// microphone, and so may everyone while the meeting allows it; otherwise the own audio state
// decides.
bool OVRoomAudioController::canUnmuteMyAudio() {
  const KitEntry entry;
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  if (!meeting) return false;
  std::shared_ptr<IOVInRoomUserInfo> own = meeting->getMyMember();
  if (!own) return false;
  if (meeting->amIHost() || meeting->allowSelfAudioOn()) return true;
  return own->getAudioStatus() == kAudioStateMayOpen;
}

// True means attendees' audio is switched off. Without an account or a meeting the answer is true,
// the restrictive side; in a meeting whose settings hold no audio control it is false. The first
// control of the audio kind decides, and later ones are not looked at.
bool OVRoomAudioController::getAudioControlState() {
  const KitEntry entry;
  MeetingScope scope;
  if (TakeMeetingScope(MeetingNeed::kRecord, false, &scope) != 0) return true;
  for (const RoomControl& control : scope.record->getRoomSettings().controls) {
    if (control.type == kControlKindAudio) return control.attendeeOff != 0;
  }
  return false;
}

// Turns account ids into media uids and passes them on in one call. An unknown id is logged and
// skipped, so of three ids with one unknown, two are applied and the result is still 0. The -1 at
// the end means that withSubscribeHelper reported failure.
int OVRoomAudioController::applyMembersAudio(const std::list<std::string>& accountIds,
                                             bool subscribe) {
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kRecord, false, &scope);
  if (refused != 0) return refused;
  std::list<uint64_t> uids;
  for (const std::string& accountId : accountIds) {
    std::shared_ptr<IOVInRoomUserInfo> member = scope.meeting->getMember(accountId);
    if (!member) {
      KIT_LOG(ALOG_LEVEL_ERROR) << " Invalid member account ID: " << accountId << ALOGEnd();
      continue;
    }
    uids.push_back(MemberUid(member));
  }
  const bool applied = scope.meeting->withSubscribeHelper(
      [&](SubscribeHelper& helper) { helper.applyAudioSubscription(uids, subscribe, false); });
  return applied ? 0 : -1;
}

int OVRoomAudioController::subscribeMembersAudio(const std::list<std::string>& accountIds) {
  const KitEntry entry;
  return applyMembersAudio(accountIds, true);
}

int OVRoomAudioController::unsubscribeMembersAudio(const std::list<std::string>& accountIds) {
  const KitEntry entry;
  return applyMembersAudio(accountIds, false);
}

int OVRoomAudioController::subscribeAllAudio() {
  const KitEntry entry;
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kRecord, false, &scope);
  if (refused != 0) return refused;
  const uint64_t own_uid = scope.record->read().avRoomUid;
  const bool applied = scope.meeting->withSubscribeHelper([&](SubscribeHelper& helper) {
    helper.setSubscribeAllAudio(true);
    std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
    // Role 4 is left out of this list, and unsubscribeAllAudio relies on that.
    scope.meeting->getMembers(members, {1, 2, 3});
    std::list<uint64_t> uids;
    for (const auto& member : members) {
      const uint64_t uid = MemberUid(member);
      // The own audio must not be subscribed: with own uid 7 and members 5, 7 and 9, the helper
      // gets 5 and 9.
      if (uid != own_uid) uids.push_back(uid);
    }
    helper.applyAudioSubscription(uids, true, false);
  });
  return applied ? 0 : -1;
}

// The audio of role-4 members keeps flowing: they were never subscribed one by one.
int OVRoomAudioController::unsubscribeAllAudio() {
  const KitEntry entry;
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kRecord, false, &scope);
  if (refused != 0) return refused;
  const uint64_t own_uid = scope.record->read().avRoomUid;
  const bool applied = scope.meeting->withSubscribeHelper([&](SubscribeHelper& helper) {
    helper.setSubscribeAllAudio(false);
    std::list<uint64_t> subscribed;
    // Starts from what is subscribed now and not from the member list, so uids whose member has
    // already left are unsubscribed too.
    helper.getSubscribedAudioList(subscribed);
    std::vector<std::shared_ptr<IOVInRoomUserInfo>> kept;
    scope.meeting->getMembers(kept, {4});
    std::list<uint64_t> uids;
    for (uint64_t uid : subscribed) {
      if (uid == own_uid) continue;
      bool role4 = false;
      // Compares by uid, as the helper's list holds no roles. With 5, 7 and 9 subscribed, own uid
      // 7 and a role-4 member 9, only 5 is unsubscribed.
      for (const auto& member : kept) role4 = role4 || MemberUid(member) == uid;
      if (!role4) uids.push_back(uid);
    }
    helper.applyAudioSubscription(uids, false, false);
  });
  return applied ? 0 : -1;
}

int OVRoomAudioController::enableVolumeIndication(bool enable, int32_t interval) {
  const KitEntry entry;
  {
    std::lock_guard<KitRecursiveMutex> hold(mutex_);
    int code = 0;
    IAudioDeviceManager* manager = deviceManager_.obtain(&code);
    // The manager itself is not used; this block only turns the call away when none can be had.
    // The lock ends with the block, so RtcManager is called without mutex_.
    if (!manager) return code;
  }
  return RtcManager::GetInstance()->enableVolumeIndication(enable, static_cast<uint64_t>(interval));
}

int OVRoomAudioController::startAudioDump() {
  const KitEntry entry;
  if (!turn_.come()) return ZeroOrFailure(RtcManager::kNoEngine);
  return ZeroOrFailure(RtcManager::GetInstance()->startAudioDump());
}

int OVRoomAudioController::stopAudioDump() {
  const KitEntry entry;
  if (!turn_.come()) return ZeroOrFailure(RtcManager::kNoEngine);
  return ZeroOrFailure(RtcManager::GetInstance()->stopAudioDump());
}

int OVRoomAudioController::enableAudioAI(bool enable) {
  const KitEntry entry;
  if (!turn_.come()) return ZeroOrFailure(RtcManager::kNoEngine);
  return ZeroOrFailure(RtcManager::GetInstance()->enableAudioAI(enable));
}

int OVRoomAudioController::enableAudioVolumeAutoAdjust(bool enable) {
  const KitEntry entry;
  if (!turn_.come()) return ZeroOrFailure(RtcManager::kNoEngine);
  return ZeroOrFailure(RtcManager::GetInstance()->enableAudioVolumeAutoAdjust(enable));
}

// Returns 0 whatever becomes of the setting, because it may be applied only after this call has
// returned. For the same reason the lambda copies both values instead of referring to the
// parameters.
int OVRoomAudioController::setAudioProfile(int32_t profile, int32_t scenario) {
  const KitEntry entry;
  // Kept until it can be applied.
  KeepEngineSetting(turn_, [profile, scenario] {
    RtcManager::GetInstance()->setAudioProfile(profile, scenario);
  });
  return 0;
}

// Unlike the audio profile, this switch is not kept for later: a call before the turn has no
// effect, and the host has to repeat it.
int OVRoomAudioController::enableAudioEchoCancellation(bool enable) {
  const KitEntry entry;
  if (!turn_.come()) return ZeroOrFailure(RtcManager::kNoEngine);
  return ZeroOrFailure(RtcManager::GetInstance()->enableAudioEchoCancellation(enable));
}

}  // namespace ovroom
