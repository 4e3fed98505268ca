// The chat-room SDK's object wrapper as the kit calls it. Every call ends with a JSON extension
// text that the kit leaves empty. Every callback runs on an SDK thread, never inside the call,
// and goes through the function given to SetCallbackFunction when one is set.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace vok_chatroom {

enum VOKChatRoomEnterStep : int {
  kVOKChatRoomEnterStepInit = 1,
  kVOKChatRoomEnterStepServerConnecting = 2,
  kVOKChatRoomEnterStepServerConnectOver = 3,
  kVOKChatRoomEnterStepRoomAuthing = 4,
  kVOKChatRoomEnterStepRoomAuthOver = 5,  // the room's answer: 200 means entered
};

enum VOKChatRoomLinkCondition : int {
  kVOKChatRoomLinkConditionAlive = 0,
  kVOKChatRoomLinkConditionDeadAndRetry = 1,
};

enum VOKChatRoomExitReason : int {
  kVOKChatRoomExitReasonKickByManager = 1,
  kVOKChatRoomExitReasonRoomInvalid = 2,
  kVOKChatRoomExitReasonKickByMultiSpot = 3,
  kVOKChatRoomExitReasonExit = 5,  // the member's own Exit
};

enum VOKChatRoomMsgType : int {
  kVOKChatRoomMsgTypeText = 0,
  kVOKChatRoomMsgTypeImage = 1,
  kVOKChatRoomMsgTypeFile = 6,
  kVOKChatRoomMsgTypeNotification = 5,
  kVOKChatRoomMsgTypeRobot = 11,
  kVOKChatRoomMsgTypeCustom = 100,
};

// Error codes the SDK makes up itself; others come from the room's server.
constexpr int kVOKChatRoomCodeOk = 200;
constexpr int kVOKChatRoomCodeTimeout = 408;     // no link address answered
constexpr int kVOKChatRoomCodeBadMessage = 414;  // a message text SendMsg cannot read
constexpr int kVOKChatRoomCodeNotInRoom = 1000;  // sending or updating outside the room

// Independent entry: into a room with the IM account's credentials, without an IM login.
struct ChatRoomIndependentEnterInfo {
  std::list<std::string> address;  // "host:port" (https) or a URL, tried in order
  std::string app_key;
  std::string accid;
  std::string token;
};

// Entry after an IM login (Enter): the member's own record in the room.
class ChatRoomEnterInfo {
 public:
  void SetNick(const std::string& nick) { nick_ = nick; }
  const std::string& nick() const { return nick_; }

 private:
  std::string nick_;
};

struct ChatRoomInfo {
  int64_t id = 0;
  std::string name;
  std::string creator_id;
  int online_count = 0;
};

struct ChatRoomMemberInfo {
  int64_t room_id = 0;
  std::string account_id;
  std::string nick;
};

struct ChatRoomMessageSetting {
  bool history_save = true;
};

struct ChatRoomMessage {
  int64_t room_id = 0;
  VOKChatRoomMsgType msg_type = kVOKChatRoomMsgTypeText;
  std::string client_msg_id;
  std::string from_id;
  std::string from_nick;
  std::string msg_attach;
  std::string msg_body;
  int64_t timetag = 0;  // ms since the epoch, the server's
  int32_t sub_type = 0;
};

// A member came or went.
struct ChatRoomNotification {
  enum Kind : int { kMemberIn = 1, kMemberExit = 2 };
  Kind id = kMemberIn;
  std::string target_id;
  std::string target_nick;
};

struct VOKChatRoomExitReasonInfo {
  int code = 0;  // a VOKChatRoomExitReason
};

