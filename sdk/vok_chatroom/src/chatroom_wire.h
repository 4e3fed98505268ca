// The stand-in's JSON: message texts made by CreateRoomMessage, the records the fake server
// sends, and the items of its long poll. Everything read from outside is checked (types, fields,
// UTF-8, size) before it becomes a record.
#pragma once

#include <json/json.h>

#include <string>

#include "bounded_json.h"
#include "vok_chatroom/vok_chatroom_sdk.h"

namespace vok_chatroom {
namespace internal {

using vok::internal::CompactJson;

// The largest long-poll reply or item the stand-in reads.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

bool IsKnownMsgType(int type);
// A JSON object of at most kMaxReplyBytes, read by the messaging stand-in's bounded reader;
// false (and `*object` untouched) otherwise.
bool ParseJsonObject(const std::string& text, Json::Value* object);

// The message object of CreateRoomMessage and SendMsg, and of the server's records.
Json::Value MessageJson(const ChatRoomMessage& message, bool history_save);
// False (and `why` set) for a missing or wrongly typed field, an unknown type, text that is not
// UTF-8, or an attachment and body above the size limit. `need_sender` asks for the sender's
// nickname and time tag that the server adds.
bool ReadMessage(const Json::Value& object, bool need_sender, ChatRoomMessage* message,
                 std::string* why);

// One long-poll item, read.
struct ServerItem {
  enum Kind { kMessage, kNotification, kExit, kLinkCondition } kind = kMessage;
  ChatRoomMessage message;
  ChatRoomNotification notification;
  int code = 0;    // exit: the error code
  int reason = 0;  // exit: the reason; link: the condition
};
bool ReadItem(const Json::Value& item, ServerItem* read, std::string* why);

// Logs a dropped input on stderr and counts it.
void LogDropped(const std::string& what, const std::string& why);
int DroppedCount();
void ResetDroppedCount();

}  // namespace internal
}  // namespace vok_chatroom
