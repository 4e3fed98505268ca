/*
 * Runs a meeting's chat room on top of the chat-room SDK: entry with retries, leaving, sending,
 * receiving and reporting to the host. A login takes the room and nickname from the meeting
 * record, requests the room's links over HTTP, then enters through the SDK, whose callbacks are
 * handled on the controller's own thread. The entry state is shared under mutex_, which is
 * released before ChatRoom functions or host callbacks are called. Login and logout both raise a
 * generation number, by which a late reply or a delayed retry sees that it is outdated.
 */
#include "controllers/ov_room_chat_controller.h"

#include <json/json.h>

#include <utility>

#include "common/utf.h"
#include "extension/path_util.h"
#include "extension/thread/service_threads.h"
#include "extension/thread/thread_manager.h"
#include "http/http_json.h"
#include "http/http_session_rovoriv_configuration.h"
#include "kit/borrowed_callback.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit/kit_thread.h"
#include "kit_log.h"
#include "manager/http_controller.h"
#include "services/auth_service.h"
#include "services/rovoriv_service.h"
#include "services/server_config.h"
#include "services/settings_service.h"
#include "vok/vok_sdk.h"

namespace ovroom {

namespace {

using vok_chatroom::ChatRoom;

constexpr int kCodeOk = 200;
// Passed on to the host but not counted as a refusal, so it uses up no retry.
constexpr int kCodeEnterTimeout = 408;
// At the auth-over step this code leads to requestChatroomEnter instead of the delayed retries.
constexpr int kCodeNeedsEntryData = 10001;
// Steps the controller itself puts in a progress report: -1 goes with a failed room-info request,
// 3 with an entry that failed outside the refusal retries. Other reports carry the SDK's own step.
constexpr int kStepLinkRequest = -1;
constexpr int kStepEntry = 3;
constexpr int kStepRoomAuthOver = vok_chatroom::kVOKChatRoomEnterStepRoomAuthOver;

// Null both when there is no meeting service and when the service returns no record, so callers
// test one pointer for either case.
std::shared_ptr<RovorivInfo> CurrentRecord() {
  std::shared_ptr<RovorivService> service = KitMeetingService();
  return service ? service->currentRecord() : nullptr;
}

std::shared_ptr<AccountInfo> CurrentAccount() {
  std::shared_ptr<AuthService> auth = KitAuthService();
  return auth ? auth->currentAccount() : nullptr;
}

// Keeps the verdict and throws the repaired copy away. OnReceiveMsgCallback uses it to drop a bad
// message, while WellFormed below ignores the verdict and keeps the copy.
bool IsWellFormedUtf8(const std::string& text) {
  std::string unused;
  return common::ReplaceIllFormedUtf8(text, &unused);
}

// A text for the host's JSON: ill-formed UTF-8 becomes U+FFFD, so the writer never fails.
std::string WellFormed(const std::string& text) {
  std::string out;
  common::ReplaceIllFormedUtf8(text, &out);
  return out;
}

// Builds the one JSON shape used for both directions: an acknowledged message has sendByme true
// and the stored send flag, a received one has false and "receive". The key spellings are what the
// host parses, so changing one changes the interface.
std::string MessageJson(int64_t roomId, const vok_chatroom::ChatRoomMessage& message, bool sentByMe,
                        const std::string& sendFlag) {
  Json::Value json(Json::objectValue);
  json["roomId"] = Json::Int64(roomId);
  json["nickName"] = WellFormed(message.from_nick);
  json["content"] = WellFormed(message.msg_attach);
  json["msgType"] = "msg";
  json["msgTime"] = Json::Int64(message.timetag);
  json["sendByme"] = sentByMe;
  json["sendFlag"] = WellFormed(sendFlag);
  return json.toStyledString();
}

// Copies `key` of `from` into `to` when it is present with the type `isType` accepts.
template <typename IsType>
bool CopyIfPresent(const Json::Value& from, const char* key, IsType isType, Json::Value* to) {
  // An absent key is skipped without a log line, while a key of the wrong type is skipped with a
  // warning. Both return false, and neither stops the caller from copying the remaining keys.
  const Json::Value* value = json_read::Find(from, key);
  if (!value) return false;
  if (!(value->*isType)()) {
    KIT_LOG(ALOG_LEVEL_WARN) << "server.config: \"" << key
                             << "\" has the wrong type; it is skipped." << ALOGEnd();
    return false;
  }
  (*to)[key] = *value;
  return true;
}

}  // namespace

// Picks the negotiation settings out of server.config and writes them as one line of JSON for
// IndependentEnter2. On false, *json is left as it was, and enterIndependentChatroom then makes no
// SDK call.
bool ReadChatroomNegotiation(const std::string& configPath, std::string* json) {
  Json::Value root;
  std::string errors;
  if (ReadServerConfigRoot(configPath, &root, &errors) != ServerConfigRead::kOk) {
    KIT_LOG(ALOG_LEVEL_WARN) << "server.config cannot be read for the chat room. " << errors
                             << ALOGEnd();
    return false;
  }
  Json::Value negotiation(Json::objectValue);
  Json::Value privateConfig(Json::objectValue);
  Json::Value publicConfig(Json::objectValue);
  bool any = false;
  // The |= operator does not short-circuit, so every key is tried even after one was found. A
  // chain of || would stop at the first hit and lose the rest.
  any |= CopyIfPresent(root, "nego_key_enca_key_parta", &Json::Value::isString, &privateConfig);
  any |= CopyIfPresent(root, "nego_key_enca_key_partb", &Json::Value::isString, &privateConfig);
  any |= CopyIfPresent(root, "nego_key_enca_key_version", &Json::Value::isInt, &privateConfig);
  any |= CopyIfPresent(root, "hand_shake_type", &Json::Value::isInt, &publicConfig);
  any |= CopyIfPresent(root, "nego_key_neca", &Json::Value::isInt, &publicConfig);
  any |= CopyIfPresent(root, "comm_enca", &Json::Value::isInt, &publicConfig);
  if (!any) {
    KIT_LOG(ALOG_LEVEL_WARN) << "server.config has no negotiation setting for the chat room."
                             << ALOGEnd();
    return false;
  }
  // A group without settings is left out instead of being written as an empty object. With
  // hand_shake_type 1 as the sole setting found, the result is
  // {"public_config":{"hand_shake_type":1}} and a newline.
  if (!privateConfig.empty()) negotiation["private_config"] = privateConfig;
  if (!publicConfig.empty()) negotiation["public_config"] = publicConfig;
  *json = WriteCompactJson(negotiation) + "\n";
  return true;
}

// The length of the list is the number of retries, and each entry is the wait before one. With
// these four, refusals one to four wait 1, 2, 4 and 8 seconds, 15 in all, and the fifth refusal
// ends the entry.
const std::vector<int64_t>& OVRoomChatController::DefaultRetryDelaysMs() {
  static const auto* const delays =
      new std::vector<int64_t>{1000, 2000, 4000, 8000};  // never freed
  return *delays;
}

OVRoomChatController::OVRoomChatController(bool privateDeployment, const Lendable& owner)
    : privateDeployment_(privateDeployment),
      owner_(owner),
      retryDelaysMs_(DefaultRetryDelaysMs()),
      thread_(obase::CreateFrameworkThread(obase::kThreadChatroomService, "ChatroomService")) {
  // Started at once, never waiting for the teardowns before the meeting service (a host's cleanup
  // joins it). The last kit's thread 4 may still hold the identifier (this one's registration is
  // then refused), so what comes for this thread is posted to its own runner.
  if (thread_->Start()) thread_->WaitUntilThreadStarted();
  // Taken after the wait for the thread's start. Lambdas given to the SDKs copy this runner, so
  // posting does not reach through a controller that may be gone.
  runner_ = thread_->task_runner();
}

OVRoomChatController::~OVRoomChatController() {
  // The kit let the owner go before this: dispatched SDK callbacks, IM answers and retries still
  // queued on thread 4 do nothing when they run, and the thread goes with them.
  thread_->Stop();
  // The chat-room SDK outlives the kit: the room the meeting entered is left with it, or the
  // member stays listed there and the next kit cannot enter it.
  if (chatRoomId() != 0) logoutChatroom();
}

// Sets the SDK up first, then the function that carries its callbacks to this thread, then the
// callbacks themselves. The two empty ones take bulk messages and notifications, which are
// ignored.
bool OVRoomChatController::init() {
  const KitEntry entry;
  ChatRoom::Init("", "");
  // The SDK outlives the kit and may call this function, or a callback registered below, after the
  // controller is gone, or pair this kit's function with the last kit's callback while the next
  // kit registers: each keeps only the lending of its own kit's owner and stops with it.
  auto run = onOwnThread([](const ChatRoom::SDKClosure& closure) { closure(); });
  // The SDK hands its callbacks over as closures. Posting them to runner_ is what makes the
  // handlers registered below run on thread 4, one after another.
  ChatRoom::SetCallbackFunction([run, runner = runner_](const ChatRoom::SDKClosure& closure) {
    PostToKitThread(runner, [run, closure] { run(closure); });
  });
  ChatRoom::RegReceiveMsgCb(
      onOwnThread([this](int64_t roomId, const vok_chatroom::ChatRoomMessage& message) {
        OnReceiveMsgCallback(roomId, message);
      }),
      "");
  ChatRoom::RegReceiveMsgsCb([](int64_t, const std::list<vok_chatroom::ChatRoomMessage>&) {}, "");
  ChatRoom::RegSendMsgAckCb(onOwnThread([this](int64_t roomId, int errorCode,
                                               const vok_chatroom::ChatRoomMessage& message) {
                              OnSendMsgCallback(roomId, errorCode, message);
                            }),
                            "");
  ChatRoom::RegEnterCb(onOwnThread([this](int64_t roomId, vok_chatroom::VOKChatRoomEnterStep step,
                                          int errorCode, const vok_chatroom::ChatRoomInfo& room,
                                          const vok_chatroom::ChatRoomMemberInfo& member) {
                         OnEnterCallback(roomId, step, errorCode, room, member);
                       }),
                       "");
  ChatRoom::RegExitCb_2(onOwnThread([this](int64_t roomId, int errorCode,
                                           const vok_chatroom::VOKChatRoomExitReasonInfo& reason) {
                          OnExitCallback(roomId, errorCode, reason);
                        }),
                        "");
  ChatRoom::RegNotificationCb([](int64_t, const vok_chatroom::ChatRoomNotification&) {}, "");
  ChatRoom::RegLinkConditionCb(
      onOwnThread([this](int64_t roomId, vok_chatroom::VOKChatRoomLinkCondition condition) {
        OnRegLinkConditionCallback(roomId, condition);
      }),
      "");
  return true;
}

// The thread is stopped before the SDK is cleaned up, so no handler is still running on it while
// the SDK goes down.
void OVRoomChatController::cleanup() {
  const KitEntry entry;
  thread_->Stop();
  ChatRoom::Cleanup("");
}

// Needs both the setting and a meeting record with a room: a chatRoomId of 0 means the meeting has
// no chat room.
bool OVRoomChatController::isChatroomEnabled() {
  const KitEntry entry;
  OVSettingService* settings = KitSettingService();
  if (!settings || !settings->isChatroomEnabled()) return false;
  std::shared_ptr<RovorivInfo> record = CurrentRecord();
  return record && record->read().chatRoomId != 0;
}

void OVRoomChatController::setListener(IOVRoomChatListener* listener) {
  const KitEntry entry;
  listener_.set(listener);
}

// Clears whatever listener is set; the argument is not compared with it.
void OVRoomChatController::removeListener(IOVRoomChatListener*) {
  const KitEntry entry;
  listener_.clear();
}

// Opens a new generation before entering, so a room-info reply or a delayed retry left over from
// an earlier login finds a different number and stops. The refusal count restarts too, which gives
// this login the full list of retries.
void OVRoomChatController::loginChatroom(const ProgressCallback& hostProgress) {
  const KitEntry entry;
  const ProgressCallback progress = GatedCompletion(hostProgress);
  {
    std::lock_guard<KitMutex> hold(mutex_);
    progress_ = progress;
    refusals_ = 0;
    ++generation_;
  }
  startEnter(false);
}

// Shared by a host login and by the delayed retry. It leaves refusals_ and generation_ alone, so
// retries keep counting towards the same limit and a logout can still cancel them; the retry flag
// changes nothing but the log text.
void OVRoomChatController::startEnter(bool retry) {
  uint64_t generation = 0;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    // While this flag is set, requestChatroomEnter returns at once, and onEntered sends the
    // nickname separately. logoutChatroom clears it.
    independent_.exchange(true);
    independentInfo_.address.clear();
    // Read before the record is fetched and the request is sent, so a leave at any point after
    // this is noticed when the reply arrives.
    generation = generation_;
  }
  std::shared_ptr<RovorivInfo> record = CurrentRecord();
  // Without a record the entry ends with this log line: no request is sent and the progress
  // callback is not called.
  if (!record) {
    KIT_LOG(ALOG_LEVEL_WARN) << "rovorivInfo is null." << ALOGEnd();
    return;
  }
  const RovorivFields fields = record->read();
  {
    std::lock_guard<KitMutex> hold(mutex_);
    chatRoomId_ = fields.chatRoomId;
    nickname_ = fields.nickName;
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "loginChatroom, roomid: " << fields.chatRoomId
                           << ", IndependentChatroom: " << independent_.load()
                           << (retry ? ", again after a refusal" : "") << ALOGEnd();
  if (!independent_.load()) {
    requestChatroomEnter(fields.chatRoomId);
    return;
  }
  // The reply runs on the transfer thread: it borrows the meeting service, which owns this
  // controller, so a let-go waits for it. Without that service the kit is being let go.
  std::shared_ptr<RovorivService> owner = KitMeetingService();
  if (!owner) return;
  auto request = std::make_shared<GetChatroomInfoRequest>(static_cast<uint64_t>(fields.chatRoomId));
  auto on_reply = BorrowedCallback(
      owner.get(), [this, generation](const std::shared_ptr<GetChatroomInfoRequest>&,
                                      const std::shared_ptr<GetChatroomInfoResponse>& reply) {
        onChatroomInfo(generation, *reply);
      });
  HttpController::GetInstance()->postRequest<GetChatroomInfoRequest, GetChatroomInfoResponse>(
      request, std::move(on_reply));
}

// Second half of an independent entry, run on the transfer thread. It adds the account's IM
// credentials to the returned links and passes on to the SDK entry. A reply code other than 200 is
// reported with step -1 and is not retried.
void OVRoomChatController::onChatroomInfo(uint64_t generation,
                                          const GetChatroomInfoResponse& reply) {
  {
    std::lock_guard<KitMutex> hold(mutex_);
    // A later entry or a leave came meanwhile: entering now would undo it.
    if (generation != generation_) return;
  }
  if (reply.code != kCodeOk) {
    reportProgress(kStepLinkRequest, reply.code);
    KIT_LOG(ALOG_LEVEL_INFO) << "httpChatroom request fail, error code: " << reply.code
                             << ALOGEnd();
    return;
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "http get chatroom, response: " << WriteStyledJson(reply.ret)
                           << ALOGEnd();
  std::shared_ptr<AccountInfo> account = CurrentAccount();
  if (!account) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "accountInfo is null." << ALOGEnd();
    return;
  }
  int64_t roomId = 0;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    independentInfo_.app_key = account->getImAppKey();
    independentInfo_.accid = account->getImAccid();
    independentInfo_.token = account->getImToken();
    independentInfo_.address.assign(reply.chatRoomLinks.begin(), reply.chatRoomLinks.end());
    // Copied under the same lock that fills independentInfo_, so the room id and the entry data
    // are taken together.
    roomId = chatRoomId_;
  }
  enterIndependentChatroom(roomId);
}

