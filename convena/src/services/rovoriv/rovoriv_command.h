// The processors of the pushed meeting commands, one per command type (the base class serves the
// host change), and the factory of the meeting service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/http_session_records.h"
#include "ov_invite_info.h"
#include "services/rovoriv/in_room_control_type.h"
#include "services/rovoriv/rovoriv_command_base.h"

namespace ovroom {

class AudioProcesser : public CommandProcesserBase {};
class VideoProcesser : public CommandProcesserBase {};
class FocusProcesser : public CommandProcesserBase {};
class NickChangedProcesser : public CommandProcesserBase {};
class ScreenSharingProcesser : public CommandProcesserBase {};
class MemberRejoinProcesser : public CommandProcesserBase {};
class RovorivStatusProcesser : public CommandProcesserBase {};

class RovorivWhiteboardProcesser : public CommandProcesserBase {
 public:
  void parse() override;

  uint64_t sharerAvRoomUid = 0;
  uint64_t sharedAvRoomUid = 0;
  uint64_t operatorAvRoomUid = 0;
  std::string sharerImAccid;
};

class RovorivHandsUpProcesser : public CommandProcesserBase {
 public:
  void parse() override;

  int64_t handsUpTime = -1;
};

class LiveStreamStatusProcesser : public CommandProcesserBase {
 public:
  // "live_av_room_uids" (states 2 and 3 only) become the account ids of the meeting's members
  // with those uids; without a meeting service the parse ends there.
  void parse() override;

  int state = 0;
  int liveLayout = 1;
  std::string title;
  std::string taskId;
  std::string password;
  bool liveChatRoomIndependent = false;
  bool liveChatRoomEnable = true;
  int liveWebAccessControlLevel = 1;
  std::vector<std::string> liveAccountIds;
};

class InviteProcesser : public CommandProcesserBase {
 public:
  void parse() override;

  InviteInfo invite;
};

class PreRovorivStatusProcesser : public CommandProcesserBase {
 public:
  void parse() override;

  std::vector<RoomItem> rovorivList;
};

// Reads one invitation object: "inviteType" only next to "inviterUid".
void ReadInviteInfo(const Json::Value& object, InviteInfo* invite);

// The processor of a meeting-service command type (60-63, 100-107, 111, 114, 115); null for any
// other type.
std::unique_ptr<CommandProcesserBase> CreateRovorivCommandProcesser(InRoomControlType type);

}  // namespace ovroom
