// Creating, joining and leaving a meeting, and the life-cycle reports of the current meeting.
//
// ABI notes for hosts: records by const reference, completions as std::function; completions run
// on the kit's transfer thread and life-cycle reports on its "RovorivThread" (some on the caller's
// thread), so a listener must accept any thread. The listener has no virtual destructor: the kit
// never deletes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "iov_room_info.h"
#include "ov_room_records.h"

namespace ovroom {

struct JoinParams {
  std::string roomId;
  std::string hostData;  // carried along, never read by the kit
  std::string nickName;
  std::string memberTag;
  std::string password;
};

struct JoinOptions {
  bool videoOff = false;
  bool audioOff = false;
  bool hostFlag = false;  // carried along, never read by the kit
};

struct CreateRoomParams {
  std::string roomId;
  std::string hostData;  // carried along, never read by the kit
  std::string nickName;
  std::string memberTag;
  std::string password;
  std::string hostExtra;  // carried along, never read by the kit
  std::vector<RoomSceneRole> sceneRoles;
  std::vector<RoomControl> controls;
  std::string extraData;
};

struct CreateRoomOptions {
  bool videoOff = false;
  bool audioOff = false;
  bool hostFlag = false;  // carried along, never read by the kit
  bool attendeeRecordOff = false;
  bool chatRoomOff = false;
};

// (code, message) of the create or join request.
using RoomCompletion = std::function<void(int code, const std::string& message)>;

class IOVRoomLifeCycleListener {
 public:
  virtual void onRoomEnded() = 0;
  virtual void onRoomConnecting() = 0;
  virtual void onRoomConnected() = 0;
  // 1 the meeting could not be created, 2 its information was refused, 3 the media engine did
  // not start, 4 the media channel join was refused, 10000 + code the IM login failed, or the
  // media engine's join result.
  virtual void onRoomJoinFailed(int reason) = 0;
  virtual void onRoomLeft() = 0;
  // 1 left, 2 ended by this host, 5 taken over by another client, else the media disconnect.
  virtual void onRoomDisconnected(int reason) = 0;
  virtual void onRoomConnectionLost() = 0;
  virtual void onRoomReconnected() = 0;
  virtual void onRoomReconnectFailed() = 0;
};

class IOVRoomService {
 public:
  virtual ~IOVRoomService() {}

  virtual void setLifeCycleListener(IOVRoomLifeCycleListener* listener) = 0;
  // Clears the listener whatever pointer is given.
  virtual void removeLifeCycleListener(IOVRoomLifeCycleListener* listener) = 0;
  // 0 started; -3 without a login.
  virtual int createRoom(const CreateRoomParams& params, const CreateRoomOptions& options,
                         const RoomCompletion& completion) = 0;
  // 0 started (logged in: as the account, else anonymously); -3 without an authentication service.
  virtual int joinRoom(const JoinParams& params, const JoinOptions& options,
                       const RoomCompletion& completion) = 0;
  // Leaves the meeting (and with `finish` ends it for everybody); -3 when not logged in, the
  // leave happens all the same.
  virtual int leaveCurrentRoom(bool finish) = 0;
  // The current meeting; null when there is none. Valid until the meeting ends.
  virtual IOVRoomInfo* getRoomInfo() = 0;
};

}  // namespace ovroom
