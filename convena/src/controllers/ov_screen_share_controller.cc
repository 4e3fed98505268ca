/*
 * Runs the own screen share in two halves: a command to the meeting server, then the local capture
 * through RtcManager. The start methods fill a StartRequest for sendStart, and capture begins only
 * in onStartReply, once the server has accepted. A switch sends no command: it stops the capture,
 * waits for the stopped status and starts the new source within the same share. That status
 * arrives through storeCaptureState, which shares a mutex and a condition variable with the
 * waiting switch. Who is sharing is read from the meeting record, not from the capture state.
 */
#include "controllers/ov_screen_share_controller.h"

#include <utility>

#include "base/threading/exit_stop.h"
#include "controllers/controller_support.h"
#include "http/reply_codes.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/rtc_manager.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv_service.h"

namespace ovroom {

namespace {

// 57 and 52 go out as member commands for the own share; 53 goes out as a host command that names
// the account to stop.
constexpr int kActionStartShare = 57;
constexpr int kActionStopShare = 52;
constexpr int kActionStopMemberShare = 53;
constexpr int kCaptureProfile = 3;
// App and monitor captures ask for this size whatever the source measures; an area capture takes
// its size from the request.
constexpr int kFixedCaptureWidth = 1920;
constexpr int kFixedCaptureHeight = 1080;
constexpr int kMotionFrameRate = 25;
constexpr int kDetailFrameRate = 5;

// Process-wide and atomic, as a test may set it while another thread reads it.
std::atomic<int64_t> g_switch_wait_ms{0};

// Read again for each wait, so a new test value counts from the next switch on. Zero or less
// selects kSwitchStopWait.
std::chrono::milliseconds SwitchStopWait() {
  const int64_t wait = g_switch_wait_ms.load();
  return wait > 0 ? std::chrono::milliseconds(wait) : OVScreenShareController::kSwitchStopWait;
}

int32_t Flag(bool value) { return value ? 1 : 0; }

ovrtc::Rectangle EngineRect(const OVScreenRect& rect) {
  return ovrtc::Rectangle{rect.x, rect.y, rect.width, rect.height};
}

// The region argument for app and monitor captures, whose requests carry no region of their own.
const ovrtc::Rectangle kWholeSource{0, 0, 0, 0};

// Both the start and the switch call this before startCapture, so the own sub stream's canvas is
// set up by the time capture begins.
void SetupOwnSubStreamCanvas(const std::string& accountId) {
  RtcCanvasInfo canvas;
  canvas.uid = 0;
  canvas.accountId = accountId;
  RtcManager::GetInstance()->setupSubStreamVideoCanvas(canvas);
}

// The reply of a stop: logged and acknowledged (a 401 leaves the meeting), then the completion.
template <typename Request>
void SendStopCommand(const std::shared_ptr<Request>& request, const OVCommandCompletion& completion,
                     RovorivService* service) {
  // Works for member and host requests alike. The handler owns copies of the completion and the
  // acknowledgement, because the calling method has returned by the time the reply comes.
  CommandChannel::GetInstance()->sendCommand<Request, CommandResponseBase>(
      request,
      [completion, acknowledge = CommandAcknowledgement(service)](
          const std::shared_ptr<Request>&, const std::shared_ptr<CommandResponseBase>& reply) {
        KIT_LOG(ALOG_LEVEL_INFO) << "stop share result code: " << reply->code << ALOGEnd();
        // Acknowledged before the completion runs, so the kit's own handling of the reply comes
        // ahead of the host's code.
        acknowledge(reply);
        if (completion) completion(reply->code, reply->msg);
      });
}

std::vector<uint32_t> ToVector(const std::list<uint32_t>& windows) {
  return std::vector<uint32_t>(windows.begin(), windows.end());
}

}  // namespace

// The result points into `excluded`, which the caller owns: it must outlive the use of the
// parameters and must not be changed meanwhile. For a monitor or area with windows 7 and 9 the
// count is 2; for an app the windows are ignored, the pointer is null and the count 0.
ovrtc::ScreenCaptureParameters ScreenCaptureParametersFor(bool appWindow, int width, int height,
                                                          bool preferMotion,
                                                          const std::vector<uint32_t>& windows,
                                                          std::vector<void*>* excluded) {
  // Cleared first, so that a vector used before cannot pass on old entries, not even in the app
  // case, which adds none.
  excluded->clear();
  if (!appWindow) {
    for (uint32_t window : windows)
      excluded->push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
  }
  ovrtc::ScreenCaptureParameters params;
  params.profile = kCaptureProfile;
  params.width = width;
  params.height = height;
  // The motion choice sets two fields together: 25 frames per second with contentPreference 0, or
  // 5 frames with contentPreference 1.
  params.frameRate = preferMotion ? kMotionFrameRate : kDetailFrameRate;
  params.bitrate = 0;
  params.captureMouseCursor = true;
  params.windowFocus = appWindow;
  // Taken only after the vector is filled, since a later push_back could move its buffer and leave
  // this pointer dangling.
  params.excludedWindowList = excluded->empty() ? nullptr : excluded->data();
  params.excludedWindowCount = static_cast<int>(excluded->size());
  params.contentPreference = preferMotion ? 0 : 1;
  return params;
}

// Leaves excludedWindows empty, as an app capture has no use for it. As with the other starts, 0
// means only that the command was sent; whether capture began is told through the completion.
int OVScreenShareController::startAppShare(intptr_t appId, bool preferMotion,
                                           const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  StartRequest request;
  request.source = Source::kApp;
  request.appId = appId;
  request.preferMotion = preferMotion;
  request.completion = completion;
  return sendStart(std::move(request));
}

int OVScreenShareController::startMonitorShare(const intptr_t& monitorId,
                                               const std::list<uint32_t>& excludedWindows,
                                               bool preferMotion,
                                               const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  StartRequest request;
  request.source = Source::kMonitor;
  request.monitorId = monitorId;
  // Copied into the request, since the host's list may be gone when the server's reply starts the
  // capture.
  request.excludedWindows = ToVector(excludedWindows);
  request.preferMotion = preferMotion;
  request.completion = completion;
  return sendStart(std::move(request));
}

int OVScreenShareController::startAreaShare(const OVScreenRect& screenRect,
                                            const OVScreenRect& regionRect,
                                            const std::list<uint32_t>& excludedWindows,
                                            bool preferMotion,
                                            const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  StartRequest request;
  request.source = Source::kArea;
  request.screenRect = screenRect;
  request.regionRect = regionRect;
  request.excludedWindows = ToVector(excludedWindows);
  request.preferMotion = preferMotion;
  request.completion = completion;
  return sendStart(std::move(request));
}

// Returns -3 without an account, and -1 without a meeting or while someone is sharing. In these
// cases no command goes out.
int OVScreenShareController::sendStart(StartRequest request) {
  std::shared_ptr<AccountInfo> account = ControllerAccount();
  if (!account) return -3;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  // The own running share counts too: to change its source, use the switch methods rather than a
  // second start.
  if (!meeting.record->getScreenSharerAccountId().empty()) return -1;
  switch (request.source) {
    case Source::kApp:
      KIT_LOG(ALOG_LEVEL_INFO) << "start app share, app id: "
                               << reinterpret_cast<const void*>(request.appId)
                               << ", preferMotion: " << Flag(request.preferMotion) << ALOGEnd();
      break;
    case Source::kMonitor:
      KIT_LOG(ALOG_LEVEL_INFO) << "start monitor share, monitor id: "
                               << static_cast<int64_t>(request.monitorId)
                               << ", preferMotion: " << Flag(request.preferMotion) << ALOGEnd();
      break;
    case Source::kArea:
      KIT_LOG(ALOG_LEVEL_INFO) << "start area share, x: " << request.screenRect.x
                               << ", y: " << request.screenRect.y
                               << ", width: " << request.screenRect.width
                               << ", height: " << request.screenRect.height
                               << ", preferMotion: " << Flag(request.preferMotion) << ALOGEnd();
      break;
  }
  auto command = std::make_shared<MemberCommandRequest>(meeting.record->getRoomId(),
                                                        kActionStartShare, std::vector<uint64_t>());
  // The reply runs on the channel's thread: it borrows the meeting service, which owns this
  // controller, so a let-go waits for it.
  RovorivService* service = meeting.service.get();
  // The request moves into the handler, so the logging above has to come first. The handler also
  // holds the account, whose id is needed for the canvas even if the current account has changed
  // by then.
  auto on_reply = BorrowedCallback(service, [this, request = std::move(request), account, service](
                                                const std::shared_ptr<MemberCommandRequest>&,
                                                const std::shared_ptr<CommandResponseBase>& reply) {
    onStartReply(request, account, service, reply);
  });
  CommandChannel::GetInstance()->sendCommand<MemberCommandRequest, CommandResponseBase>(
      command, std::move(on_reply));
  return 0;
}

// The completion can carry codes from two sources: the server's code when it refuses the command,
// or the engine's result when the server agreed but capture did not start. Only success in both
// gives kReplyOk with an empty message.
void OVScreenShareController::onStartReply(const StartRequest& request,
                                           const std::shared_ptr<AccountInfo>& account,
                                           RovorivService* service,
                                           const std::shared_ptr<CommandResponseBase>& reply) {
  const bool app = request.source == Source::kApp;
  KIT_LOG(ALOG_LEVEL_INFO) << (app ? "start app share result code: "
                                   : "start screen share result code: ")
                           << reply->code << ALOGEnd();
  if (reply->code == kReplyOk) {
    SetupOwnSubStreamCanvas(account->getAccountId());
    const int result = startCapture(request);
    // Tested only after startCapture, so a host that passed no completion still gets its capture.
    if (!request.completion) return;
    if (result == 0) {
      request.completion(kReplyOk, std::string());
    } else {
      request.completion(result,
                         app ? "Failed to start app sharing" : "Failed to start screen sharing");
    }
    return;
  }
  KIT_LOG(ALOG_LEVEL_ERROR) << (app ? "failed to start app sharing, error code: "
                                    : "failed to start screen sharing, error code: ")
                            << reply->code << ", error message: " << reply->msg << ALOGEnd();
  if (request.completion) request.completion(reply->code, reply->msg);
  // Reached only on a refusal, after the host has been told. An expired token ends the whole
  // meeting, while any other refusal affects just this share.
  if (reply->code != kTokenExpiredCode) return;
  // Nothing to leave once the kit let the meeting service go.
  service->leaveByTokenExpiredOnItsThread();
}

int OVScreenShareController::startCapture(const StartRequest& request) {
  RtcManager* manager = RtcManager::GetInstance();
  // Lives until the manager call returns, because the parameters passed to it point into this
  // vector's buffer.
  std::vector<void*> excluded;
  switch (request.source) {
    case Source::kApp:
      return manager->startScreenCaptureByWindowId(
          reinterpret_cast<void*>(request.appId), kWholeSource,
          ScreenCaptureParametersFor(true, kFixedCaptureWidth, kFixedCaptureHeight,
                                     request.preferMotion, request.excludedWindows, &excluded));
    // The app case passes its id as a pointer-sized window handle, while a monitor id goes as a
    // 64-bit number; both arrive in the request as intptr_t.
    case Source::kMonitor:
      return manager->startScreenCaptureByDisplayId(
          static_cast<uint64_t>(request.monitorId), kWholeSource,
          ScreenCaptureParametersFor(false, kFixedCaptureWidth, kFixedCaptureHeight,
                                     request.preferMotion, request.excludedWindows, &excluded));
    case Source::kArea:
      return manager->startScreenCaptureByScreenRect(
          EngineRect(request.screenRect), EngineRect(request.regionRect),
          ScreenCaptureParametersFor(false, request.screenRect.width, request.screenRect.height,
                                     request.preferMotion, request.excludedWindows, &excluded));
  }
  // Answers for a Source value that none of the cases handles.
  return -1;
}

// Sends the stop command only; the local capture is not touched here. The server's reply code
// reaches the host through the completion.
int OVScreenShareController::stopScreenShare(const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  if (!ControllerAccount()) return -3;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  KIT_LOG(ALOG_LEVEL_INFO) << "stopScreenShare." << ALOGEnd();
  SendStopCommand(std::make_shared<MemberCommandRequest>(meeting.record->getRoomId(),
                                                         kActionStopShare, std::vector<uint64_t>()),
                  completion, meeting.service.get());
  return 0;
}

int OVScreenShareController::stopMemberShare(const std::string& accountId,
                                             const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  std::shared_ptr<AccountInfo> account = ControllerAccount();
  if (!account) return -3;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  KIT_LOG(ALOG_LEVEL_INFO) << "stop share, accountId: " << accountId << ALOGEnd();
  // With nobody sharing there is nothing to stop: the answer is 0, but no command goes out and so
  // no reply follows.
  if (meeting.record->getScreenSharerAccountId().empty()) return 0;
  // Only the host may stop a member's share; anyone else gets -7 before a command is sent.
  if (meeting.record->getHostAccountId() != account->getAccountId()) return -7;
  SendStopCommand(std::make_shared<HostCommandRequest>(
                      meeting.record->getRoomId(), std::vector<std::string>{accountId},
                      kActionStopMemberShare, std::vector<uint64_t>()),
                  completion, meeting.service.get());
  return 0;
}

// On success it fills both ids and leaves `result` alone; on failure it sets only `result`. The
// sharer may be empty on success, meaning that nobody shares, so callers check that separately.
bool OVScreenShareController::readSharer(std::string* sharer, std::string* ownAccountId,
                                         int* result) {
  std::shared_ptr<AccountInfo> account = ControllerAccount();
  if (!account) {
    *result = -3;
    return false;
  }
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) {
    *result = -1;
    return false;
  }
  *sharer = meeting.record->getScreenSharerAccountId();
  *ownAccountId = account->getAccountId();
  return true;
}

