// The current meeting as the host reads it (IOVRoomService::getRoomInfo).
//
// ABI notes for hosts: texts and records are returned by value; every getter may be called from
// any thread while the kit updates the meeting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iov_in_room_user_info.h"
#include "ov_room_records.h"

namespace ovroom {

class IOVRoomInfo {
 public:
  virtual ~IOVRoomInfo() {}

  virtual std::string getRovorivUniqueId() const = 0;
  virtual std::string getRoomId() const = 0;
  virtual std::string getShortId() const = 0;
  virtual std::string getSipCid() const = 0;
  virtual std::string getSubject() const = 0;
  virtual std::string getPassword() const = 0;
  virtual int64_t getStartTime() const = 0;
  // 0 unless the meeting's type is 3.
  virtual int64_t getEndTime() const = 0;
  virtual bool isAudioAllMute() const = 0;
  virtual bool isVideoAllMute() const = 0;
  virtual bool isRoomLocked() const = 0;
  virtual std::string getHostAccountId() const = 0;
  virtual std::string getFocusAccountId() const = 0;
  virtual std::string getScreenSharerAccountId() const = 0;
  virtual std::string getWhiteboardSharerAccountId() const = 0;
  virtual std::string getActiveSpeakerAccountId() const = 0;
  virtual int64_t getDuration() const = 0;
  virtual int64_t getCreateTime() const = 0;
  virtual int getRoomType() const = 0;
  virtual OVRoomLiveInfo getLiveInfo() const = 0;
  // The attendee audio-off and recording flags of the meeting; no scene, no controls.
  virtual RoomSettings getRoomSettings() const = 0;
  virtual void getRoomUidList(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) const = 0;
  virtual std::string getExtraData() const = 0;
  virtual bool isWhiteboardSharing() const = 0;
  virtual int64_t getWhiteboardSharerUid() const = 0;
  virtual int64_t getWhiteboardSharedUid() const = 0;
  virtual int64_t getWhiteboardOperatorUid() const = 0;
  virtual int getShareMode() const = 0;
  virtual std::string getWhiteboardOwnerImAccid() const = 0;
  virtual WhiteboardCredentials getWhiteboardCredentials() const = 0;
};

}  // namespace ovroom
