/*
 * Controls the camera, the video canvases, the subscriptions to other members' video, and the
 * commands that mute video or set the focus. Device calls share one cached capture list and the
 * device manager under a recursive mutex. Canvas and subscription calls first take a MeetingScope,
 * which supplies the meeting and account or a refusal code to return, and then go to the
 * RtcManager or the meeting's subscribe helper. Mute and focus calls only send a command, whose
 * outcome comes through the completion. The state queries at the end read the meeting's own member
 * or record.
 */
#include "controllers/ov_room_video_controller.h"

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

using ovrtc::IVideoDeviceManager;

// Member command actions of the own camera, host command actions of the others' and the focus.
constexpr int kActionMuteMyVideo = 50;
constexpr int kActionUnmuteMyVideo = 55;
constexpr int kActionMuteMemberVideo = 10;
constexpr int kActionUnmuteMemberVideo = 15;
constexpr int kActionMuteAllVideo = 14;
// What muteAllVideo sends when its flag is false.
constexpr int kActionMuteAllVideoOther = 43;
constexpr int kActionUnmuteAllVideo = 19;
constexpr int kActionSetFocus = 30;
constexpr int kActionClearFocus = 31;
constexpr int kVideoStateOn = 1;
constexpr int kVideoStateLocked = 3;  // the host turned the camera off; the member cannot start it
// Compared with a room control's type in getVideoControlState.
constexpr int kControlKindVideo = 1;

// Installs the meeting service's render entries the engine does not have yet.
void InstallRenderEntries(bool mainStream, bool subStream) {
  // The exchange succeeds only while the slot is still null, so an entry that is already installed
  // stays and repeated calls change nothing.
  RtcManager* manager = RtcManager::GetInstance();
  ovrtc::RenderCallback none = nullptr;
  if (mainStream)
    manager->renderCallback.compare_exchange_strong(none, &RovorivService::RenderMainStream);
  // A failed exchange writes the slot's current value into `none`. Without this reset the second
  // exchange would compare against the main stream's entry instead of null.
  none = nullptr;
  if (subStream)
    manager->subStreamRenderCallback.compare_exchange_strong(none,
                                                             &RovorivService::RenderSubStream);
}

}  // namespace

// The device manager holder gets the address of mutex_ and a callback that empties the cached
// list. Both point back into this controller, so neither may be used after it is gone.
OVRoomVideoController::OVRoomVideoController()
    : deviceManager_({2, nullptr, "m_videoDeviceManager is null."}, &mutex_,
                     [this] { captureDevices_.clear(); }) {}

OVRoomVideoController::~OVRoomVideoController() = default;

// Locks again although enumCaptureDevices already holds mutex_ when it calls this; that is why the
// mutex has to be recursive.
int OVRoomVideoController::refreshCaptureDevices() {
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IVideoDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  KIT_LOG(ALOG_LEVEL_INFO) << "Begin - enum devices." << ALOGEnd();
  // Cleared before the enumeration, so a failure leaves the cache empty rather than stale and the
  // next enumCaptureDevices tries again.
  captureDevices_.clear();
  ovrtc::IDeviceCollection* list = manager->enumerateCaptureDevices();
  KIT_LOG(ALOG_LEVEL_INFO) << "End - enum devices." << ALOGEnd();
  if (!list) return -1;
  captureDevices_ = ReadDeviceList(list, DeviceListKind::kCapture);
  return 0;
}

// Appends to `devices` without clearing it, so a caller that reuses a list gets the entries twice.
// The cache serves later calls, which do not see a newly plugged camera until
// refreshCaptureDevices runs. An empty cache counts as not yet read, so with no camera present
// each call enumerates again.
int OVRoomVideoController::enumCaptureDevices(std::list<OVDeviceInfo>& devices) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  KIT_LOG(ALOG_LEVEL_INFO) << "enumVideoDevices, Capture." << ALOGEnd();
  int code = 0;
  IVideoDeviceManager* manager = deviceManager_.obtain(&code);
  // Checked even when the cache could answer: without a manager the host gets its error code, not
  // an old list.
  if (!manager) return code;
  if (captureDevices_.empty()) {
    code = refreshCaptureDevices();
    if (code != 0) return code;
  }
  devices.insert(devices.end(), captureDevices_.begin(), captureDevices_.end());
  return 0;
}

