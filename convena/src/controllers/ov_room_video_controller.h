// The kit's one video object: cameras through the media engine's video device manager, with the
// capture list cached until the engine goes or a device event refreshes it; the local preview
// and views; the render mode; and the meeting operations: members' views and streams, own and
// members' cameras as commands to the meeting server, and the focus member.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "controllers/engine_device_manager.h"
#include "iov_room_video_controller.h"
#include "kit/kit_lock.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

struct MeetingScope;

class OVRoomVideoController : public IOVInRoomVideoController {
 public:
  OVRoomVideoController();
  ~OVRoomVideoController() override;
  OVRoomVideoController(const OVRoomVideoController&) = delete;
  OVRoomVideoController& operator=(const OVRoomVideoController&) = delete;

  int setupLocalCanvas(void* view, void* window, int reserved) override;
  int startVideoPreview() override;
  int stopVideoPreview() override;
  int enableInternalRender(bool enable) override;
  int enumCaptureDevices(std::list<OVDeviceInfo>& devices) override;
  int getCurrentCaptureDevice(std::string& devicePath) override;
  int selectCaptureDevice(const std::string& devicePath) override;
  int setVideoProfileType(int32_t type) override;

  int muteMyVideo(bool mute, const OVCommandCompletion& completion) override;
  bool canStartMyVideo() override;
  bool isMyVideoOff() override;
  int subscribeRemoteVideo(const std::string& accountId, int32_t streamType) override;
  int unsubscribeRemoteVideo(const std::string& accountId) override;
  int subscribeRemoteSubStreamVideo(const std::string& accountId) override;
  int unsubscribeRemoteSubStreamVideo(const std::string& accountId) override;
  int setupVideoCanvas(const std::string& accountId, void* view, void* window,
                       int reserved) override;
  int setupSubVideoCanvas(const std::string& accountId, void* view, void* window,
                          int reserved) override;
  std::string getFocusAccountId() override;
  int setFocus(const std::string& accountId, bool focus,
               const OVCommandCompletion& completion) override;
  bool isFocus(const std::string& accountId) override;
  int unmuteMemberVideo(const std::string& accountId,
                        const OVCommandCompletion& completion) override;
  int muteMemberVideo(const std::string& accountId, const OVCommandCompletion& completion) override;
  int muteAllVideo(bool flag, const OVCommandCompletion& completion) override;
  int unmuteAllVideo(const OVCommandCompletion& completion) override;
  bool getVideoControlState() override;

  // Lists the cameras again (the device event dispatcher's entry); 0 or the failure's code.
  int refreshCaptureDevices();

 private:
  enum class Stream { kMain, kSub };

  int setupMemberCanvas(Stream stream, const std::string& accountId, void* view, void* window);
  // The remote member a stream request names: -2 for an unknown account id (logged) or the own.
  int findRemoteMember(const std::string& accountId, MeetingScope* scope, uint64_t* uid);

  KitRecursiveMutex mutex_;  // the device manager and the cache
  std::list<OVDeviceInfo> captureDevices_;
  // Last, so it goes first: no release callback runs once the caches go.
  EngineDeviceManager<ovrtc::IVideoDeviceManager> deviceManager_;
  const EngineTurn turn_;
};

}  // namespace ovroom
