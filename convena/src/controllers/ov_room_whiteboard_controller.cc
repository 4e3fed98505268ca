/*
 * Builds the script texts that drive the whiteboard page, answers sharing and drawing questions
 * from the meeting's records, and sends the related commands to the meeting server. The text
 * methods only return a string for the host to run; nothing here talks to the page itself. Queries
 * and commands look up the current meeting afresh on each call, and without one they give an empty
 * string, false or a negative code. A command returns 0 once it is handed over, and the server's
 * answer comes later through the completion.
 */
#include "controllers/ov_room_whiteboard_controller.h"

#include <memory>
#include <vector>

#include "controllers/controller_support.h"
#include "http/http_json.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv/member_info.h"

#ifndef CONVENA_WHITEBOARD_HOST
#define CONVENA_WHITEBOARD_HOST "127.0.0.1"
#endif

namespace ovroom {

namespace {

constexpr char kWhiteboardPagePath[] = "/whiteboard/stable/3.1.0/webview.html";
// 60 and 61 go out as a host or a member command, depending on the caller's role; 62 and 63 go out
// only as member commands.
constexpr int kActionStartWhiteboard = 60;
constexpr int kActionStopWhiteboard = 61;
constexpr int kActionGrantDraw = 62;
constexpr int kActionRevokeDraw = 63;

// Null when the service returns nothing for the id or an object that is not a MemberInfo, so
// callers test the result before use.
std::shared_ptr<MemberInfo> FindMember(RovorivService& service, const std::string& accountId) {
  return std::dynamic_pointer_cast<MemberInfo>(service.getMember(accountId));
}

// Null outside a meeting too, which lets callers treat "no meeting" and "no own member record" as
// one case.
std::shared_ptr<MemberInfo> OwnMember() {
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return nullptr;
  return std::dynamic_pointer_cast<MemberInfo>(meeting.service->getMyMember());
}

Json::Value Visible(bool visible) {
  Json::Value group(Json::objectValue);
  group["visible"] = visible;
  return group;
}

// Puts the single argument into a list, the form "params" takes. With drawPlugin, enableDraw and
// true the result is {"action":"enableDraw","params":[true],"target":"drawPlugin"}.
Json::Value DirectCall(const char* target, const char* action, const Json::Value& argument) {
  Json::Value param(Json::objectValue);
  param["target"] = target;
  param["action"] = action;
  param["params"] = Json::Value(Json::arrayValue);
  param["params"].append(argument);
  return param;
}

// The search resumes past the inserted text, so a replacement that contains `from` is not matched
// again: in "a</b" the match at 1 becomes "<\/" and the next search starts at 4. `from` must not
// be empty, as an empty string matches at every position and the loop would not end.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

}  // namespace

std::string WhiteboardCallText(const std::string& action, const Json::Value& param) {
  Json::Value call(Json::objectValue);
  call["action"] = action;
  call["param"] = param;
  // The compact writer escapes every character outside ASCII, U+2028 and U+2029 included.
  std::string text = WriteCompactJson(call);
  // This works on the finished JSON: put in earlier, the backslash would itself be escaped by the
  // writer. JSON reads "\/" as "/", so the page still receives the original value.
  ReplaceAll(&text, "</", "<\\/");
  return "WebJSBridge(" + text + "\n);";
}

std::string OVRoomWhiteboardController::getWhiteboardUrl() {
  const KitEntry entry;
  return std::string("https://") + CONVENA_WHITEBOARD_HOST + kWhiteboardPagePath;
}

std::string OVRoomWhiteboardController::login() {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return std::string();
  // One local copy supplies all the login values, so account, key and token come from the same
  // read of the record.
  const RovorivFields fields = meeting.record->read();
  Json::Value param(Json::objectValue);
  param["account"] = fields.whiteboardCredentials.account;
  param["appKey"] = fields.whiteboardCredentials.appKey;
  param["channelName"] = fields.rovorivUniqueId;
  param["debug"] = false;
  param["nickname"] = fields.nickName;
  param["platform"] = "pc";
  param["record"] = false;
  param["token"] = fields.whiteboardCredentials.token;
  return WhiteboardCallText("jsLoginIMAndJoinWB", param);
}

// A default Json::Value is null, so the call carries "param":null. It needs no meeting, so the
// text can still be had after the meeting has ended.
std::string OVRoomWhiteboardController::logout() {
  const KitEntry entry;
  return WhiteboardCallText("jsLogoutIMAndLeaveWB", Json::Value());
}

// Changes no permission: it passes the own member's current drawing right to the page. The host
// has to fetch and run the text again after that right changes.
std::string OVRoomWhiteboardController::enableDraw() {
  const KitEntry entry;
  std::shared_ptr<MemberInfo> own = OwnMember();
  if (!own) return std::string();
  return WhiteboardCallText("jsDirectCall", DirectCall("drawPlugin", "enableDraw",
                                                       Json::Value(own->isWhiteboardInteract())));
}

std::string OVRoomWhiteboardController::setToolVisibility() {
  const KitEntry entry;
  std::shared_ptr<MemberInfo> own = OwnMember();
  if (!own) return std::string();
  const bool drawing = own->isWhiteboardInteract();
  Json::Value groups(Json::objectValue);
  groups["bottomRight"] = Visible(drawing);
  groups["topRight"] = Visible(drawing);
  groups["left"] = Visible(drawing);
  Json::Value bottomLeft = Visible(drawing);
  if (!drawing) {
    // The assignment yields a reference to the stored array, so the appends below land in
    // bottomLeft. They must come before bottomLeft is copied into groups, or the copy would lack
    // the tool names.
    Json::Value& exclude = bottomLeft["exclude"] = Json::Value(Json::arrayValue);
    for (const char* tool : {"fitToContentDoc", "zoomOut", "zoomLevel", "zoomIn"})
      exclude.append(tool);
  }
  groups["bottomLeft"] = bottomLeft;
  return WhiteboardCallText("jsDirectCall", DirectCall("toolCollection", "setVisibility", groups));
}

// An empty string means either that nobody is sharing or that there is no meeting.
std::string OVRoomWhiteboardController::getWhiteboardSharerAccountId() {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  return meeting ? meeting.record->getWhiteboardSharerAccountId() : std::string();
}

bool OVRoomWhiteboardController::isDrawEnabled() {
  const KitEntry entry;
  std::shared_ptr<MemberInfo> own = OwnMember();
  return own && own->isWhiteboardInteract();
}

bool OVRoomWhiteboardController::isMemberDrawEnabled(const std::string& accountId) {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return false;
  std::shared_ptr<MemberInfo> member = FindMember(*meeting.service, accountId);
  return member && member->isWhiteboardInteract();
}

bool OVRoomWhiteboardController::getMemberExtraFlag(const std::string& accountId) {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return false;
  std::shared_ptr<MemberInfo> member = FindMember(*meeting.service, accountId);
  return member && member->getExtraFlag();
}

// True only for the own share; while another member shares, this is false and
// getWhiteboardSharerAccountId still names them.
bool OVRoomWhiteboardController::isWhiteboardSharing() {
  const KitEntry entry;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return false;
  const std::string sharer = meeting.record->getWhiteboardSharerAccountId();
  return !sharer.empty() && meeting.service->isMySelf(sharer);
}

int OVRoomWhiteboardController::startWhiteboardShare(const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  // The empty id selects the own share, and false lets the start go out even when the own member
  // record is not there yet.
  return sendShareCommand(kActionStartWhiteboard, std::string(), false, completion);
}

int OVRoomWhiteboardController::stopWhiteboardShare(const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendShareCommand(kActionStopWhiteboard, std::string(), true, completion);
}

int OVRoomWhiteboardController::stopMemberWhiteboardShare(
    const std::string& accountId, const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  // `accountId` must not be empty here, because sendShareCommand takes an empty id for the
  // caller's own share.
  return sendShareCommand(kActionStopWhiteboard, accountId, true, completion);
}

int OVRoomWhiteboardController::grantDrawPermission(const std::string& accountId,
                                                    const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendPermissionCommand(kActionGrantDraw, accountId, completion);
}

int OVRoomWhiteboardController::revokeDrawPermission(const std::string& accountId,
                                                     const OVCommandCompletion& hostCompletion) {
  const KitEntry entry;
  const OVCommandCompletion completion = GatedCompletion(hostCompletion);
  return sendPermissionCommand(kActionRevokeDraw, accountId, completion);
}

// Returns -3 without an account, -1 without a meeting and -2 for a refused missing member; in
// these cases nothing is sent.
int OVRoomWhiteboardController::sendShareCommand(int action, const std::string& accountId,
                                                 bool missingMemberRefused,
                                                 const OVCommandCompletion& completion) {
  std::shared_ptr<AccountInfo> account = ControllerAccount();
  if (!account) return -3;
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  const std::string roomId = meeting.record->getRoomId();
  const std::string target = accountId.empty() ? account->getAccountId() : accountId;
  // The host names the target by account id, so this path needs no member record. Everyone else
  // names it by media uid and must look the member up first.
  if (meeting.record->getHostAccountId() == account->getAccountId()) {
    SendForwardedCommand(
        std::make_shared<HostCommandRequest>(roomId, std::vector<std::string>{target}, action,
                                             std::vector<uint64_t>()),
        completion, meeting.service);
    return 0;
  }
  std::shared_ptr<MemberInfo> member =
      accountId.empty() ? std::dynamic_pointer_cast<MemberInfo>(meeting.service->getMyMember())
                        : FindMember(*meeting.service, accountId);
  // Only stops are refused. For a non-host without an own member record, a start goes on with an
  // empty uid list, while a stop ends here with -2.
  if (!member && missingMemberRefused) return -2;
  std::vector<uint64_t> uids;
  if (member) uids.push_back(member->getAvRoomUid());
  SendForwardedCommand(std::make_shared<MemberCommandRequest>(roomId, action, std::move(uids)),
                       completion, meeting.service);
  return 0;
}

// The target is named by uid, so its member record must exist. A missing member gives -1, the same
// code as no meeting, unlike the -2 of sendShareCommand.
int OVRoomWhiteboardController::sendPermissionCommand(int action, const std::string& accountId,
                                                      const OVCommandCompletion& completion) {
  MeetingAccess meeting = ControllerMeeting();
  if (!meeting) return -1;
  std::shared_ptr<MemberInfo> member = FindMember(*meeting.service, accountId);
  if (!member) return -1;
  SendForwardedCommand(
      std::make_shared<MemberCommandRequest>(meeting.record->getRoomId(), action,
                                             std::vector<uint64_t>{member->getAvRoomUid()}),
      completion, meeting.service);
  return 0;
}

}  // namespace ovroom
