// What the host does before it joins a meeting: schedule, edit, cancel and list meetings at the
// meeting server (the last list is kept), hear the server's list updates, upload a file, and the
// audio, video and beauty controllers, which the in-room service hands out again in a meeting.
//
// ABI notes for hosts: records are passed by const reference and copied; lists are std::list.
// Completions and listener calls come on the kit's "PreRovorivThread" (the upload's on the
// messaging SDK's thread). Listeners have no virtual destructor: the kit never deletes them.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "iov_room_audio_controller.h"
#include "iov_room_beauty_controller.h"
#include "iov_room_video_controller.h"
#include "ov_room_records.h"

namespace ovroom {

class IOVPreRoomServiceListener {
 public:
  virtual void reservedSlot() = 0;  // never called by the kit
  virtual void onRoomListChanged(const std::list<RoomItem>& items) = 0;
};

// Device reports, on the kit's "DeviceThread".
class IOVRoomDeviceListener {
 public:
  virtual void onPlayoutDeviceStateChanged(const std::string& deviceId, bool state) = 0;
  virtual void onRecordDeviceStateChanged(const std::string& deviceId, bool state) = 0;
  virtual void onDefaultPlayoutDeviceChanged(const std::string& deviceId) = 0;
  virtual void onDefaultRecordDeviceChanged(const std::string& deviceId) = 0;
  virtual void onVideoDeviceStateChanged(const std::string& deviceId, bool state) = 0;
  virtual void onLocalAudioVolume(int volume) = 0;
};

using ScheduleRoomCompletion =
    std::function<void(int code, const std::string& message, const RoomItem& item)>;
using PreRoomCompletion = std::function<void(int code, const std::string& message)>;
using RoomListCompletion =
    std::function<void(int code, const std::string& message, const std::list<RoomItem>& items)>;
using UploadFileCompletion = std::function<void(int code, const std::string& message,
                                                const int& tag, const std::string& url)>;

// Codes of the completions: the HTTP status when it is not 200, else the reply's own code.
class IOVPreRoomService {
 public:
  virtual ~IOVPreRoomService() {}

  // The completion gets the meeting as the server stored it (a default record on failure).
  virtual void scheduleRoom(const RoomItem& item, const ScheduleRoomCompletion& completion) = 0;
  virtual void editRoom(const RoomItem& item, const PreRoomCompletion& completion) = 0;
  virtual void cancelRoom(const int64_t& rovorivUniqueId, const PreRoomCompletion& completion) = 0;
  // 0 and a copy of the kept meeting; -2 when none is kept under that id.
  virtual int getRoomItem(const int64_t& rovorivUniqueId, RoomItem& item) = 0;
  // Lists the meetings of statuses 0 and 1 plus those of `statuses` among 2 to 5, and keeps
  // them. On failure the completion gets the kept list.
  virtual void getRoomList(std::list<int> statuses, const RoomListCompletion& completion) = 0;
  // Created on the first call; valid until the kit's `release`.
  virtual IOVPreRoomBeautyController* getBeautyController() = 0;
  virtual IOVPreRoomAudioController* getAudioController() = 0;
  virtual IOVPreRoomVideoController* getVideoController() = 0;
  virtual void uploadFile(const int& tag, const std::string& filePath,
                          const UploadFileCompletion& completion) = 0;
  virtual void setListener(IOVPreRoomServiceListener* listener) = 0;
  // Clears the listener whatever pointer is given.
  virtual void removeListener(IOVPreRoomServiceListener* listener) = 0;
  virtual void setDeviceListener(IOVRoomDeviceListener* listener) = 0;
  // Clears the device listener whatever pointer is given.
  virtual void removeDeviceListener(IOVRoomDeviceListener* listener) = 0;
};

}  // namespace ovroom