int OVRoomVideoController::getCurrentCaptureDevice(std::string& devicePath) {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(mutex_);
  int code = 0;
  IVideoDeviceManager* manager = deviceManager_.obtain(&code);
  if (!manager) return code;
  // Zeroed so that it reads as an empty string if getDevice writes nothing.
  char id[ovrtc::kMaxDeviceIdLength] = {};
  return TakeCurrentDeviceId(manager->getDevice(id), id, &devicePath);
}

int OVRoomVideoController::selectCaptureDevice(const std::string& devicePath) {
  const KitEntry entry;
  int code = 0;
  {
    // The lock ends with this block, so the meeting and the RtcManager are called below without
    // mutex_ held.
    std::lock_guard<KitRecursiveMutex> hold(mutex_);
    IVideoDeviceManager* manager = deviceManager_.obtain(&code);
    if (!manager) return code;
    code = manager->setDevice(devicePath.c_str());
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "Select video capture device: " << devicePath << ", result: " << code
                           << ALOGEnd();
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  if (!meeting) {
    KIT_LOG(ALOG_LEVEL_WARN) << "roomService is null." << ALOGEnd();
    return -1;
  }
  // A camera running in the meeting goes on sending from the new device.
  std::shared_ptr<IOVInRoomUserInfo> own = meeting->getMyMember();
  // Restarts only a camera whose state is on (1), and not while the member shares the screen. The
  // result of the restart is not passed on; the host gets the code from setDevice.
  if (own && own->getVideoStatus() == kVideoStateOn && !own->isScreenSharing())
    RtcManager::GetInstance()->enableLocalVideo(true);
  return code;
}

int OVRoomVideoController::setVideoProfileType(int32_t type) {
  const KitEntry entry;
  // Kept for the next engine when there is none of this kit's yet.
  if (!turn_.come()) {
    // The lambda copies `type` because it runs after this call has returned. The host still gets
    // kNoEngine, which here means postponed rather than lost.
    KeepEngineSetting(turn_, [type] { RtcManager::GetInstance()->setVideoProfileType(type); });
    return RtcManager::kNoEngine;
  }
  return RtcManager::GetInstance()->setVideoProfileType(type);
}

// Changing the renderer reinitialises the engine, so it is refused with -1 while the meeting is
// connected or reconnected.
int OVRoomVideoController::enableInternalRender(bool enable) {
  const KitEntry entry;
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kMeetingService, true, &scope);
  if (refused != 0) return refused;
  const int status = scope.meeting->status();
  if (status == kRovorivConnected || status == kRovorivReconnected) return -1;
  return RtcManager::GetInstance()->reinitWithInternalRender(enable) ? 0 : -1;
}

// Needs an account but no running meeting service, so the own picture can be set up before
// joining. Only the main stream's render entry is installed, and the canvas is keyed by the own
// account id with no uid set.
int OVRoomVideoController::setupLocalCanvas(void* view, void* window, int /*reserved*/) {
  const KitEntry entry;
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kAccount, true, &scope);
  if (refused != 0) return refused;
  InstallRenderEntries(true, false);
  RtcCanvasInfo canvas;
  canvas.accountId = scope.account->accountId;
  canvas.view = view;
  canvas.window = window;
  return RtcManager::GetInstance()->setupVideoCanvas(canvas);
}

// Works without a meeting: it takes no scope and needs only the engine. Both render entries go in
// before the preview starts, so that its frames have somewhere to go.
int OVRoomVideoController::startVideoPreview() {
  const KitEntry entry;
  if (!turn_.come()) return RtcManager::kNoEngine;
  InstallRenderEntries(true, true);
  return RtcManager::GetInstance()->startVideoPreview();
}

int OVRoomVideoController::stopVideoPreview() {
  const KitEntry entry;
  if (!turn_.come()) return RtcManager::kNoEngine;
  return RtcManager::GetInstance()->stopVideoPreview();
}

