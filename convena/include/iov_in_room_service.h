// The current meeting as the host sees it from inside: the meeting record, the members, the
// in-room controllers, the host's meeting-level command, invitations, and the two listeners that
// hear every change of the meeting and the media statistics.
//
// ABI notes for hosts: lists are std::list or std::vector as declared, records passed by const
// reference, texts by value. Listeners have no virtual destructor: the kit never deletes them.
// Most reports come on the kit's "RovorivThread", device reports on "DeviceThread", frames on the
// media engine's render thread, and some member and host reports on the messaging SDK's thread.
// A remove or set operation returns only once no report to the previous listener is running on
// another thread, so the host may destroy a listener right after removing it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "iov_in_room_user_info.h"
#include "ov_invite_info.h"

namespace ovroom {

class IOVRoomUserController;
class IOVInRoomAudioController;
class IOVInRoomVideoController;
class IOVScreenShareController;
class IOVRoomLivingController;
class IOVRoomWhiteboardController;
class IOVRoomChatController;
class IOVInRoomBeautyController;
class IOVInRoomRecordController;

// One remote user's audio statistics: three integers of the engine's entry, the last the volume.
struct OVRemoteAudioStats {
  std::string accountId;
  int quality = 0;
  int packetLossRate = 0;
  int volume = 0;
};

// One video layer's statistics: five integers of the engine's layer record.
struct OVVideoLayerStats {
  std::string accountId;
  int values[5] = {0, 0, 0, 0, 0};
};

// An externally rendered frame: the engine's description words reordered, then the host view
// the frame's canvas was set up with (0 without one).
struct OVVideoFrameRecord {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t count = 0;
  uint32_t offsetY = 0;
  uint32_t rotation = 0;
  uint32_t offsetU = 0;
  uint32_t offsetV = 0;
  uint32_t type = 0;
  const uint8_t* data = nullptr;
  void* view = nullptr;
};

class IOVInRoomServiceListener {
 public:
  virtual void onPlayoutDeviceStateChanged(const std::string& deviceId, bool state) = 0;
  virtual void onRecordDeviceStateChanged(const std::string& deviceId, bool state) = 0;
  virtual void onDefaultPlayoutDeviceChanged(const std::string& deviceId) = 0;
  virtual void onDefaultRecordDeviceChanged(const std::string& deviceId) = 0;
  virtual void onVideoDeviceStateChanged(const std::string& deviceId, bool state) = 0;
  virtual void onLocalAudioVolume(int volume) = 0;
  virtual void onVideoFrame(const std::string& accountId, const OVVideoFrameRecord& frame,
                            bool subStream) = 0;
  virtual void reservedSlot() = 0;  // never called by the kit
  virtual void onMemberJoined(const std::string& accountId) = 0;
  // `index`: the member's position in the member list before it was removed.
  virtual void onMemberLeft(const std::string& accountId, int index) = 0;
  virtual void onMemberRemoved(const std::string& accountId) = 0;
  virtual void onMemberNicknameChanged(const std::string& accountId,
                                       const std::string& nickname) = 0;
  // The new host's account id, or an empty list when the host left.
  virtual void onHostChanged(const std::list<std::string>& accountIds) = 0;
  // Both texts empty when the active speaker is cleared.
  virtual void onActiveSpeakerChanged(const std::string& accountId,
                                      const std::string& nickname) = 0;
  virtual void onRemoteAudioVolumes(const std::list<std::pair<std::string, int>>& volumes,
                                    int totalVolume) = 0;
  virtual void onFocusChanged(const std::string& accountId, bool isFocus) = 0;
  virtual void onMemberAudioStateChanged(const std::string& accountId, int state) = 0;
  virtual void onMemberVideoStateChanged(const std::string& accountId, int state) = 0;
  virtual void onAllAudioMuteChanged(bool muted) = 0;
  virtual void onAllVideoMuteChanged(bool muted) = 0;
  virtual void onRoomDurationReceived(const int64_t* duration) = 0;
  virtual void onRoomJoinTime(int64_t seconds) = 0;
  virtual void onRoomLockChanged(bool locked) = 0;
  virtual void onHandsUpChanged(const std::string& accountId, const HandsUpInfo& info) = 0;
  virtual void onAllowSelfAudioOnChanged(bool allowed) = 0;
  virtual void onAllowSelfVideoOnChanged(bool allowed) = 0;
  virtual void onLiveStateChanged(int state) = 0;
  // 0 sharing started, 1 stopped, 2 the own sharing stopped by another member.
  virtual void onScreenShareChanged(const std::string& accountId, int reason) = 0;
  // 0 sharing started, 1 stopped, 2 the own sharing stopped by the host.
  virtual void onWhiteboardShareChanged(const std::string& accountId, int reason) = 0;
  virtual void onWhiteboardDrawPermissionChanged(const std::string& accountId, bool granted) = 0;
  virtual void onInviteInfo(const InviteInfo& invite) = 0;
};

class IOVInRoomStatsListener {
 public:
  virtual void reservedSlot1() = 0;  // never called by the kit
  virtual void reservedSlot2() = 0;  // never called by the kit
  virtual void onRemoteAudioVolumeStats(const std::list<OVRemoteAudioStats>& stats) = 0;
  virtual void onLocalVideoStats(const std::list<OVVideoLayerStats>& stats) = 0;
  virtual void onRemoteVideoStats(const std::list<OVVideoLayerStats>& stats) = 0;
  virtual void onNetworkQuality(const std::string& accountId, int up, int down) = 0;
};

// (code, message) of an invitation.
using InviteCompletion = std::function<void(int code, const std::string& message)>;

class IOVInRoomService {
 public:
  virtual ~IOVInRoomService() {}

