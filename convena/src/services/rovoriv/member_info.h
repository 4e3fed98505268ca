// One member of the current meeting. The kit changes a member on its threads while the host
// reads it: every field sits behind the member's own lock, getters copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "iov_in_room_user_info.h"
#include "kit/kit_lock.h"

namespace ovroom {

struct MemberFields {
  std::string accountId;
  std::string nickName;
  std::string memberTag;
  uint64_t avRoomUid = 0;
  int audio = 0;
  int video = 0;
  bool screenSharing = false;
  int clientType = 0;
  int status = 0;
  int upNetworkQuality = 0;
  int downNetworkQuality = 0;
  int roleType = 0;
  bool whiteBoardInteract = false;
  bool extraFlag = false;
  HandsUpInfo handsUp;  // time -1
  // The number of the request whose answer gave this record (PushedChanges::ask): of two records
  // of one account or one uid, the one asked for later is the server's newer word.
  uint64_t askedAt = 0;
};

class MemberInfo : public IOVInRoomUserInfo {
 public:
  MemberInfo(std::string accountId, std::string nickName, uint64_t avRoomUid, int audio, int video,
             bool screenSharing, int clientType, int status, int upNetworkQuality,
             int downNetworkQuality);

  std::string getAccountId() const override { return read().accountId; }
  std::string getNickName() const override { return read().nickName; }
  int getAudioStatus() const override { return read().audio; }
  int getVideoStatus() const override { return read().video; }
  int getUpNetworkQuality() const override { return read().upNetworkQuality; }
  int getDownNetworkQuality() const override { return read().downNetworkQuality; }
  bool isScreenSharing() const override { return read().screenSharing; }
  bool getExtraFlag() const override { return read().extraFlag; }
  HandsUpInfo getHandsUpInfo() const override { return read().handsUp; }
  int getClientType() const override { return read().clientType; }
  int getRoleType() const override { return read().roleType; }
  bool isWhiteboardInteract() const override { return read().whiteBoardInteract; }
  std::string getMemberTag() const override { return read().memberTag; }

  uint64_t getAvRoomUid() const { return read().avRoomUid; }
  void setScreenSharing(bool sharing);

  // A consistent copy of every field.
  MemberFields read() const;
  // Changes fields under the member's lock; `edit` must not call back into the member.
  void update(const std::function<void(MemberFields&)>& edit);

 private:
  mutable KitMutex mutex_;
  MemberFields fields_;
};

// The kit's record behind a shared member (null for a record the kit did not make).
inline std::shared_ptr<MemberInfo> AsMemberInfo(const std::shared_ptr<IOVInRoomUserInfo>& member) {
  return std::dynamic_pointer_cast<MemberInfo>(member);
}

// The uid of a shared member; 0 for a record the kit did not make.
inline uint64_t AvRoomUidOf(const std::shared_ptr<IOVInRoomUserInfo>& member) {
  std::shared_ptr<MemberInfo> info = AsMemberInfo(member);
  return info ? info->getAvRoomUid() : 0;
}

}  // namespace ovroom
