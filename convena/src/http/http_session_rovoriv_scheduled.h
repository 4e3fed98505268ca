// The meeting REST scheduled-meeting calls: schedule, edit, cancel and list, with their replies.
// Requests are built by the kit's services and shared with the HTTP controller; replies are
// parsed on the transfer thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>

#include "http/http_session_protocol_base.h"
#include "http/http_session_records.h"

namespace ovroom {

class ScheduleRequest : public HttpSessionRequestBase {
 public:
  explicit ScheduleRequest(RoomItem item);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/create"; }
  void onGetParams(Json::Value& params) const override;

 private:
  RoomItem item_;
};

class EditRoomRequest : public HttpSessionRequestBase {
 public:
  explicit EditRoomRequest(RoomItem item);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/edit"; }
  // "live" only while the kit's live-streaming switch is on.
  void onGetParams(Json::Value& params) const override;

 private:
  RoomItem item_;
};

class CancelRoomRequest : public HttpSessionRequestBase {
 public:
  explicit CancelRoomRequest(uint64_t rovorivUniqueId);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/cancel"; }
  void onGetParams(Json::Value& params) const override;

 private:
  uint64_t rovorivUniqueId_;
};

class ListRoomRequest : public HttpSessionRequestBase {
 public:
  // The six flags select the statuses 0 to 5.
  ListRoomRequest(int64_t minStartTime, int64_t maxStartTime, bool status0, bool status1,
                  bool status2, bool status3, bool status4, bool status5);

 protected:
  std::string onGetPath() const override { return "rovoriv/schedule/list"; }
  void onGetParams(Json::Value& params) const override;

 private:
  int64_t minStartTime_;
  int64_t maxStartTime_;
  bool statuses_[6];
};

class ScheduleResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  RoomItem item;
};

class ListRoomResponse : public HttpSessionResponseBase {
 public:
  void parseRet() override;
  std::map<uint64_t, RoomItem> rooms;  // by rovorivUniqueId; a later element wins
};

}  // namespace ovroom