int OVScreenShareController::pauseShare() {
  const KitEntry entry;
  return controlCapture(true);
}

int OVScreenShareController::resumeShare() {
  const KitEntry entry;
  return controlCapture(false);
}

// Acts on the local engine without a server command, so the meeting record keeps its sharer during
// a pause. Returns -3 or -1 from readSharer, -1 when nobody shares, or else the engine's own
// result.
int OVScreenShareController::controlCapture(bool pause) {
  std::string sharer, own;
  int result = 0;
  if (!readSharer(&sharer, &own, &result)) return result;
  if (sharer.empty()) return -1;
  KIT_LOG(ALOG_LEVEL_INFO) << (pause ? "pause share." : "resume share.") << ALOGEnd();
  RtcManager* manager = RtcManager::GetInstance();
  result = pause ? manager->pauseScreenCapture() : manager->resumeScreenCapture();
  if (result != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << (pause ? "pause ScreenSharing failed, ret: "
                                       : "resumeShare failed, ret: ")
                             << result << ALOGEnd();
  }
  return result;
}

// Blocks the caller until the old capture has stopped or the wait runs out, and reports the
// outcome by its return value, as there is no completion.
int OVScreenShareController::switchAppShare(intptr_t appId, bool preferMotion) {
  const KitEntry entry;
  StartRequest request;
  request.source = Source::kApp;
  request.appId = appId;
  request.preferMotion = preferMotion;
  return switchCapture(request);
}

