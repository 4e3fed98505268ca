// The kit's video controls: cameras, the local preview and view, the video profile and the
// render mode before any meeting, and in a meeting the members' views and streams, the own and
// the members' cameras (as commands to the meeting server) and the focus member.
//
// ABI notes for hosts: views and windows are the host's opaque values (pointers), handed back
// with each frame or given to the engine's own renderer; the controller belongs to the kit (the
// pre-room service) and stays valid until `release`.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "iov_room_audio_controller.h"

namespace ovroom {

// Results as the audio controller's, plus -2 for an account id that names no member (or the
// local user, for the stream requests).
class IOVPreRoomVideoController {
 public:
  virtual ~IOVPreRoomVideoController() {}

  // The third argument is not used.
  virtual int setupLocalCanvas(void* view, void* window, int reserved) = 0;
  virtual int startVideoPreview() = 0;
  virtual int stopVideoPreview() = 0;
  // Re-creates the media engine; refused (-1) during a meeting.
  virtual int enableInternalRender(bool enable) = 0;
  // Appends the cameras to `devices` (not cleared first).
  virtual int enumCaptureDevices(std::list<OVDeviceInfo>& devices) = 0;
  virtual int getCurrentCaptureDevice(std::string& devicePath) = 0;
  virtual int selectCaptureDevice(const std::string& devicePath) = 0;
  virtual int setVideoProfileType(int32_t type) = 0;
};

// The own camera changes only when the server's video command comes back.
class IOVInRoomVideoController : public IOVPreRoomVideoController {
 public:
  virtual int muteMyVideo(bool mute, const OVCommandCompletion& completion) = 0;
  virtual bool canStartMyVideo() = 0;
  virtual bool isMyVideoOff() = 0;
  // Stream type 0 asks for the high quality, any other value for the low one.
  virtual int subscribeRemoteVideo(const std::string& accountId, int32_t streamType) = 0;
  virtual int unsubscribeRemoteVideo(const std::string& accountId) = 0;
  virtual int subscribeRemoteSubStreamVideo(const std::string& accountId) = 0;
  virtual int unsubscribeRemoteSubStreamVideo(const std::string& accountId) = 0;
  // The fourth argument is not used; an empty or the own account id sets the local view.
  virtual int setupVideoCanvas(const std::string& accountId, void* view, void* window,
                               int reserved) = 0;
  virtual int setupSubVideoCanvas(const std::string& accountId, void* view, void* window,
                                  int reserved) = 0;
  virtual std::string getFocusAccountId() = 0;
  virtual int setFocus(const std::string& accountId, bool focus,
                       const OVCommandCompletion& completion) = 0;
  virtual bool isFocus(const std::string& accountId) = 0;
  virtual int unmuteMemberVideo(const std::string& accountId,
                                const OVCommandCompletion& completion) = 0;
  virtual int muteMemberVideo(const std::string& accountId,
                              const OVCommandCompletion& completion) = 0;
  virtual int muteAllVideo(bool flag, const OVCommandCompletion& completion) = 0;
  virtual int unmuteAllVideo(const OVCommandCompletion& completion) = 0;
  virtual bool getVideoControlState() = 0;
};

}  // namespace ovroom
