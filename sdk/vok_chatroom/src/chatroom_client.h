// The stand-in's rooms: a small client of the fake meeting server's "/chatroom/" endpoints (or,
// for unit tests, of an in-process stand-in for them). Exchanges run on a request thread; every
// callback runs on the callback thread; each entered room long-polls "/chatroom/poll" on a
// thread of its own. The clean-up never waits for the network: it wakes the polls and ends the
// exchange under way, whose callbacks are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chatroom_wire.h"
#include "request_thread.h"
#include "standin_http.h"
#include "stopped_threads.h"
#include "task_thread.h"
#include "vok_chatroom/vok_chatroom_sdk.h"
#include "vok_chatroom/vok_chatroom_standin_control.h"

namespace vok_chatroom {
namespace internal {

// The transport and threads of the messaging SDK stand-in, whose server this one shares.
using vok::internal::HttpClient;
using vok::internal::HttpExchange;
using vok::internal::HttpResult;
using vok::internal::RequestThread;
using vok::internal::RunHttpExchange;
using vok::internal::StoppedThreads;
using vok::internal::TaskThread;
using vok::internal::TransferAbort;

struct Callbacks {
  ChatRoom::CallbackFunction dispatcher;
  ChatRoom::ReceiveMsgCallback receive;
  ChatRoom::ReceiveMsgsCallback receive_batch;
  ChatRoom::NotificationCallback notification;
  ChatRoom::SendMsgAckCallback ack;
  ChatRoom::EnterCallback enter;
  ChatRoom::ExitCallback_2 exit;
  ChatRoom::LinkConditionCallback link;
};

class ChatClient {
 public:
  static ChatClient& Get();

  bool Init();
  void Cleanup();
  // Sets one callback under the lock.
  template <typename Member, typename Value>
  void Set(Member member, const Value& value) {
    std::lock_guard<std::mutex> hold(mutex_);
    callbacks_.*member = value;
  }

  bool Enter(int64_t room_id, const standin::EnterRecord& entry);
  void Exit(int64_t room_id);
  void Send(int64_t room_id, const std::string& text);
  void UpdateRole(int64_t room_id, const std::string& nick,
                  const ChatRoom::UpdateMyRoomRoleCallback& cb);

  // An item as the long poll brings it, read and delivered on the callback thread; with the
  // `poll` that read it, only while that poll still serves the room.
  void DeliverItem(int64_t room_id, const Json::Value& item, const TransferAbort* poll = nullptr);

  // The test controls.
  void SetLocalServer(bool local);
  void ScriptEnterCodes(const std::vector<int>& codes);
  void RefuseNextEnter();
  void HoldPollRetries(bool hold);
  standin::EnterRecord LastEnter();
  int EnterCount();
  int HandedOnCount();
  std::string LastRoleNick();
  std::vector<std::string> SentMessages();
  void ResetJournal();

 private:
  struct Room {
    int64_t id = 0;
    bool entered = false;
    std::string link;  // the address that answered
    std::string session;
    std::string accid;
    std::string nick;
    std::shared_ptr<TransferAbort> poll_stop;
    std::thread poll;
  };

  ChatClient() = default;

  // Queues `task` for the callback thread, through the dispatcher when one is set; with the
  // `poll` that asks, only while that poll runs.
  void Deliver(std::function<void(const Callbacks&)> task, const TransferAbort* poll = nullptr);
  bool Request(RequestThread::Task task);
  // `abort` ends the exchange early.
  HttpResult Post(const std::string& link, const std::string& path, const Json::Value& body,
                  TransferAbort* abort);
  // The envelope code of a reply (408 unreachable, the HTTP status, 500 unreadable).
  static int ReplyCode(const HttpResult& result, Json::Value* reply);

  void RunEntry(int64_t room_id, const standin::EnterRecord& entry, TransferAbort* abort);
  int AskToEnter(const standin::EnterRecord& entry, TransferAbort* abort, std::string* link,
                 Json::Value* reply);
  // Marks the room entered and starts its poll; false when it was left meanwhile.
  bool Admit(int64_t room_id, const std::string& link, const std::string& session);
  bool IsLocal();
  void DeliverSteps(int64_t room_id, int last_code, const ChatRoomInfo& room,
                    const ChatRoomMemberInfo& member);
  // Takes the room out and wakes its poll, which ends on its own thread without being waited for
  // (joined by the next entry or the clean-up); with `poll`, only a room that poll still serves.
  // False when no such room was there.
  bool Forget(int64_t room_id, const TransferAbort* poll = nullptr);
  void DeliverExit(int64_t room_id, int code, int reason);
  void PollLoop(int64_t room_id, std::string link, std::string session,
                std::shared_ptr<TransferAbort> stop);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool initialized_ = false;
  std::unique_ptr<TaskThread> callback_thread_;
  std::unique_ptr<RequestThread> request_thread_;
  Callbacks callbacks_;
  std::map<int64_t, std::unique_ptr<Room>> rooms_;
  // Polls of rooms left, woken and not yet joined.
  StoppedThreads stopped_polls_;

  bool local_ = false;
  std::vector<int> enter_codes_;
  bool refuse_next_enter_ = false;
  bool hold_poll_retries_ = false;
  standin::EnterRecord last_enter_;
  int enter_count_ = 0;
  int handed_on_count_ = 0;
  std::string last_role_nick_;
  std::vector<std::string> sent_;
};

}  // namespace internal
}  // namespace vok_chatroom
