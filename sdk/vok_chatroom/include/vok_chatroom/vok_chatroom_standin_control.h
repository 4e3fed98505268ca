// In-process control of the chat-room SDK stand-in for unit tests. With a local server the
// stand-in answers entry, sending, role updates and exits itself; injected server items go
// through the same reading and delivery as those of the server's long poll.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace vok_chatroom {
namespace standin {

// Answer in-process instead of over HTTP (no link address is contacted).
void SetLocalServer(bool local);
// The room's answers at step 5 of the next entries, one per entry (then 200 again); local only.
void ScriptEnterCodes(const std::vector<int>& codes);
// The next IndependentEnter, IndependentEnter2 or Enter returns false.
void RefuseNextEnter();
// While held, a room's poll that failed (a dead link) waits to poll again until the release.
void HoldPollRetries(bool hold);

// A server item as the long poll brings it, e.g. {"kind":"msg","msg":{..}}; dropped with a log
// line when it cannot be read.
void InjectItem(int64_t room_id, const std::string& item_json);
void InjectMessage(int64_t room_id, int msg_type, const std::string& from_nick,
                   const std::string& attach, int64_t timetag);
void InjectExit(int64_t room_id, int error_code, int reason);
void InjectLinkCondition(int64_t room_id, int condition);

// What the last entry carried.
struct EnterRecord {
  int64_t room_id = 0;
  std::list<std::string> address;
  std::string app_key;
  std::string accid;
  std::string token;
  std::string nick;
  std::string negotiation_json;  // IndependentEnter2 only
};
EnterRecord LastEnter();
int EnterCount();
// Callbacks handed on since the last Reset: given to the function set with SetCallbackFunction
// (which has returned), or run when none is set.
int HandedOnCount();
// Runs `hook` once, right after the next SetCallbackFunction stored its function (before any
// callback registered after it), on that caller's thread. Empty: none.
void RunAfterNextCallbackFunction(std::function<void()> hook);
// The nickname of the last role update.
std::string LastRoleNick();
// The message texts given to SendMsg, in order.
std::vector<std::string> SentMessages();
// Server items and messages dropped as unreadable since the last Reset.
int DroppedCount();
// Forgets the journal and the scripts (not the rooms).
void Reset();

}  // namespace standin
}  // namespace vok_chatroom