class ChatRoom {
 public:
  using SDKClosure = std::function<void()>;
  // Receives every callback as a closure; it may run it on a thread of its own choosing.
  using CallbackFunction = std::function<void(const SDKClosure&)>;
  using ReceiveMsgCallback = std::function<void(int64_t room_id, const ChatRoomMessage&)>;
  using ReceiveMsgsCallback =
      std::function<void(int64_t room_id, const std::list<ChatRoomMessage>&)>;
  using NotificationCallback = std::function<void(int64_t room_id, const ChatRoomNotification&)>;
  using SendMsgAckCallback =
      std::function<void(int64_t room_id, int error_code, const ChatRoomMessage&)>;
  using EnterCallback =
      std::function<void(int64_t room_id, VOKChatRoomEnterStep step, int error_code,
                         const ChatRoomInfo&, const ChatRoomMemberInfo&)>;
  using ExitCallback_2 =
      std::function<void(int64_t room_id, int error_code, const VOKChatRoomExitReasonInfo&)>;
  using LinkConditionCallback =
      std::function<void(int64_t room_id, VOKChatRoomLinkCondition condition)>;
  using UpdateMyRoomRoleCallback = std::function<void(int64_t room_id, int error_code)>;

  static bool Init(const std::string& app_install_dir, const std::string& json_extension = "");
  // Leaves every room without a word to the server and stops the SDK's threads; callbacks are
  // forgotten.
  static void Cleanup(const std::string& json_extension = "");
  static void SetCallbackFunction(const CallbackFunction& function);

  static void RegReceiveMsgCb(const ReceiveMsgCallback& cb, const std::string& json_extension = "");
  static void RegReceiveMsgsCb(const ReceiveMsgsCallback& cb,
                               const std::string& json_extension = "");
  static void RegNotificationCb(const NotificationCallback& cb,
                                const std::string& json_extension = "");
  static void RegSendMsgAckCb(const SendMsgAckCallback& cb, const std::string& json_extension = "");
  static void RegEnterCb(const EnterCallback& cb, const std::string& json_extension = "");
  static void RegExitCb_2(const ExitCallback_2& cb, const std::string& json_extension = "");
  static void RegLinkConditionCb(const LinkConditionCallback& cb,
                                 const std::string& json_extension = "");

  // True when entering started (the enter callback then gets steps 1 to 5); false without Init,
  // without an address, app key, account or token, or while the room is entered or entering.
  static bool IndependentEnter(int64_t room_id, const ChatRoomIndependentEnterInfo& info,
                               const std::string& json_extension = "");
  // The same with the private deployment's key negotiation settings, a JSON object text; false
  // when it is not one.
  static bool IndependentEnter2(int64_t room_id, const ChatRoomIndependentEnterInfo& info,
                                const std::string& negotiation_json,
                                const std::string& json_extension = "");
  // Entry with the entry data the IM SDK's chat-room enter request gave; false when it cannot be
  // read.
  static bool Enter(int64_t room_id, const std::string& request_enter_data,
                    const ChatRoomEnterInfo& info, const std::string& json_extension = "");
  // Leaves the room; the exit callback follows with reason kVOKChatRoomExitReasonExit.
  static void Exit(int64_t room_id, const std::string& json_extension = "");

  // The message as a text for SendMsg; empty for an unknown type, text that is not UTF-8, or
  // an attachment and body above kMaxMessageBytes together.
  static std::string CreateRoomMessage(VOKChatRoomMsgType msg_type,
                                       const std::string& client_msg_id, const std::string& attach,
                                       const std::string& msg_body,
                                       const ChatRoomMessageSetting& setting, int64_t timetag = 0,
                                       int32_t sub_type = 0,
                                       const std::string& json_extension = "");
  // One acknowledgement per call, with the server's record of the message (sender and time).
  static void SendMsg(int64_t room_id, const std::string& msg,
                      const std::string& json_extension = "");
  // Changes the member's own nickname in the room; one completion.
  static void UpdateMyRoomRoleAsync(int64_t room_id, const ChatRoomMemberInfo& info, bool notify,
                                    const std::string& notify_ext,
                                    const UpdateMyRoomRoleCallback& cb,
                                    const std::string& json_extension = "");

  static constexpr size_t kMaxMessageBytes = 64 * 1024;
};

}  // namespace vok_chatroom