// Works on a copy of the entry data, so mutex_ is free during the SDK call.
void OVRoomChatController::enterIndependentChatroom(int64_t roomId) {
  vok_chatroom::ChatRoomIndependentEnterInfo info;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    info = independentInfo_;
  }
  bool result = false;
  if (!privateDeployment_) {
    result = ChatRoom::IndependentEnter(roomId, info, "");
  } else {
    std::string negotiation;
    result =
        ReadChatroomNegotiation(obase::GetExecutableDirectory() + "server.config", &negotiation) &&
        ChatRoom::IndependentEnter2(roomId, info, negotiation, "");
  }
  // False covers two cases: the SDK refused the call, or, on a private deployment, server.config
  // gave no negotiation text and the && skipped the call.
  if (!result) failEntry(-1);
}

void OVRoomChatController::failEntry(int code) {
  KIT_LOG(ALOG_LEVEL_INFO) << "ChatRoom::Enter error!" << ALOGEnd();
  // Left before the report, so an entry the host starts from the report is not undone.
  logoutChatroom();
  reportProgress(kStepEntry, code);
}

// The entry by way of the IM SDK: it asks for entry data, which onChatRoomRequestEnterCallback
// then hands to ChatRoom::Enter. Nothing is requested for room 0 or while an independent entry is
// set.
void OVRoomChatController::requestChatroomEnter(int64_t roomId) {
  if (roomId == 0 || independent_.load()) return;
  auto onAnswer = onOwnThread([this, roomId](int errorCode, const std::string& result) {
    onChatRoomRequestEnterCallback(roomId, errorCode, result);
  });
  vok::PluginIn::ChatRoomRequestEnterAsync(
      roomId,
      [onAnswer, runner = runner_](int errorCode, const std::string& result) {
        // The IM SDK answers on a thread of its own; the answer is handled on thread 4.
        PostToKitThread(runner, [onAnswer, errorCode, result] { onAnswer(errorCode, result); });
      },
      "");
}

