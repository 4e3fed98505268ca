/*
 * Turns chat room JSON into checked records and messages back into JSON. ReadMessage and ReadItem
 * fetch fields through small typed readers, which return false at the first bad field and leave
 * the reason in `why` for the caller to log. An optional field that is absent or null leaves its
 * target as it was, so the record's defaults stand.
 */
#include "chatroom_wire.h"

#include <atomic>
#include <cstdio>

#include "common/utf.h"

namespace vok_chatroom {
namespace internal {

namespace {

// Atomic because the poll threads, the request thread and callers of Send can all drop input at
// the same time.
std::atomic<int> dropped{0};

bool IsUtf8(const std::string& text) {
  // Only the helper's verdict is used; the text it writes here is thrown away.
  std::string replaced;
  return common::ReplaceIllFormedUtf8(text, &replaced);
}

// A text member: false when present with another type or not UTF-8, or absent while `required`.
bool ReadText(const Json::Value& object, const char* name, bool required, std::string* out,
              std::string* why) {
  const Json::Value& value = object[name];
  // JsonCpp gives a null value for an absent member, so absent and explicit null are treated
  // alike.
  if (value.isNull() && !required) return true;
  if (!value.isString()) {
    *why = std::string("\"") + name + "\" missing or not a text";
    return false;
  }
  *out = value.asString();
  // The text is already in `*out` when this check fails, so a caller must discard its record on
  // false.
  if (IsUtf8(*out)) return true;
  *why = std::string("\"") + name + "\" is not UTF-8";
  return false;
}

bool ReadInt64(const Json::Value& object, const char* name, bool required, int64_t* out,
               std::string* why) {
  const Json::Value& value = object[name];
  if (value.isNull() && !required) return true;
  if (!value.isInt64()) {
    *why = std::string("\"") + name + "\" missing or not an integer";
    return false;
  }
  *out = value.asInt64();
  return true;
}

bool ReadInt(const Json::Value& object, const char* name, bool required, int* out,
             std::string* why) {
  // Starts from the current value, so an absent optional field writes the same number back.
  int64_t wide = *out;
  if (!ReadInt64(object, name, required, &wide, why)) return false;
  // 3000000000 fits 64 bits but is above 2147483647, so it is refused instead of being cut to a
  // different number.
  if (wide < INT32_MIN || wide > INT32_MAX) {
    *why = std::string("\"") + name + "\" out of range";
    return false;
  }
  *out = static_cast<int>(wide);
  return true;
}

}  // namespace

// ReadMessage casts to the enum only after this check. A new type has to be listed here, or it is
// refused both when sent and when received.
bool IsKnownMsgType(int type) {
  switch (type) {
    case kVOKChatRoomMsgTypeText:
    case kVOKChatRoomMsgTypeImage:
    case kVOKChatRoomMsgTypeFile:
    case kVOKChatRoomMsgTypeNotification:
    case kVOKChatRoomMsgTypeRobot:
    case kVOKChatRoomMsgTypeCustom:
      return true;
  }
  return false;
}

bool ParseJsonObject(const std::string& text, Json::Value* object) {
  // The size is tested first, so an oversized text is never parsed. Exactly 4 MiB still passes.
  return text.size() <= kMaxReplyBytes && vok::internal::ReadJsonObject(text, object);
}

Json::Value MessageJson(const ChatRoomMessage& message, bool history_save) {
  Json::Value object(Json::objectValue);
  object["roomId"] = Json::Int64(message.room_id);
  object["type"] = static_cast<int>(message.msg_type);
  object["clientMsgId"] = message.client_msg_id;
  object["attach"] = message.msg_attach;
  object["body"] = message.msg_body;
  object["timetag"] = Json::Int64(message.timetag);
  object["subType"] = message.sub_type;
  object["historySave"] = history_save;
  // Empty sender fields are left out instead of being written as empty texts.
  if (!message.from_id.empty()) object["fromAccid"] = message.from_id;
  if (!message.from_nick.empty()) object["fromNick"] = message.from_nick;
  return object;
}

bool ReadMessage(const Json::Value& object, bool need_sender, ChatRoomMessage* message,
                 std::string* why) {
  if (!object.isObject()) {
    *why = "message is not an object";
    return false;
  }
  // Filled aside and moved out at the end, so a failure leaves `*message` untouched. Send relies
  // on this when it acknowledges a message it could not read.
  ChatRoomMessage read;
  int type = -1;
  if (!ReadInt(object, "type", true, &type, why)) return false;
  if (!IsKnownMsgType(type)) {
    *why = "unknown message type " + std::to_string(type);
    return false;
  }
  read.msg_type = static_cast<VOKChatRoomMsgType>(type);
  // The chain stops at the first failure, so `why` names that field. The attachment must be
  // present but may be empty; the nickname and time tag are required only with `need_sender`.
  if (!ReadText(object, "attach", true, &read.msg_attach, why) ||
      !ReadText(object, "body", false, &read.msg_body, why) ||
      !ReadText(object, "clientMsgId", false, &read.client_msg_id, why) ||
      !ReadText(object, "fromAccid", false, &read.from_id, why) ||
      !ReadText(object, "fromNick", need_sender, &read.from_nick, why) ||
      !ReadInt64(object, "timetag", need_sender, &read.timetag, why) ||
      !ReadInt64(object, "roomId", false, &read.room_id, why) ||
      !ReadInt(object, "subType", false, &read.sub_type, why)) {
    return false;
  }
  // Counts bytes and not characters, over both texts together: "é" takes two.
  if (read.msg_attach.size() + read.msg_body.size() > ChatRoom::kMaxMessageBytes) {
    *why = "message above " + std::to_string(ChatRoom::kMaxMessageBytes) + " bytes";
    return false;
  }
  *message = std::move(read);
  return true;
}

// Writes straight into `*read`, so after false it may be partly filled and must not be used.
bool ReadItem(const Json::Value& item, ServerItem* read, std::string* why) {
  if (!item.isObject() || !item["kind"].isString()) {
    *why = "item without a \"kind\"";
    return false;
  }
  const std::string kind = item["kind"].asString();
  if (kind == "msg") {
    read->kind = ServerItem::kMessage;
    return ReadMessage(item["msg"], true, &read->message, why);
  }
  if (kind == "notify") {
    read->kind = ServerItem::kNotification;
    int id = 0;
    if (!ReadInt(item, "id", true, &id, why) ||
        !ReadText(item, "accid", true, &read->notification.target_id, why) ||
        !ReadText(item, "nick", false, &read->notification.target_nick, why)) {
      return false;
    }
    // Checked before the cast below, so the record holds one of the two known kinds.
    if (id != ChatRoomNotification::kMemberIn && id != ChatRoomNotification::kMemberExit) {
      *why = "unknown notification " + std::to_string(id);
      return false;
    }
    read->notification.id = static_cast<ChatRoomNotification::Kind>(id);
    return true;
  }
  if (kind == "exit") {
    read->kind = ServerItem::kExit;
    return ReadInt(item, "code", true, &read->code, why) &&
           ReadInt(item, "reason", true, &read->reason, why);
  }
  // The condition travels in `reason`, and DeliverItem casts it back. PollLoop builds items of
  // this kind itself when its link changes.
  if (kind == "link") {
    read->kind = ServerItem::kLinkCondition;
    return ReadInt(item, "condition", true, &read->reason, why);
  }
  *why = "unknown item kind";
  return false;
}

void LogDropped(const std::string& what, const std::string& why) {
  ++dropped;
  std::fprintf(stderr, "vok_chatroom: dropped %s: %s\n", what.c_str(), why.c_str());
}

int DroppedCount() { return dropped.load(); }
void ResetDroppedCount() { dropped = 0; }

}  // namespace internal
}  // namespace vok_chatroom
