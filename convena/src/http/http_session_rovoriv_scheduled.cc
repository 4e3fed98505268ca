/*
 * Turns meeting records into the JSON bodies of the schedule, edit, cancel and list requests, and
 * reads the schedule and list replies back into records. Schedule and edit share one body builder,
 * and each then adds "live" by a rule of its own. Both replies go through one reader, whose reply
 * kind picks the fields that only one of them takes. Bodies are built from values kept at
 * construction, except that edit also asks the kit's live switch.
 */
#include "http/http_session_rovoriv_scheduled.h"

#include <utility>

#include "http/http_json.h"
#include "http/http_session_rovoriv_common.h"
#include "kit/kit_access.h"

namespace ovroom {

namespace {

using json_read::Always;
using json_read::AsBool;
using json_read::AsInt32;
using json_read::AsText;
using json_read::AsUInt32;
using json_read::AsUInt64;
using json_read::Find;
using json_read::IfPresent;

// The schedule and edit form of a meeting, without "live".
Json::Value RoomItemJson(const RoomItem& item, bool with_unique_id) {
  Json::Value body;
  if (with_unique_id) body["rovorivUniqueId"] = Json::UInt64(item.rovorivUniqueId);
  body["rovorivId"] = item.rovorivId;
  body["subject"] = item.subject;
  body["startTime"] = Json::Int64(item.startTime);
  body["endTime"] = Json::Int64(item.endTime);
  body["password"] = item.password;
  body["extraData"] = item.extraData;
  Json::Value settings;
  settings["attendeeAudioOff"] = item.settings.attendeeAudioOff;
  settings["attendeeRecordOn"] = item.settings.attendeeRecordOn;
  // Without roles the whole scene is left out, its code included, so a code set alone is not sent.
  if (!item.settings.scene.roleTypes.empty()) {
    Json::Value scene;
    scene["code"] = item.settings.scene.code;
    scene["roleTypes"] = RoleTypesJson(item.settings.scene.roleTypes);
    settings["scene"] = scene;
  }
  settings["controls"] = ControlsJson(item.settings.controls);
  body["settings"] = settings;
  return body;
}

// Which reply an item comes from: only the schedule reply fills the scene, and only the list reply
// fills attendeeRecordOn, the controls and the live access level.
enum class RoomItemReply { kSchedule, kList };

// Reads onto the item it is given rather than building a new one. Controls are appended without a
// clear, so each list element needs a fresh item.
void ReadRoomItem(const Json::Value& object, RoomItemReply reply, RoomItem* item) {
  IfPresent(object, "rovorivUniqueId", AsUInt64, &item->rovorivUniqueId);
  IfPresent(object, "rovorivId", AsText, &item->rovorivId);
  IfPresent(object, "subject", AsText, &item->subject);
  IfPresent(object, "password", AsText, &item->password);
  IfPresent(object, "extraData", AsText, &item->extraData);
  IfPresent(object, "startTime", AsUInt64, &item->startTime);
  IfPresent(object, "endTime", AsUInt64, &item->endTime);
  IfPresent(object, "createTime", AsUInt64, &item->createTime);
  IfPresent(object, "updateTime", AsUInt64, &item->updateTime);
  IfPresent(object, "status", AsUInt32, &item->status);

  if (const Json::Value* settings = Find(object, "settings")) {
    IfPresent(*settings, "attendeeAudioOff", AsBool, &item->settings.attendeeAudioOff);
    if (reply == RoomItemReply::kList) {
      IfPresent(*settings, "attendeeRecordOn", AsBool, &item->settings.attendeeRecordOn);
      const Json::Value* controls = Find(*settings, "controls");
      if (controls && controls->isArray()) {
        for (const Json::Value& element : *controls) {
          // Every array element adds a control, whatever its type. Only the exact text "video"
          // sets type 1; another text, a non-string or a missing type leaves the default.
          RoomControl control;
          IfPresent(element, "attendeeOff", AsInt32, &control.attendeeOff);
          if (const Json::Value* type = Find(element, "type")) {
            if (type->isString() && type->asString() == "video") control.type = 1;
          }
          item->settings.controls.push_back(control);
        }
      }
    } else if (const Json::Value* scene = Find(*settings, "scene")) {
      IfPresent(*scene, "code", AsText, &item->settings.scene.code);
      // Roles in the reply replace those already in the item; a scene without a roleTypes array
      // leaves it with none.
      item->settings.scene.roleTypes.clear();
      const Json::Value* roles = Find(*scene, "roleTypes");
      if (roles && roles->isArray()) {
        for (const Json::Value& element : *roles) {
          RoomSceneRole role;
          Always(element, "roleType", AsUInt32, &role.roleType);
          Always(element, "maxCount", AsUInt32, &role.maxCount);
          const Json::Value* ids = Find(element, "accountIds");
          if (ids && ids->isArray()) {
            for (const Json::Value& id : *ids) {
              // An id that AsText gives no value for is skipped, and the role keeps the others.
              if (auto text = AsText(id)) role.accountIds.push_back(*text);
            }
          }
          item->settings.scene.roleTypes.push_back(std::move(role));
        }
      }
    }
  }

  // "live" sits beside "settings", not inside it, so it is read even when the settings are absent.
  if (const Json::Value* live = Find(object, "live")) {
    IfPresent(*live, "enable", AsBool, &item->liveEnable);
    IfPresent(*live, "liveUrl", AsText, &item->liveUrl);
    if (reply == RoomItemReply::kList)
      IfPresent(*live, "liveWebAccessControlLevel", AsInt32, &item->liveWebAccessControlLevel);
  }
}

}  // namespace

ScheduleRequest::ScheduleRequest(RoomItem item) : item_(std::move(item)) {}

void ScheduleRequest::onGetParams(Json::Value& params) const {
  params = RoomItemJson(item_, /*with_unique_id=*/false);
  // With live off the key is left out altogether rather than sent as false.
  if (item_.liveEnable) {
    Json::Value live;
    live["enable"] = true;
    live["liveWebAccessControlLevel"] = item_.liveWebAccessControlLevel;
    params["live"] = live;
  }
}

EditRoomRequest::EditRoomRequest(RoomItem item) : item_(std::move(item)) {}

void EditRoomRequest::onGetParams(Json::Value& params) const {
  params = RoomItemJson(item_, /*with_unique_id=*/true);
  // The switch is read when the body is built. While it is on, a meeting with live off sends
  // {"enable": false} without the access level; while it is off, the item's live values are not
  // sent at all.
  if (GetKitAccess()->isLiveEnabled()) {
    Json::Value live;
    live["enable"] = item_.liveEnable;
    if (item_.liveEnable) live["liveWebAccessControlLevel"] = item_.liveWebAccessControlLevel;
    params["live"] = live;
  }
}

CancelRoomRequest::CancelRoomRequest(uint64_t rovorivUniqueId)
    : rovorivUniqueId_(rovorivUniqueId) {}

void CancelRoomRequest::onGetParams(Json::Value& params) const {
  params["rovorivUniqueId"] = Json::UInt64(rovorivUniqueId_);
}

ListRoomRequest::ListRoomRequest(int64_t minStartTime, int64_t maxStartTime, bool status0,
                                 bool status1, bool status2, bool status3, bool status4,
                                 bool status5)
    : minStartTime_(minStartTime), maxStartTime_(maxStartTime), statuses_{status0, status1,
                                                                          status2, status3,
                                                                          status4, status5} {}

void ListRoomRequest::onGetParams(Json::Value& params) const {
  // Zero means no bound on that side, and the key is left out.
  if (minStartTime_ != 0) params["minStartTime"] = Json::Int64(minStartTime_);
  if (maxStartTime_ != 0) params["maxStartTime"] = Json::Int64(maxStartTime_);
  Json::Value statuses;  // null when none is selected
  for (int status = 0; status < 6; ++status) {
    // The index is the status number: with only status0 and status2 set, the list is [0, 2].
    if (statuses_[status]) statuses.append(status);
  }
  params["statusList"] = statuses;
}

void ScheduleResponse::parseRet() { ReadRoomItem(ret, RoomItemReply::kSchedule, &item); }

void ListRoomResponse::parseRet() {
  const Json::Value* list = Find(ret, "rovorivList");
  if (!list || !list->isArray()) return;
  for (const Json::Value& element : *list) {
    RoomItem room;
    ReadRoomItem(element, RoomItemReply::kList, &room);
    // std::move is only a cast here, so the key is read before the record's contents are moved.
    rooms[room.rovorivUniqueId] = std::move(room);
  }
}

}  // namespace ovroom