void OVRoomChatController::onChatRoomRequestEnterCallback(int64_t roomId, int errorCode,
                                                          const std::string& result) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OnChatRoomRequestEnterCallback, error_code: " << errorCode
                           << ", result: " << result << ALOGEnd();
  if (errorCode != kCodeOk) {
    reportProgress(kStepEntry, errorCode);
    return;
  }
  // A successful answer with no data ends here, since ChatRoom::Enter would have nothing to enter
  // with.
  if (result.empty()) return;
  vok_chatroom::ChatRoomEnterInfo info;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    enterData_ = result;
    // The room the data was asked for: a leave before the answer has reset the controller's id.
    if (chatRoomId_ == 0) chatRoomId_ = roomId;
    // On this road the nickname travels with the entry itself; an independent entry sends it
    // afterwards, in onEntered.
    info.SetNick(nickname_);
  }
  if (!independent_.load() && ChatRoom::Enter(roomId, result, info, "")) return;
  failEntry(kCodeOk);
}

// Takes the room id and resets the entry state under one lock, then leaves the room with the saved
// id. Raising generation_ is what cancels an outstanding room-info reply or a scheduled retry;
// without it, either could bring the member back after the leave.
void OVRoomChatController::logoutChatroom() {
  const KitEntry entry;
  int64_t roomId = 0;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    roomId = chatRoomId_;
    independentInfo_.address.clear();
    chatRoomId_ = 0;
    refusals_ = 0;
    ++generation_;
    independent_.exchange(false);
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "logoutChatroom, roomid: " << roomId << ALOGEnd();
  ChatRoom::Exit(roomId, "");
}

