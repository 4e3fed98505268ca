// The fake meeting server's scheduled meetings: "rovoriv/schedule/create", "edit", "cancel" and
// "list", and the list update each change pushes; and the members' media states and roles that
// accepted commands leave in the meeting information.
#include <set>

#include "testing/fake_meeting_json.h"
#include "testing/fake_meeting_server.h"

namespace ov_testing {

namespace {

constexpr int kCancelledStatus = 4;
constexpr int kListChangedCommand = 110;

// 0 stands for a missing or non-integer id; ScheduleReply never matches a meeting on it.
uint64_t UniqueIdOf(const Json::Value& meeting) {
  const Json::Value& id = meeting["rovorivUniqueId"];
  return id.isUInt64() ? id.asUInt64() : 0;
}

// A meeting without a readable status counts as 0 and so stays in the pushed list.
int StatusOf(const Json::Value& meeting) {
  return meeting["status"].isInt() ? meeting["status"].asInt() : 0;
}

FakeMeetingReply NoSuchMeeting() {
  FakeMeetingReply reply;
  reply.code = 404;
  reply.msg = "no such meeting";
  // With an empty ret_json EnvelopeText leaves "ret" out, so the client sees only the code and the
  // message.
  reply.ret_json.clear();
  return reply;
}

// The pushed list: the meetings still to come (statuses 0 and 1).
Json::Value ListChangedData(const std::vector<Json::Value>& meetings) {
  Json::Value data;
  // Set before the loop so that a list with nothing to come is sent as an empty array and not left
  // out.
  data["rovorivList"] = Json::Value(Json::arrayValue);
  for (const Json::Value& meeting : meetings) {
    const int status = StatusOf(meeting);
    if (status == 0 || status == 1) data["rovorivList"].append(meeting);
  }
  return data;
}

}  // namespace

// Text that is not a JSON object is dropped without a sign, and the canned meeting then stays.
void FakeMeetingServer::SeedMeeting(const std::string& room_item_json) {
  Json::Value meeting;
  if (!ParseJsonObject(room_item_json, &meeting)) return;
  std::lock_guard<std::mutex> hold(mutex_);
  // The first seeded meeting replaces what is there, the canned one from the constructor included;
  // later ones are added to it.
  if (!meetings_seeded_) meetings_.clear();
  meetings_seeded_ = true;
  meetings_.push_back(meeting);
}

std::vector<std::string> FakeMeetingServer::ScheduledMeetings() {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> texts;
  for (const Json::Value& meeting : meetings_) texts.push_back(CompactJson(meeting));
  return texts;
}

// False means only that the path is not a schedule path, and RestReply goes on looking. A refused
// edit or cancel is still true, with code 404 in the reply.
bool FakeMeetingServer::ScheduleReply(const std::string& rest_path,
                                      const RecordedHttpRequest& request, FakeMeetingReply* reply) {
  // Never destroyed: the server still answers while a process that exits ends its clients.
  static const std::set<std::string>* const kPaths =
      new std::set<std::string>{"rovoriv/schedule/create", "rovoriv/schedule/edit",
                                "rovoriv/schedule/cancel", "rovoriv/schedule/list"};
  if (kPaths->count(rest_path) == 0) return false;
  Json::Value body;
  // An unreadable body acts as an empty one: a list is unfiltered, a create stores a meeting with
  // only the fields set here, and an edit or cancel finds no meeting.
  if (!ParseJsonObject(request.body, &body)) body = Json::Value(Json::objectValue);
  *reply = FakeMeetingReply();
  Json::Value pushed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (rest_path == "rovoriv/schedule/list") {
      // No "statusList" lists everything, cancelled meetings included, while an empty one matches
      // nothing.
      const bool filtered = body.isMember("statusList");
      std::set<int> statuses;
      for (const Json::Value& status : static_cast<const Json::Value&>(body)["statusList"])
        if (status.isInt()) statuses.insert(status.asInt());
      Json::Value ret;
      ret["rovorivList"] = Json::Value(Json::arrayValue);
      for (const Json::Value& meeting : meetings_) {
        if (!filtered || statuses.count(StatusOf(meeting)) != 0) ret["rovorivList"].append(meeting);
      }
      reply->ret_json = CompactJson(ret);
      return true;
    }
    // Points into meetings_, so it holds only while nothing is appended; the create branch appends
    // but does not use it.
    Json::Value* target = nullptr;
    for (Json::Value& meeting : meetings_)
      if (UniqueIdOf(meeting) != 0 && UniqueIdOf(meeting) == UniqueIdOf(body)) target = &meeting;
    if (rest_path == "rovoriv/schedule/create") {
      Json::Value meeting = body;
      // Overwrites an id the body may carry, so a created meeting always gets the server's next
      // number.
      meeting["rovorivUniqueId"] = Json::UInt64(next_meeting_id_++);
      meeting["status"] = 1;
      meeting["createTime"] = Json::Int64(NowEpochMs());
      meeting["updateTime"] = meeting["createTime"];
      meetings_.push_back(meeting);
      reply->ret_json = CompactJson(meeting);
    } else if (!target) {
      *reply = NoSuchMeeting();
      return true;
    } else if (rest_path == "rovoriv/schedule/edit") {
      // Replaces whole top-level values: a body with only "subject" keeps the old "settings", but
      // one with "settings" loses the old inner keys it doesn't repeat.
      for (const std::string& key : body.getMemberNames()) (*target)[key] = body[key];
      (*target)["updateTime"] = Json::Int64(NowEpochMs());
    } else {
      (*target)["status"] = kCancelledStatus;
      (*target)["updateTime"] = Json::Int64(NowEpochMs());
    }
    // A cancelled meeting stays in meetings_ with status 4 but drops out of this list.
    pushed = ListChangedData(meetings_);
  }
  // Sent after the lock is released, because PushCommand takes the same non-recursive mutex
  // itself.
  PushCommand(kListChangedCommand, 0, CompactJson(pushed));
  return true;
}