// Shared by the main and sub stream setups, whose public methods open the KitEntry. The member
// must be known to the meeting, or the result is -3. The stream decides both which render entry is
// installed and which RtcManager setup receives the canvas.
int OVRoomVideoController::setupMemberCanvas(Stream stream, const std::string& accountId,
                                             void* view, void* window) {
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kMeetingService, true, &scope);
  if (refused != 0) return refused;
  std::shared_ptr<IOVInRoomUserInfo> member = scope.meeting->getMember(accountId);
  if (!member) return -3;
  const bool sub = stream == Stream::kSub;
  InstallRenderEntries(!sub, sub);
  RtcCanvasInfo canvas;
  canvas.accountId = accountId;
  canvas.view = view;
  canvas.window = window;
  // The own canvas keeps its default uid and is known by account id; only a remote one gets a uid.
  // An empty accountId is treated as the own one, provided getMember found a member for it.
  if (member->getAccountId() == scope.account->accountId || accountId.empty()) {
    KIT_LOG(ALOG_LEVEL_DEBUG) << (sub ? "Setup local subVideo canvas, view: "
                                      : "Setup local video canvas, view: ")
                              << view << " ,window: " << window << ALOGEnd();
  } else {
    std::shared_ptr<MemberInfo> record = AsMemberInfo(member);
    // A member that is not a MemberInfo gets uid 0, and the setup still goes ahead.
    canvas.uid = record ? record->getAvRoomUid() : 0;
    KIT_LOG(ALOG_LEVEL_DEBUG) << (sub ? "Setup remote subVideo canvas, uid: "
                                      : "Setup remote video canvas, uid: ")
                              << canvas.uid << ", view: " << view << " ,window: " << window
                              << ALOGEnd();
  }
  RtcManager* manager = RtcManager::GetInstance();
  return sub ? manager->setupSubStreamVideoCanvas(canvas) : manager->setupVideoCanvas(canvas);
}

int OVRoomVideoController::setupVideoCanvas(const std::string& accountId, void* view, void* window,
                                            int /*reserved*/) {
  const KitEntry entry;
  return setupMemberCanvas(Stream::kMain, accountId, view, window);
}

int OVRoomVideoController::setupSubVideoCanvas(const std::string& accountId, void* view,
                                               void* window, int /*reserved*/) {
  const KitEntry entry;
  return setupMemberCanvas(Stream::kSub, accountId, view, window);
}

// Common first step of the four subscription methods. An unknown member and the own account both
// give -2, since one's own video is not subscribed to. On 0 the scope is filled as well, and the
// caller goes on using its meeting.
int OVRoomVideoController::findRemoteMember(const std::string& accountId, MeetingScope* scope,
                                            uint64_t* uid) {
  const int refused = TakeMeetingScope(MeetingNeed::kMeetingService, true, scope);
  if (refused != 0) return refused;
  std::shared_ptr<IOVInRoomUserInfo> member = scope->meeting->getMember(accountId);
  if (!member) {
    KIT_LOG(ALOG_LEVEL_ERROR) << " Invalid userId: " << accountId << ALOGEnd();
    return -2;
  }
  if (member->getAccountId() == scope->account->accountId) return -2;
  std::shared_ptr<MemberInfo> record = AsMemberInfo(member);
  *uid = record ? record->getAvRoomUid() : 0;
  return 0;
}

int OVRoomVideoController::subscribeRemoteVideo(const std::string& accountId, int32_t streamType) {
  const KitEntry entry;
  MeetingScope scope;
  uint64_t uid = 0;
  const int refused = findRemoteMember(accountId, &scope, &uid);
  if (refused != 0) return refused;
  // Stays -1 if the helper is never handed to the lambda. The lambda writes to this local by
  // reference, so it must run before withSubscribeHelper returns.
  int result = -1;
  scope.meeting->withSubscribeHelper([&](SubscribeHelper& helper) {
    // Only 0 selects stream 0; any other value is folded into 1, so 2 and -1 both subscribe to 1.
    result = helper.subscribeVideo(uid, streamType == 0 ? 0 : 1);
  });
  return result;
}

int OVRoomVideoController::unsubscribeRemoteVideo(const std::string& accountId) {
  const KitEntry entry;
  MeetingScope scope;
  uint64_t uid = 0;
  const int refused = findRemoteMember(accountId, &scope, &uid);
  if (refused != 0) return refused;
  // The bool tells whether the lambda got a helper; unsubscribeVideo's own result is not looked
  // at.
  const bool withdrawn = scope.meeting->withSubscribeHelper(
      [&](SubscribeHelper& helper) { helper.unsubscribeVideo(uid); });
  return withdrawn ? 0 : -1;
}

// Goes straight to the RtcManager, unlike the main stream, which goes through the subscribe
// helper. The matching unsubscribe makes the same call with false.
int OVRoomVideoController::subscribeRemoteSubStreamVideo(const std::string& accountId) {
  const KitEntry entry;
  MeetingScope scope;
  uint64_t uid = 0;
  const int refused = findRemoteMember(accountId, &scope, &uid);
  if (refused != 0) return refused;
  return RtcManager::GetInstance()->subscribeRemoteVideoSubStream(uid, true);
}