int OVScreenShareController::switchMonitorShare(const intptr_t& monitorId,
                                                const std::list<uint32_t>& excludedWindows,
                                                bool preferMotion) {
  const KitEntry entry;
  StartRequest request;
  request.source = Source::kMonitor;
  request.monitorId = monitorId;
  request.excludedWindows = ToVector(excludedWindows);
  request.preferMotion = preferMotion;
  return switchCapture(request);
}

// The order matters: stop, wait for the stopped status, set the canvas, start. Starting earlier
// would run into a capture that is still closing. A request that is not for an app is a monitor
// here, since areas have no switch method.
int OVScreenShareController::switchCapture(const StartRequest& request) {
  std::shared_ptr<AccountInfo> account = ControllerAccount();
  if (!account) return -3;
  const bool app = request.source == Source::kApp;
  const char* failure = app ? "switchAppShare failed, ret: " : "switchMonitorShare failed, ret: ";
  int result = stopForSwitch(failure);
  // A refused or failed stop ends the switch before a new capture is attempted.
  if (result != 0) return result;
  if (app) {
    KIT_LOG(ALOG_LEVEL_INFO) << "switch app share, id: "
                             << reinterpret_cast<const void*>(request.appId)
                             << ", preferMotion: " << Flag(request.preferMotion) << ALOGEnd();
  } else {
    KIT_LOG(ALOG_LEVEL_INFO) << "switch monitor share, monitor id: "
                             << static_cast<int64_t>(request.monitorId)
                             << ", preferMotion: " << Flag(request.preferMotion) << ALOGEnd();
  }
  // After a timeout the old capture has already been told to stop and no new one is started, so -1
  // here does not mean that the former share goes on.
  if (!waitForCaptureStopped()) {
    KIT_LOG(ALOG_LEVEL_WARN) << failure << -1 << ", the capture did not stop in time." << ALOGEnd();
    return -1;
  }
  SetupOwnSubStreamCanvas(account->getAccountId());
  // Both switches report the new capture's result; a failure is not hidden behind the stop's
  // success.
  result = startCapture(request);
  if (result != 0) KIT_LOG(ALOG_LEVEL_WARN) << failure << result << ALOGEnd();
  return result;
}

