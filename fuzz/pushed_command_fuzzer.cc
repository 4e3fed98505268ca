// Commands the meeting server pushes over the command channel: arbitrary bytes as the body of a
// pass-through message, read as the channel reads it ({"type", "subType", "data"}, logged with
// credentials masked) and then by the processor of the type, as the meeting service, the
// pre-meeting service or the authentication service would take it.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/http_json.h"
#include "services/rovoriv/rovoriv_command.h"

namespace {

bool ReadCount(const Json::Value& object, const char* key, unsigned* value) {
  const Json::Value* member = ovroom::json_read::Find(object, key);
  if (!member || !member->isUInt()) return false;
  *value = member->asUInt();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  Json::Value root;
  const bool parsed = ovroom::ReadJson(body, &root);
  const std::string logged = parsed ? ovroom::WriteCompactJson(ovroom::MaskCredentials(root))
                                    : ovroom::MaskedBodyForLog(body);
  unsigned type = 0;
  unsigned sub_type = 0;
  if (!parsed || !root.isObject() || !ReadCount(root, "type", &type) ||
      (root.isMember("subType") && !ReadCount(root, "subType", &sub_type))) {
    return 0;
  }
  const std::string content = ovroom::WriteStyledJson(root["data"]);
  const auto control = static_cast<ovroom::InRoomControlType>(type);
  std::unique_ptr<ovroom::CommandProcesserBase> command;
  if (control == ovroom::kControlRovorivListChanged) {
    command = std::make_unique<ovroom::PreRovorivStatusProcesser>();
  } else {
    command = ovroom::CreateRovorivCommandProcesser(control);
  }
  if (!command) command = std::make_unique<ovroom::CommandProcesserBase>();
  command->init(static_cast<int>(type), static_cast<int>(sub_type), content);
  return 0;
}