void FakeMeetingServer::SetMemberMedia(const std::string& account_id, const std::string& key,
                                       int state) {
  std::lock_guard<std::mutex> hold(mutex_);
  member_media_[account_id][key] = state;
}

// A host set through the meeting patch comes before the canned one, in agreement with MeetingInfo,
// which lays the patch over the canned meeting.
std::string FakeMeetingServer::HostAccountId() {
  std::lock_guard<std::mutex> hold(mutex_);
  Json::Value patch;
  if (ParseJsonObject(meeting_patch_, &patch) && patch["hostAccountId"].isString())
    return patch["hostAccountId"].asString();
  Json::Value info;
  ParseJsonObject(CannedReply("rovoriv/info").ret_json, &info);
  return info["rovoriv"]["hostAccountId"].asString();
}

Json::Value FakeMeetingServer::OwnMember(const std::string& account_id) {
  Json::Value info;
  ParseJsonObject(CannedReply("rovoriv/info").ret_json, &info);
  Json::Value members(Json::arrayValue);
  members.append(info["members"][0]);
  // The name has to be in place before the states are applied, since they are looked up by
  // "accountId".
  members[0]["accountId"] = account_id;
  std::lock_guard<std::mutex> hold(mutex_);
  ApplyMemberMediaStates(&members);
  return members[0];
}

void FakeMeetingServer::ChangeHost(const std::string& account_id) {
  // Read before the lock below is taken, as HostAccountId locks the mutex itself.
  const std::string previous = HostAccountId();
  std::lock_guard<std::mutex> hold(mutex_);
  Json::Value patch;
  if (!ParseJsonObject(meeting_patch_, &patch)) patch = Json::Value(Json::objectValue);
  patch["hostAccountId"] = account_id;
  meeting_patch_ = CompactJson(patch);
  // The old host is demoted first, so that naming the current host again still leaves it with role
  // 2.
  member_media_[previous]["roleType"] = 1;
  member_media_[account_id]["roleType"] = 2;
}

// Needs mutex_ held by the caller. Only the stored keys are overwritten: a stored {"audio":3}
// changes "audio" and leaves "video" as the member's text has it. Members without a text
// "accountId" are passed over.
void FakeMeetingServer::ApplyMemberMediaStates(Json::Value* members) {
  for (Json::Value& member : *members) {
    if (!member["accountId"].isString()) continue;
    auto found = member_media_.find(member["accountId"].asString());
    if (found == member_media_.end()) continue;
    for (const std::string& key : found->second.getMemberNames()) member[key] = found->second[key];
  }
}

}  // namespace ov_testing
