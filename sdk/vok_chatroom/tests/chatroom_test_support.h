// What the chat-room stand-in's tests record of its callbacks, and the fixture that brings it up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/wait.h"
#include "vok_chatroom/vok_chatroom_sdk.h"
#include "vok_chatroom/vok_chatroom_standin_control.h"

namespace vok_chatroom_test {

using namespace vok_chatroom;

// The room the tests enter.
inline constexpr int64_t kRoom = 7000;

// The kind decides which fields mean something; the others keep their defaults. "msg" and "ack"
// fill message and "notify" fills target. The reason field also carries the link condition and the
// notification id.
struct Event {
  Event(std::string kind, int64_t room_id, int step = 0, int code = 0, int reason = 0)
      : kind(std::move(kind)), room_id(room_id), step(step), code(code), reason(reason) {}
  std::string kind;  // "enter", "msg", "ack", "exit", "link", "notify", "role"
  int64_t room_id = 0;
  int step = 0;
  int code = 0;
  int reason = 0;
  ChatRoomMessage message;
  std::string target;
};

// Registers every callback and records what arrives, with the thread it arrived on.
class Recorder {
 public:
  // The callbacks keep a pointer to this recorder, so the SDK must be cleaned up before the
  // recorder is destroyed.
  void Register() {
    ChatRoom::SetCallbackFunction([this](const ChatRoom::SDKClosure& closure) {
      {
        // The lock ends before the closure runs. The closure leads to Add, which takes the same
        // mutex, and a std::mutex locked twice by one thread would deadlock.
        std::lock_guard<std::mutex> hold(mutex_);
        dispatched_threads_.push_back(std::this_thread::get_id());
      }
      closure();
    });
    ChatRoom::RegEnterCb([this](int64_t room, VOKChatRoomEnterStep step, int code,
                                const ChatRoomInfo&, const ChatRoomMemberInfo&) {
      Add({"enter", room, step, code});
    });
    ChatRoom::RegReceiveMsgCb([this](int64_t room, const ChatRoomMessage& message) {
      Event event{"msg", room};
      event.message = message;
      Add(event);
    });
    ChatRoom::RegSendMsgAckCb([this](int64_t room, int code, const ChatRoomMessage& message) {
      Event event{"ack", room, 0, code};
      event.message = message;
      Add(event);
    });
    ChatRoom::RegExitCb_2([this](int64_t room, int code, const VOKChatRoomExitReasonInfo& info) {
      // The call's code and the exit reason's own code are kept apart, as code and reason.
      Add({"exit", room, 0, code, info.code});
    });
    ChatRoom::RegLinkConditionCb([this](int64_t room, VOKChatRoomLinkCondition condition) {
      Add({"link", room, 0, 0, condition});
    });
    ChatRoom::RegNotificationCb([this](int64_t room, const ChatRoomNotification& notification) {
      Event event{"notify", room, 0, 0, notification.id};
      event.target = notification.target_nick;
      Add(event);
    });
  }

  void Add(const Event& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(event);
  }

  // Waits (bounded) for `count` events of `kind` and returns those that came.
  std::vector<Event> WaitFor(const std::string& kind, size_t count = 1) {
    // The outcome of the wait is ignored, so after a timeout the list may be shorter than count,
    // and it may be longer if more has arrived. Tests check the size or use at(). The lock must
    // not be held here, since Of takes it on each look.
    ov_testing::WaitUntil([&] { return Of(kind).size() >= count; });
    return Of(kind);
  }

  // Returns copies in order of arrival, so a test can read them while callbacks go on adding
  // events.
  std::vector<Event> Of(const std::string& kind) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Event> matching;
    for (const Event& event : events_) {
      if (event.kind == kind) matching.push_back(event);
    }
    return matching;
  }

  std::vector<std::thread::id> DispatchedThreads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return dispatched_threads_;
  }

  // Steps of the enter callbacks so far as (step, code) pairs.
  std::vector<std::pair<int, int>> Steps() {
    std::vector<std::pair<int, int>> steps;
    for (const Event& event : Of("enter")) steps.emplace_back(event.step, event.code);
    return steps;
  }

 private:
  // Guards both lists, which SDK threads fill while the test thread reads.
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::thread::id> dispatched_threads_;
};

using Steps = std::vector<std::pair<int, int>>;
// The five steps in order, each with code 200; a missing, repeated or failed step makes the
// comparison fail.
inline const Steps kEnteredSteps{{1, 200}, {2, 200}, {3, 200}, {4, 200}, {5, 200}};

// Sets no nick, so a test that expects one has to send a role update first.
inline ChatRoomIndependentEnterInfo EnterInfo(std::list<std::string> address) {
  ChatRoomIndependentEnterInfo info;
  info.address = std::move(address);
  info.app_key = "fake-im-app";
  info.accid = "alice-im";
  info.token = "alice-token";
  return info;
}

}  // namespace vok_chatroom_test