void OVRoomChatController::reloginChatroom() {
  const KitEntry entry;
  KIT_LOG(ALOG_LEVEL_INFO) << "reloginChatroom, roomid: " << chatRoomId()
                           << ", independtchatroom: " << independent_.load() << ALOGEnd();
  // The order matters: a logout after the login would raise the generation and clear the room,
  // cancelling the entry just started.
  logoutChatroom();
  // The empty callback replaces the one the host gave to its last login, so that one hears nothing
  // of this entry.
  loginChatroom(ProgressCallback());
}

void OVRoomChatController::updateMyRoomRoleAsync(const OVRoomChatRoleInfo& role,
                                                 const RoleCompletion& hostCompletion) {
  const KitEntry entry;
  const RoleCompletion completion = GatedCompletion(hostCompletion);
  vok_chatroom::ChatRoomMemberInfo member;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    // Kept so that onEntered sends this name if the entry completes later. The next startEnter
    // overwrites it with the meeting record's nickname.
    nickname_ = role.nickname;
    roleText_ = role.roleInfo;
    member.room_id = chatRoomId_;
  }
  member.nick = role.nickname;
  ChatRoom::UpdateMyRoomRoleAsync(
      member.room_id, member, true, "",
      [completion](int64_t, int code) {
        if (completion) completion(code);
        KIT_LOG(ALOG_LEVEL_INFO) << "updateMyRoomRoleAsync: " << code << ALOGEnd();
      },
      "");
}

