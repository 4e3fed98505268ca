/*
 * Turns a pushed command's text into fields. init stores the values and calls the virtual parse;
 * the base version reads the content as a JSON object and passes it to parseBase, which picks out
 * the keys it knows one by one, so one unreadable key does not stop the others.
 */
#include "services/rovoriv/rovoriv_command_base.h"

#include <json/json.h>

#include "http/http_json.h"

namespace ovroom {

using json_read::AsBool;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::AsUInt64;
using json_read::IfPresent;

void CommandProcesserBase::init(int commandType, int commandSubType,
                                const std::string& commandContent) {
  type = commandType;
  subType = commandSubType;
  content = commandContent;
  // Comes last because readContent takes the text from the stored field; being virtual, it runs a
  // derived processor's own parse.
  parse();
}

bool CommandProcesserBase::readContent(Json::Value* root) const {
  Json::Value parsed;
  if (!ReadJson(content, &parsed) || !parsed.isObject()) return false;
  *root = std::move(parsed);
  return true;
}

void CommandProcesserBase::parse() {
  Json::Value root;
  if (readContent(&root)) parseBase(root);
}

void CommandProcesserBase::parseBase(const Json::Value& root) {
  IfPresent(root, "from_user", AsText, &fromUser);
  IfPresent(root, "oper_user", AsText, &operUser);
  IfPresent(root, "room_cid", AsText, &roomCid);
  IfPresent(root, "mute_audio", AsUInt32, &muteAudio);
  IfPresent(root, "mute_video", AsUInt32, &muteVideo);
  IfPresent(root, "is_focus", AsBool, &isFocus);
  IfPresent(root, "user_id", AsText, &userId);
  IfPresent(root, "nick", AsText, &nick);
  unsigned sharing = 0;
  if (const Json::Value* value = json_read::Find(root, "screen_sharing")) {
    if (auto read = AsUInt32(*value)) {
      sharing = *read;
      // Only 1 means sharing: a readable 0 or 2 gives false.
      screenSharing = sharing == 1;
    }
  }
  IfPresent(root, "join_control_type", AsUInt32, &joinControlType);
  IfPresent(root, "oper_user_av_room_uid", AsUInt64, &operUserAvRoomUid);
}

}  // namespace ovroom
