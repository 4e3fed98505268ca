// The current meeting's record, which the host reads through IOVRoomInfo while the kit's threads
// fill and change it: every field sits behind the record's own lock and the getters copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "iov_room_info.h"
#include "kit/kit_lock.h"
#include "services/rovoriv/member_list.h"

namespace ovroom {

struct RovorivFields {
  std::string roomId;
  std::string subject;
  std::string password;
  std::string hostAccountId;
  std::string focusAccountId;
  std::string screenSharerAccountId;
  std::string activeSpeakerAccountId;
  std::string avRoomCid;
  std::string whiteboardSharerAccountId;
  bool audioAllMute = false;
  bool videoAllMute = false;
  int joinControlType = 1;  // 2: locked
  int64_t createTime = 0;
  int64_t duration = 0;
  int64_t chatRoomId = 0;
  std::string nickName;
  std::string sipCid;
  int64_t startTime = 0;
  int64_t endTime = 0;  // kept only for type 3
  int type = 0;
  std::string shortId;
  bool allowSelfAudioOn = true;
  bool allowSelfVideoOn = true;
  bool whiteboardSharing = false;
  int64_t whiteboardSharerUid = 0;
  int64_t whiteboardSharedUid = 0;
  int64_t whiteboardOperatorUid = 0;
  int shareMode = 0;
  std::string whiteboardOwnerImAccid;
  uint64_t avRoomUid = 0;
  std::string rovorivUniqueId;
  bool attendeeRecordOn = false;
  WhiteboardCredentials whiteboardCredentials;
  OVRoomLiveInfo liveInfo;
  RoomSettings settings;
  std::string extraData;
};

class RovorivInfo : public IOVRoomInfo {
 public:
  std::string getRovorivUniqueId() const override { return read().rovorivUniqueId; }
  std::string getRoomId() const override { return read().roomId; }
  std::string getShortId() const override { return read().shortId; }
  std::string getSipCid() const override { return read().sipCid; }
  std::string getSubject() const override { return read().subject; }
  std::string getPassword() const override { return read().password; }
  int64_t getStartTime() const override { return read().startTime; }
  int64_t getEndTime() const override { return read().endTime; }
  bool isAudioAllMute() const override { return read().audioAllMute; }
  bool isVideoAllMute() const override { return read().videoAllMute; }
  bool isRoomLocked() const override { return read().joinControlType == 2; }
  std::string getHostAccountId() const override { return read().hostAccountId; }
  std::string getFocusAccountId() const override { return read().focusAccountId; }
  std::string getScreenSharerAccountId() const override { return read().screenSharerAccountId; }
  std::string getWhiteboardSharerAccountId() const override {
    return read().whiteboardSharerAccountId;
  }
  std::string getActiveSpeakerAccountId() const override { return read().activeSpeakerAccountId; }
  int64_t getDuration() const override { return read().duration; }
  int64_t getCreateTime() const override { return read().createTime; }
  int getRoomType() const override { return read().type; }
  OVRoomLiveInfo getLiveInfo() const override { return read().liveInfo; }
  // The two flags go into the copy only; the record itself is not written.
  RoomSettings getRoomSettings() const override;
  void getRoomUidList(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) const override;
  std::string getExtraData() const override { return read().extraData; }
  bool isWhiteboardSharing() const override { return read().whiteboardSharing; }
  int64_t getWhiteboardSharerUid() const override { return read().whiteboardSharerUid; }
  int64_t getWhiteboardSharedUid() const override { return read().whiteboardSharedUid; }
  int64_t getWhiteboardOperatorUid() const override { return read().whiteboardOperatorUid; }
  int getShareMode() const override { return read().shareMode; }
  std::string getWhiteboardOwnerImAccid() const override { return read().whiteboardOwnerImAccid; }
  WhiteboardCredentials getWhiteboardCredentials() const override {
    return read().whiteboardCredentials;
  }

  // A consistent copy of every field.
  RovorivFields read() const;
  // Changes fields under the record's lock; `edit` must not call back into the record.
  void update(const std::function<void(RovorivFields&)>& edit);

  // The member list whose copy getRoomUidList returns: the meeting service's own list while this
  // is its current record, so an admission copies nothing; a fixed copy once the record is
  // retired or the meeting over.
  void shareMembers(std::shared_ptr<const MemberList> members);
  void keepMembersAsTheyAre();

 private:
  mutable KitMutex mutex_;
  RovorivFields fields_;
  std::shared_ptr<const MemberList> sharedMembers_;
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> keptMembers_;
};

}  // namespace ovroom
