// The meeting whiteboard: a web page the host shows in its own web view. The controller gives
// the page's URL and the JavaScript calls the host runs in it, and sends the whiteboard share and
// drawing-permission commands. Call texts are safe to run as they are: every text inside is a
// valid JavaScript string literal whatever the nickname or token holds.
#pragma once

#include <string>

#include "ov_command_completion.h"

namespace ovroom {

class IOVRoomWhiteboardController {
 public:
  virtual ~IOVRoomWhiteboardController() {}

  virtual std::string getWhiteboardUrl() = 0;
  // Empty without a meeting record.
  virtual std::string login() = 0;
  virtual std::string logout() = 0;
  // Empty without the own member record.
  virtual std::string enableDraw() = 0;
  virtual std::string setToolVisibility() = 0;
  virtual std::string getWhiteboardSharerAccountId() = 0;
  virtual bool isDrawEnabled() = 0;
  virtual bool isMemberDrawEnabled(const std::string& accountId) = 0;
  virtual bool getMemberExtraFlag(const std::string& accountId) = 0;
  // The own member shares the whiteboard.
  virtual bool isWhiteboardSharing() = 0;
  // 0 sent, -1 no meeting, -2 member not found, -3 not logged in.
  virtual int startWhiteboardShare(const OVCommandCompletion& completion) = 0;
  virtual int stopWhiteboardShare(const OVCommandCompletion& completion) = 0;
  virtual int stopMemberWhiteboardShare(const std::string& accountId,
                                        const OVCommandCompletion& completion) = 0;
  virtual int grantDrawPermission(const std::string& accountId,
                                  const OVCommandCompletion& completion) = 0;
  virtual int revokeDrawPermission(const std::string& accountId,
                                   const OVCommandCompletion& completion) = 0;
};

}  // namespace ovroom