void OVRoomChatController::sendMessage(const OVRoomChatMessage& message,
                                       const SendCompletion& hostCompletion) {
  const KitEntry entry;
  const SendCompletion completion = GatedCompletion(hostCompletion);
  const std::string clientId = vok::Tool::GetUuid();
  const vok_chatroom::ChatRoomMessageSetting setting;
  std::string text;
  // A text message carries its text as the third argument with an empty fourth. Other types put
  // the robot's JSON third and the text fourth.
  if (message.messageType == vok_chatroom::kVOKChatRoomMsgTypeText) {
    text = ChatRoom::CreateRoomMessage(vok_chatroom::kVOKChatRoomMsgTypeText, clientId,
                                       message.text, "", setting, 0, 0, "");
  } else {
    text = ChatRoom::CreateRoomMessage(
        static_cast<vok_chatroom::VOKChatRoomMsgType>(message.messageType), clientId,
        vok::IMBotRobot().ToJsonString(), message.text, setting, 0, 0, "");
  }
  // A message the SDK cannot make still goes to SendMsg, whose refusal is acknowledged.
  if (text.empty())
    KIT_LOG(ALOG_LEVEL_WARN) << "sendMessage: the message of type " << message.messageType
                             << " cannot be made." << ALOGEnd();
  int64_t roomId = 0;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    // Stored before SendMsg is called, because the acknowledgement is handled on another thread
    // and may arrive before SendMsg returns.
    sendCompletion_ = completion;
    auto flag = message.extension.find("sendflag");
    if (flag != message.extension.end()) sendFlag_ = flag->second;
    roomId = chatRoomId_;
  }
  ChatRoom::SendMsg(roomId, text, "");
}

