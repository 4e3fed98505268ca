// The records the meeting calls carry: the data of a created or joined meeting (the scheduled
// meeting is a host record). Plain values, copied whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ov_room_records.h"

namespace ovroom {

// A created meeting as the create reply carries it; also the start of a joined one.
struct CreateRovorivData {
  std::string rovorivId;
  std::string rovorivUniqueId;
  std::string shortId;
  std::string lumrtcAppKey;
  std::string avRoomCName;
  std::string avRoomCheckSum;
  std::string avRoomCid;
  std::string sipCid;
  uint64_t avRoomUid = 0;
  uint64_t createTime = 0;
  uint64_t chatRoomId = 0;
  std::string nickName;
  bool coreFlag = false;  // kept for the meeting service; no reply sets it
  bool attendeeRecordOn = false;
  std::string wbKey;
  std::string wbAccid;
  std::string wbToken;
  std::string wbExtra;  // no reply fills it
};

// A joined meeting: the created-meeting fields and the join's own.
struct JoinRovorivData : CreateRovorivData {
  uint64_t duration = 0;
  int audioAllMute = 0;
  bool liveEnable = false;
  bool joinAttendeeRecordOn = false;  // "attendeeRecordOn" of a join reply
  std::string liveUrl;
  std::string pushUrl;
  std::string livePassword;
  std::string liveTitle;
  bool liveChatRoomEnable = true;
  bool liveChatRoomIndependent = true;
  int liveState = 0;
  int liveLayout = 1;
  std::string taskId;
  std::vector<std::string> liveAccountIds;  // members behind "liveAVRoomUids", in array order
};

}  // namespace ovroom
