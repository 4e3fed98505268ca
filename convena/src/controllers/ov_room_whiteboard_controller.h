// The meeting whiteboard: the page URL, the JavaScript bridge calls the host runs in the page,
// answers about sharing and drawing rights from the meeting and member records, and the share
// (60, 61) and drawing-permission (62, 63) commands. It keeps no state of its own.
#pragma once

#include <json/json.h>

#include <string>

#include "iov_room_whiteboard_controller.h"

namespace ovroom {

class OVRoomWhiteboardController : public IOVRoomWhiteboardController {
 public:
  std::string getWhiteboardUrl() override;
  std::string login() override;
  std::string logout() override;
  std::string enableDraw() override;
  std::string setToolVisibility() override;
  std::string getWhiteboardSharerAccountId() override;
  bool isDrawEnabled() override;
  bool isMemberDrawEnabled(const std::string& accountId) override;
  bool getMemberExtraFlag(const std::string& accountId) override;
  bool isWhiteboardSharing() override;
  int startWhiteboardShare(const OVCommandCompletion& completion) override;
  int stopWhiteboardShare(const OVCommandCompletion& completion) override;
  int stopMemberWhiteboardShare(const std::string& accountId,
                                const OVCommandCompletion& completion) override;
  int grantDrawPermission(const std::string& accountId,
                          const OVCommandCompletion& completion) override;
  int revokeDrawPermission(const std::string& accountId,
                           const OVCommandCompletion& completion) override;

 private:
  // `accountId` empty: the own share (start or stop); else another member's share (stop).
  int sendShareCommand(int action, const std::string& accountId, bool missingMemberRefused,
                       const OVCommandCompletion& completion);
  int sendPermissionCommand(int action, const std::string& accountId,
                            const OVCommandCompletion& completion);
};

// "WebJSBridge(" + the call object written on one line (members in key order, then a newline)
// + ");". Characters outside ASCII are written as \u escapes (U+2028 and U+2029 end lines in
// older JavaScript engines) and "</" as "<\/", so the text also survives inside an HTML script.
std::string WhiteboardCallText(const std::string& action, const Json::Value& param);

}  // namespace ovroom
