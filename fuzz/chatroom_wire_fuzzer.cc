// The chat-room stand-in's wire: arbitrary bytes as a reply of the fake meeting server's
// "/chatroom/" endpoints, read as the client reads it (the envelope's "code", a sent message's
// record, each long-poll item), and as a message text given to SendMsg. A message that reads
// also reads back the same from the JSON made of it (a sender's empty nickname is left out).
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "chatroom_wire.h"

namespace {

namespace wire = vok_chatroom::internal;

bool SameMessage(const vok_chatroom::ChatRoomMessage& a, const vok_chatroom::ChatRoomMessage& b) {
  return a.room_id == b.room_id && a.msg_type == b.msg_type && a.client_msg_id == b.client_msg_id &&
         a.from_id == b.from_id && a.from_nick == b.from_nick && a.msg_attach == b.msg_attach &&
         a.msg_body == b.msg_body && a.timetag == b.timetag && a.sub_type == b.sub_type;
}

void ReadMessageBothWays(const Json::Value& object, bool need_sender) {
  vok_chatroom::ChatRoomMessage message;
  std::string why;
  if (!wire::ReadMessage(object, need_sender, &message, &why)) return;
  const std::string text = wire::CompactJson(wire::MessageJson(message, true));
  Json::Value again;
  vok_chatroom::ChatRoomMessage message_again;
  if (!wire::ParseJsonObject(text, &again) ||
      !wire::ReadMessage(again, false, &message_again, &why) ||
      !SameMessage(message, message_again)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value reply;
  if (!wire::ParseJsonObject(text, &reply)) return 0;
  ReadMessageBothWays(reply, false);
  if (!reply["code"].isInt()) return 0;
  ReadMessageBothWays(reply["msg"], true);
  const Json::Value& items = reply["items"];
  if (!items.isArray()) return 0;
  for (const Json::Value& item : items) {
    wire::ServerItem read;
    std::string why;
    wire::ReadItem(item, &read, &why);
  }
  return 0;
}