// The thread check comes before the stop, so a call from the meeting thread is refused with the
// running capture left as it was.
int OVScreenShareController::stopForSwitch(const char* failureText) {
  // The stopped status is stored on the meeting thread: waiting there would never see it.
  if (OnMeetingThread()) {
    KIT_LOG(ALOG_LEVEL_WARN) << failureText << -1 << ", not on the meeting thread." << ALOGEnd();
    return -1;
  }
  const int result = RtcManager::GetInstance()->stopScreenCapture();
  if (result != 0) KIT_LOG(ALOG_LEVEL_WARN) << failureText << result << ALOGEnd();
  return result;
}

// True once the state is kCaptureStopped, false when the time runs out first.
bool OVScreenShareController::waitForCaptureStopped() {
  const base::ExitStop::ScopedPause waiting;  // out of the exit's count; left once the lock is
  std::unique_lock<KitMutex> lock(captureMutex_);
  // The state is tested before sleeping, so a stop reported between stopScreenCapture and this
  // call is not missed. Later wake-ups with another status go back to waiting for the rest of the
  // time.
  return captureChanged_.wait_for(lock, SwitchStopWait(),
                                  [this] { return captureState_.load() == kCaptureStopped; });
}

// Any status wakes the waiter, whose own test picks out the stopped one.
void OVScreenShareController::storeCaptureState(int status) {
  {
    // The state is atomic, yet the store needs the mutex: without it the change and the notify
    // could fall between the waiter's test and its sleep, and the waiter would then sleep until
    // its timeout.
    std::lock_guard<KitMutex> hold(captureMutex_);
    captureState_.exchange(status);
  }
  // Notified after the lock is released, so the woken thread does not at once block on the mutex.
  captureChanged_.notify_all();
}