// Sorts the SDK's entry steps. Steps before auth-over are just reported. At auth-over, 200
// completes the entry, 408 is reported, 10001 is reported and entry data is requested, and any
// other code, such as 403, counts as a refusal and goes to onRoomRefused unreported.
void OVRoomChatController::OnEnterCallback(int64_t roomId, vok_chatroom::VOKChatRoomEnterStep step,
                                           int errorCode, const vok_chatroom::ChatRoomInfo&,
                                           const vok_chatroom::ChatRoomMemberInfo&) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OnEnterCallback, roomid: " << roomId
                           << ", step: " << static_cast<int>(step) << ", errorcode: " << errorCode
                           << ALOGEnd();
  const bool authOver = step == kStepRoomAuthOver;
  const bool refused = authOver && errorCode != kCodeOk && errorCode != kCodeEnterTimeout &&
                       errorCode != kCodeNeedsEntryData;
  const bool entered = authOver && errorCode == kCodeOk;
  // The nickname goes out before the host hears of the entry, so a message the host sends at
  // once already carries it.
  if (entered) onEntered();
  // A refusal is reported once the retries are used up.
  if (!refused) reportProgress(step, errorCode);
  if (!authOver || entered) return;
  if (errorCode == kCodeEnterTimeout) {
    KIT_LOG(ALOG_LEVEL_INFO)
        << "ChatRoomEnterStepRoomAuthOver Enter timeout, trying to relogin chatroom." << ALOGEnd();
  } else if (errorCode == kCodeNeedsEntryData) {
    requestChatroomEnter(roomId);
  } else {
    onRoomRefused(errorCode);
  }
}

void OVRoomChatController::onEntered() {
  vok_chatroom::ChatRoomMemberInfo member;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    // A successful entry ends the run of refusals, so a later refusal starts again at the first
    // delay.
    refusals_ = 0;
    member.room_id = chatRoomId_;
    member.nick = nickname_;
  }
  if (independent_.load())
    ChatRoom::UpdateMyRoomRoleAsync(
        member.room_id, member, true, "", [](int64_t, int) {}, "");
}

// Counts the refusal and either schedules another entry or gives up. With the default delays the
// first refusal finds refusals = 1 and waits retryDelaysMs_[0] = 1000 ms, the fourth waits 8000
// ms, and the fifth exceeds the size of 4 and gives up. An empty list gives up at the first
// refusal.
void OVRoomChatController::onRoomRefused(int code) {
  int64_t delayMs = 0;
  uint64_t generation = 0;
  size_t refusals = 0;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    if (chatRoomId_ == 0) return;  // left meanwhile: no new entry against the host's leave
    refusals = ++refusals_;
    // The check keeps the index within the list; past its end delayMs stays 0 and is not used.
    if (refusals <= retryDelaysMs_.size()) delayMs = retryDelaysMs_[refusals - 1];
    generation = generation_;
  }
  if (refusals > retryDelaysMs_.size()) {
    KIT_LOG(ALOG_LEVEL_WARN) << "The chat room refused " << static_cast<uint64_t>(refusals)
                             << " entries, the last with " << code << "; giving up." << ALOGEnd();
    // Leaves before reporting, as failEntry does, so a login the host makes from the report
    // survives. The host learns the last refusal code here, as the earlier ones were held back.
    logoutChatroom();
    reportProgress(kStepRoomAuthOver, code);
    return;
  }
  KIT_LOG(ALOG_LEVEL_INFO) << "The chat room refused the entry with " << code
                           << "; entering again in " << delayMs << " ms." << ALOGEnd();
  // On thread 4, where this callback runs; a host entry or leave meanwhile cancels the retry.
  obase::ThreadManager::PostDelayedTask(onOwnThread([this, generation] {
                                          {
                                            // The lock covers the comparison alone, because
                                            // startEnter takes mutex_ itself.
                                            std::lock_guard<KitMutex> hold(mutex_);
                                            if (generation != generation_) return;
                                          }
                                          startEnter(true);
                                        }),
                                        base::TimeDelta::FromMilliseconds(delayMs));
}

