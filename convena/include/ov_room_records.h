// The meeting records the host sees: a meeting's scene roles, media controls and settings, its
// live-stream record and whiteboard credentials, and a scheduled meeting. Plain values, copied
// whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovroom {

struct RoomSceneRole {
  int roleType = 0;
  int maxCount = 0;
  std::vector<std::string> accountIds;
};

struct RoomControl {
  int attendeeOff = 0;
  int type = 0;  // 0 audio, 1 video
};

struct RoomScene {
  std::string code;
  std::vector<RoomSceneRole> roleTypes;
};

struct RoomSettings {
  RoomScene scene;
  std::vector<RoomControl> controls;
  bool attendeeAudioOff = false;
  bool attendeeRecordOn = false;
};

// The live-stream record of a meeting.
struct OVRoomLiveInfo {
  bool enabled = false;
  int webAccessControlLevel = 0;
  std::string liveUrl;
  bool chatRoomEnabled = true;
  bool chatRoomIndependent = true;
  int layout = 0;
  std::string reserved1;
  std::string reserved2;
  std::string title;
  std::string password;
  std::string reserved3;
  std::string pushUrl;
  std::string reserved4;
  int state = 0;
  std::vector<std::string> liveAccountIds;
};

// What the whiteboard logs in with; the fourth text stays empty.
struct WhiteboardCredentials {
  std::string appKey;
  std::string account;
  std::string token;
  std::string extra;
};

// One scheduled meeting.
struct RoomItem {
  uint64_t rovorivUniqueId = 0;  // the server's key of the meeting
  int64_t startTime = 0;
  int64_t endTime = 0;
  int64_t createTime = 0;
  int64_t updateTime = 0;
  std::string rovorivId;
  std::string subject;
  std::string password;
  std::string extraData;
  RoomSettings settings;
  int status = 0;
  bool liveEnable = false;
  int liveWebAccessControlLevel = 0;
  std::string liveUrl;
};

}  // namespace ovroom
