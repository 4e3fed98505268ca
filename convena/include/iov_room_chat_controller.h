// The text chat room of the current meeting: entering and leaving it, sending text, and the
// listener that hears incoming messages, the room's exit and its link condition.
//
// ABI notes for hosts: texts by const reference, records by const reference. Every listener
// call, send completion and role completion comes on the kit's "ChatroomService" thread; the
// progress callback comes there for the enter steps and on the kit's transfer thread when the
// link-address request or the entry itself fails. Messages and acknowledgements reach the host as
// JSON object texts (multi-line, tab-indented, ending with a newline) with the members "content",
// "msgTime", "msgType" ("msg"), "nickName", "roomId", "sendByme" and "sendFlag".
#pragma once

#include <functional>
#include <map>
#include <string>

namespace ovroom {

// A message to send. Type 0 is text; another type carries the text as the message body.
struct OVRoomChatMessage {
  int messageType = 0;
  std::string text;
  // "sendflag" is given back in the acknowledgement's "sendFlag".
  std::map<std::string, std::string> extension;
};

// The member's own record in the room.
struct OVRoomChatRoleInfo {
  std::string nickname;
  std::string roleInfo;  // stored only
};

class IOVRoomChatListener {
 public:
  virtual ~IOVRoomChatListener() {}
  virtual void onExit(int errorCode, int exitReason) = 0;
  // `code` is always 200.
  virtual void onMessage(int code, const std::string& json) = 0;
  virtual void onLinkCondition(int condition) = 0;
};

class IOVRoomChatController {
 public:
  // (enter step, code): steps 1 to 5 of the entry, step 5 with 200 once in the room; (-1, code)
  // when the link-address request failed; (3, code) when the entry could not start; (5, code)
  // when the room refused every attempt.
  using ProgressCallback = std::function<void(int step, int code)>;
  using RoleCompletion = std::function<void(int code)>;
  using SendCompletion = std::function<void(int code, const std::string& json)>;

  virtual ~IOVRoomChatController() {}

  // Readies the chat-room SDK; always true.
  virtual bool init() = 0;
  // Stops the controller's thread for good and shuts the SDK down.
  virtual void cleanup() = 0;
  // The chat-room switch of the global configuration is on and the meeting has a chat room.
  virtual bool isChatroomEnabled() = 0;
  virtual void setListener(IOVRoomChatListener* listener) = 0;
  // Clears the listener whatever pointer is given.
  virtual void removeListener(IOVRoomChatListener* listener) = 0;
  virtual void loginChatroom(const ProgressCallback& progress) = 0;
  virtual void logoutChatroom() = 0;
  // Leaves and enters again; the earlier progress callback is dropped.
  virtual void reloginChatroom() = 0;
  virtual void updateMyRoomRoleAsync(const OVRoomChatRoleInfo& role,
                                     const RoleCompletion& completion) = 0;
  // Every acknowledgement goes to the completion of the latest call.
  virtual void sendMessage(const OVRoomChatMessage& message, const SendCompletion& completion) = 0;
};

}  // namespace ovroom