void OVRoomChatController::OnSendMsgCallback(int64_t roomId, int errorCode,
                                             const vok_chatroom::ChatRoomMessage& message) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OnSendMsgCallback, roomid: " << roomId
                           << ", error_code: " << errorCode << ALOGEnd();
  SendCompletion completion;
  std::string sendFlag;
  {
    // The completion and flag are copied out and used after the lock is released, so the host may
    // call sendMessage from its completion, which takes mutex_ again.
    std::lock_guard<KitMutex> hold(mutex_);
    completion = sendCompletion_;
    sendFlag = sendFlag_;
  }
  if (completion) completion(errorCode, MessageJson(roomId, message, true, sendFlag));
}

void OVRoomChatController::OnReceiveMsgCallback(int64_t roomId,
                                                const vok_chatroom::ChatRoomMessage& message) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OnReceiveMsgCallback, room_id: " << roomId
                           << ", messagetype: " << static_cast<int>(message.msg_type) << ALOGEnd();
  if (message.msg_type != vok_chatroom::kVOKChatRoomMsgTypeText) return;
  // The limit counts bytes, not characters, and a message of exactly kMaxMessageBytes still
  // passes. The nickname is checked as well, since it goes into the same JSON.
  if (message.msg_attach.size() > ChatRoom::kMaxMessageBytes ||
      !IsWellFormedUtf8(message.msg_attach) || !IsWellFormedUtf8(message.from_nick)) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OnReceiveMsgCallback: a message of "
                             << static_cast<uint64_t>(message.msg_attach.size())
                             << " bytes that is too large or not UTF-8 is dropped." << ALOGEnd();
    return;
  }
  // Captures copies of the id and message, so the notification does not refer to the SDK's own
  // objects.
  listener_.notify([=](IOVRoomChatListener* listener) {
    listener->onMessage(kCodeOk, MessageJson(roomId, message, false, "receive"));
  });
}

void OVRoomChatController::OnExitCallback(int64_t roomId, int errorCode,
                                          const vok_chatroom::VOKChatRoomExitReasonInfo& reason) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OnExitCallback, roomid: " << roomId << ", errorcode: " << errorCode
                           << ALOGEnd();
  listener_.notify(
      [=](IOVRoomChatListener* listener) { listener->onExit(errorCode, reason.code); });
}

void OVRoomChatController::OnRegLinkConditionCallback(
    int64_t roomId, vok_chatroom::VOKChatRoomLinkCondition condition) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OnRegLinkConditionCallback, roomid: " << roomId
                           << ", condition: " << static_cast<int>(condition) << ALOGEnd();
  listener_.notify([=](IOVRoomChatListener* listener) { listener->onLinkCondition(condition); });
}

// Calls a copy of the callback with mutex_ released, since the host may log in or out from inside
// it and both take the lock.
void OVRoomChatController::reportProgress(int step, int code) {
  ProgressCallback progress;
  {
    std::lock_guard<KitMutex> hold(mutex_);
    progress = progress_;
  }
  if (progress) progress(step, code);
}

int64_t OVRoomChatController::chatRoomId() const {
  std::lock_guard<KitMutex> hold(mutex_);
  return chatRoomId_;
}

// Applies from the next refusal on and does not reset the count. After two refusals, a new list of
// one delay makes the third refusal give up, because 3 is greater than 1.
void OVRoomChatController::setRetryDelaysMs(const std::vector<int64_t>& delays) {
  std::lock_guard<KitMutex> hold(mutex_);
  retryDelaysMs_ = delays;
}

}  // namespace ovroom