void OVScreenShareController::SetSwitchStopWaitForTesting(std::chrono::milliseconds wait) {
  // Stays set for the whole process until changed; passing zero brings back the default wait.
  g_switch_wait_ms = wait.count();
}

// System audio needs an account but neither a meeting nor a running screen share. The engine's
// result is returned unchanged, as in the two methods below.
int OVScreenShareController::startSystemAudioShare() {
  const KitEntry entry;
  if (!ControllerAccount()) return -3;
  return RtcManager::GetInstance()->startSystemAudioLoopbackCapture();
}

int OVScreenShareController::stopSystemAudioShare() {
  const KitEntry entry;
  if (!ControllerAccount()) return -3;
  return RtcManager::GetInstance()->stopSystemAudioLoopbackCapture();
}

// The answer is in `sharing` and the return value is only a status. With -3 `sharing` is left
// untouched, so check the code before reading it.
int OVScreenShareController::isSystemAudioSharing(bool& sharing) {
  const KitEntry entry;
  if (!ControllerAccount()) return -3;
  return RtcManager::GetInstance()->isSystemAudioLoopbackCapturing(&sharing);
}

// Empty both when nobody shares and when there is no meeting.
std::string OVScreenShareController::getScreenSharingAccountId() {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  return meeting ? meeting.record->getScreenSharerAccountId() : std::string();
}

// Not the opposite of amISharing: with no sharer, no account or no meeting both are false. With
// sharer "b" and own id "a", this one is true and amISharing false.
bool OVScreenShareController::isOtherSharing() {
  const KitEntry entry;
  std::string sharer, own;
  int result = 0;
  return readSharer(&sharer, &own, &result) && !sharer.empty() && sharer != own;
}

// Goes by the meeting record, so it stays true while the own capture is paused or being switched,
// as neither of these changes the record here.
bool OVScreenShareController::amISharing() {
  const KitEntry entry;
  std::string sharer, own;
  int result = 0;
  return readSharer(&sharer, &own, &result) && !sharer.empty() && sharer == own;
}

}  // namespace ovroom
