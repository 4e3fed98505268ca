// A member of the current meeting as the host sees it.
//
// ABI notes for hosts: texts are returned by value; the record is shared through
// std::shared_ptr<IOVInRoomUserInfo> and may be read from any thread while the kit updates it.
#pragma once

#include <cstdint>
#include <string>

namespace ovroom {

// A raised hand: its status and the time it was raised (-1 when none is known).
struct HandsUpInfo {
  int status = 0;
  int64_t time = -1;
};

class IOVInRoomUserInfo {
 public:
  virtual ~IOVInRoomUserInfo() {}

  virtual std::string getAccountId() const = 0;
  virtual std::string getNickName() const = 0;
  virtual int getAudioStatus() const = 0;
  virtual int getVideoStatus() const = 0;
  virtual int getUpNetworkQuality() const = 0;
  virtual int getDownNetworkQuality() const = 0;
  virtual bool isScreenSharing() const = 0;
  virtual bool getExtraFlag() const = 0;
  virtual HandsUpInfo getHandsUpInfo() const = 0;
  virtual int getClientType() const = 0;
  virtual int getRoleType() const = 0;
  virtual bool isWhiteboardInteract() const = 0;
  virtual std::string getMemberTag() const = 0;
};

}  // namespace ovroom