  virtual void setListener(IOVInRoomServiceListener* listener) = 0;
  // Clears the listener whatever pointer is given.
  virtual void removeListener(IOVInRoomServiceListener* listener) = 0;
  virtual void setStatsListener(IOVInRoomStatsListener* listener) = 0;
  // Clears the statistics listener whatever pointer is given.
  virtual void removeStatsListener(IOVInRoomStatsListener* listener) = 0;
  virtual IOVRoomUserController* getUserController() = 0;
  virtual IOVInRoomAudioController* getAudioController() = 0;
  virtual IOVInRoomVideoController* getVideoController() = 0;
  virtual IOVScreenShareController* getScreenShareController() = 0;
  virtual IOVRoomLivingController* getLivingController() = 0;
  virtual IOVRoomWhiteboardController* getWhiteboardController() = 0;
  virtual IOVRoomChatController* getChatController() = 0;
  virtual IOVInRoomBeautyController* getBeautyController() = 0;
  virtual IOVInRoomRecordController* getRecordController() = 0;
  // Action 13 (true) or 18 (false) for the whole meeting; always 0.
  virtual int hostCommand(bool flag) = 0;
  virtual bool isRoomLocked() = 0;
  virtual std::shared_ptr<IOVInRoomUserInfo> getMember(const std::string& accountId) = 0;
  virtual std::shared_ptr<IOVInRoomUserInfo> getMyMember() = 0;
  virtual std::string getMyAccountId() = 0;
  virtual bool isMySelf(const std::string& accountId) = 0;
  // Members of roles 1 to 4; always 0.
  virtual int getAllMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) = 0;
  // Members whose role is one of `roles`, in member-list order; always 0.
  virtual int getMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                         const std::vector<int>& roles) = 0;
  virtual int getMemberCount() = 0;
  virtual bool isHost(const std::string& accountId) = 0;
  virtual bool amIHost() = 0;
  virtual std::string getRoomId() = 0;
  virtual bool allowSelfAudioOn() = 0;
  virtual bool allowSelfVideoOn() = 0;
  // Always 0; the completion (when given) hears the reply's code and message on "RovorivThread".
  virtual int invite(const InviteInfo& invite, const InviteCompletion& completion) = 0;
  virtual std::vector<InviteInfo> getInviteList() = 0;
};

}  // namespace ovroom