int OVRoomVideoController::unsubscribeRemoteSubStreamVideo(const std::string& accountId) {
  const KitEntry entry;
  MeetingScope scope;
  uint64_t uid = 0;
  const int refused = findRemoteMember(accountId, &scope, &uid);
  if (refused != 0) return refused;
  return RtcManager::GetInstance()->subscribeRemoteVideoSubStream(uid, false);
}

// Sends a member command, not a host command: 50 to mute, 55 to unmute. The camera is not touched
// here, and 0 says only that the command was handed over.
int OVRoomVideoController::muteMyVideo(bool mute, const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  MeetingScope scope;
  const int refused = TakeMeetingScope(MeetingNeed::kRecord, true, &scope);
  if (refused != 0) return refused;
  auto request = std::make_shared<MemberCommandRequest>(
      scope.record->getRoomId(), mute ? kActionMuteMyVideo : kActionUnmuteMyVideo,
      std::vector<uint64_t>());
  SendForwardedCommand(request, completion, scope.meeting);
  return 0;
}

int OVRoomVideoController::muteMemberVideo(const std::string& accountId,
                                           const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return SendHostCommand(accountId, kActionMuteMemberVideo, true, true, completion);
}

int OVRoomVideoController::unmuteMemberVideo(const std::string& accountId,
                                             const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return SendHostCommand(accountId, kActionUnmuteMemberVideo, true, true, completion);
}

int OVRoomVideoController::muteAllVideo(bool flag, const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  // The empty account id stands for everyone, as no single member is meant. True sends 14 and
  // false sends 43; neither turns the cameras back on, which is the job of unmuteAllVideo with 19.
  return SendHostCommand(std::string(), flag ? kActionMuteAllVideo : kActionMuteAllVideoOther, true,
                         true, completion);
}

int OVRoomVideoController::unmuteAllVideo(const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return SendHostCommand(std::string(), kActionUnmuteAllVideo, true, true, completion);
}

// Any member may ask; the server decides.
int OVRoomVideoController::setFocus(const std::string& accountId, bool focus,
                                    const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  // The first flag is false here but true in the mute commands, in line with the rule above that
  // any member may ask.
  return SendHostCommand(accountId, focus ? kActionSetFocus : kActionClearFocus, false, true,
                         completion);
}

bool OVRoomVideoController::canStartMyVideo() {
  const KitEntry entry;
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  if (!meeting) {
    KIT_LOG(ALOG_LEVEL_WARN) << "roomService is null." << ALOGEnd();
    return false;
  }
  std::shared_ptr<IOVInRoomUserInfo> own = meeting->getMyMember();
  // Only the locked state (3) forbids a start; a camera that is already on also gives true.
  // Without an own member the answer is false.
  return own && own->getVideoStatus() != kVideoStateLocked;
}

bool OVRoomVideoController::isMyVideoOff() {
  const KitEntry entry;
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  if (!meeting) {
    KIT_LOG(ALOG_LEVEL_WARN) << "roomService is null." << ALOGEnd();
    return false;
  }
  std::shared_ptr<IOVInRoomUserInfo> own = meeting->getMyMember();
  // Locked (3) counts as off too. False does not prove that the camera is on, since a missing
  // meeting or member also gives false.
  return own && own->getVideoStatus() != kVideoStateOn;
}

// Empty when there is no meeting or record, so an empty result alone does not tell that case from
// a record without a focus.
std::string OVRoomVideoController::getFocusAccountId() {
  const KitEntry entry;
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  std::shared_ptr<RovorivInfo> record = meeting ? meeting->currentRecord() : nullptr;
  return record ? record->getFocusAccountId() : std::string();
}

bool OVRoomVideoController::isFocus(const std::string& accountId) {
  const KitEntry entry;
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  std::shared_ptr<RovorivInfo> record = meeting ? meeting->currentRecord() : nullptr;
  // An empty accountId matches a record whose focus id is empty.
  return record && record->getFocusAccountId() == accountId;
}

bool OVRoomVideoController::getVideoControlState() {
  const KitEntry entry;
  MeetingScope scope;
  // With no record to ask, the answer is true, the same as when the control is switched off for
  // attendees.
  if (TakeMeetingScope(MeetingNeed::kRecord, true, &scope) != 0) return true;
  for (const RoomControl& control : scope.record->getRoomSettings().controls) {
    // The first control of the video kind decides and later ones are not read. For example,
    // attendeeOff 1 gives true and 0 gives false; a room without such a control also gives false.
    if (control.type == kControlKindVideo) return control.attendeeOff != 0;
  }
  return false;
}

}  // namespace ovroom
