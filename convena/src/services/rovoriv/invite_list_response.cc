/*
 * Replaces the caller's invites with one record per array element of ret. The old list goes only
 * once ret has parsed, and JSON that is not an array leaves it empty.
 */
#include "services/rovoriv/invite_list_response.h"

#include <json/json.h>

#include "http/http_json.h"
#include "kit_log.h"
#include "services/rovoriv/rovoriv_command.h"

namespace ovroom {

void InviteListResponse::parse(std::vector<InviteInfo>& invites) {
  Json::Value root;
  if (!ReadJson(ret, &root)) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to getInvitationList, response body: " << ret << ALOGEnd();
    return;
  }
  invites.clear();
  if (!root.isArray()) return;
  for (const Json::Value& element : root) {
    InviteInfo invite;
    if (element.isObject()) ReadInviteInfo(element, &invite);
    // A non-object element still adds a default record, keeping positions aligned with the array.
    invites.push_back(invite);
  }
}

}  // namespace ovroom
