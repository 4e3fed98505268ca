// The meeting's text chat room through the chat-room SDK: the link-address request, the
// independent entry (or the entry with the IM SDK's entry data), bounded re-entries when the
// room refuses, text messages and their acknowledgements as JSON, and the member's nickname.
//
// Every SDK callback runs on the controller's thread 4 "ChatroomService". The controller's
// members sit behind one mutex; the host's callbacks and listener are called outside it. The
// meeting service owns the controller and, through it, thread 4: what runs there stops when the
// kit lets that service go (OwnThreadCallback), which joins thread 4 before the controller goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "extension/thread/framework_thread.h"
#include "iov_room_chat_controller.h"
#include "kit/borrowed_callback.h"
#include "kit/kit_lock.h"
#include "kit/listener_slot.h"
#include "vok_chatroom/vok_chatroom_sdk.h"

namespace ovroom {

class GetChatroomInfoResponse;

// The private deployment's key negotiation settings for IndependentEnter2, read from the
// "server.config" at `configPath`: "nego_key_enca_key_parta", "nego_key_enca_key_partb" (texts)
// and "nego_key_enca_key_version" (integer) into "private_config", "hand_shake_type",
// "nego_key_neca" and "comm_enca" (integers) into "public_config", each only when present (of
// another type it is skipped); written compact with a closing newline. False when the file
// cannot be read or gives none of them.
bool ReadChatroomNegotiation(const std::string& configPath, std::string* json);

class OVRoomChatController : public IOVRoomChatController {
 public:
  // Entries the room refuses are retried after these delays; once they are used up the last
  // refusal is reported as (5, code) and the room is left.
  static const std::vector<int64_t>& DefaultRetryDelaysMs();

  // `owner` lends the service that owns this controller; it outlives the controller.
  OVRoomChatController(bool privateDeployment, const Lendable& owner);
  ~OVRoomChatController() override;

  bool init() override;
  void cleanup() override;
  bool isChatroomEnabled() override;
  void setListener(IOVRoomChatListener* listener) override;
  void removeListener(IOVRoomChatListener* listener) override;
  void loginChatroom(const ProgressCallback& progress) override;
  void logoutChatroom() override;
  void reloginChatroom() override;
  void updateMyRoomRoleAsync(const OVRoomChatRoleInfo& role,
                             const RoleCompletion& completion) override;
  void sendMessage(const OVRoomChatMessage& message, const SendCompletion& completion) override;

  void setRetryDelaysMs(const std::vector<int64_t>& delays);

 private:
  // A new entry: `retry` keeps the attempt count (and the road the host started).
  void startEnter(bool retry);
  void onChatroomInfo(uint64_t generation, const GetChatroomInfoResponse& reply);
  void enterIndependentChatroom(int64_t roomId);
  void requestChatroomEnter(int64_t roomId);
  void onChatRoomRequestEnterCallback(int64_t roomId, int errorCode, const std::string& result);
  // The entry could not start: (3, code), then the room is left.
  void failEntry(int code);
  // In the room: the refusal count starts again and the meeting's nickname becomes the own one.
  void onEntered();
  void onRoomRefused(int code);

  void OnReceiveMsgCallback(int64_t roomId, const vok_chatroom::ChatRoomMessage& message);
  void OnSendMsgCallback(int64_t roomId, int errorCode,
                         const vok_chatroom::ChatRoomMessage& message);
  void OnEnterCallback(int64_t roomId, vok_chatroom::VOKChatRoomEnterStep step, int errorCode,
                       const vok_chatroom::ChatRoomInfo& room,
                       const vok_chatroom::ChatRoomMemberInfo& member);
  void OnExitCallback(int64_t roomId, int errorCode,
                      const vok_chatroom::VOKChatRoomExitReasonInfo& reason);
  void OnRegLinkConditionCallback(int64_t roomId, vok_chatroom::VOKChatRoomLinkCondition condition);

  // `task` for thread 4: it does nothing once the kit let the owner go.
  template <typename Task>
  auto onOwnThread(Task task) const {
    return OwnThreadCallback(&owner_, std::move(task));
  }
  void reportProgress(int step, int code);
  int64_t chatRoomId() const;

  const bool privateDeployment_;
  const Lendable& owner_;
  std::atomic<bool> independent_{false};

  mutable KitMutex mutex_;  // every member below
  int64_t chatRoomId_ = 0;
  std::string enterData_;
  vok_chatroom::ChatRoomIndependentEnterInfo independentInfo_;
  std::string sendFlag_;
  std::string nickname_;
  std::string roleText_;
  ProgressCallback progress_;
  SendCompletion sendCompletion_;
  std::vector<int64_t> retryDelaysMs_;
  size_t refusals_ = 0;
  // Bumped by every host entry and every leave: a retry or link reply of an earlier road finds
  // it changed and does nothing.
  uint64_t generation_ = 0;

  ListenerSlot<IOVRoomChatListener> listener_;
  std::unique_ptr<obase::FrameworkThread> thread_;
  base::scoped_refptr<base::SingleThreadTaskRunner> runner_;  // thread 4's, set once at the start
};

}  // namespace ovroom
