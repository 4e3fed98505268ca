// The wrapper's static calls and the test controls, over the one ChatClient.
#include <functional>
#include <mutex>
#include <utility>

#include "chatroom_client.h"
#include "chatroom_wire.h"
#include "vok_chatroom/vok_chatroom_sdk.h"
#include "vok_chatroom/vok_chatroom_standin_control.h"

namespace vok_chatroom {

using internal::Callbacks;
using internal::ChatClient;

// Turns the SDK's static calls into calls on the shared ChatClient, which holds the rooms, the
// callbacks and the test journal. The ways of entering differ only in how they check and fill an
// EnterRecord; ChatClient::Enter takes it from there. Outgoing message texts must pass the reader
// for incoming ones before a caller gets them. The test controls either set switches on the client
// or build JSON server items for DeliverItem. The only state kept here is a one-time hook, armed
// by a test control and taken by SetCallbackFunction.
bool ChatRoom::Init(const std::string&, const std::string&) { return ChatClient::Get().Init(); }

void ChatRoom::Cleanup(const std::string&) { ChatClient::Get().Cleanup(); }

namespace {
// Guards the hook, which a test thread may arm while another thread is inside SetCallbackFunction.
std::mutex g_after_function_mutex;
// standin::RunAfterNextCallbackFunction's hook.
std::function<void()>& AfterFunction() {
  static auto* const hook = new std::function<void()>;  // never freed
  return *hook;
}
}  // namespace

void ChatRoom::SetCallbackFunction(const CallbackFunction& function) {
  // Stored before the hook is taken, so the hook runs with the new function already in place.
  ChatClient::Get().Set(&Callbacks::dispatcher, function);
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> hold(g_after_function_mutex);
    // Swapping with an empty function takes the hook and disarms it in one step, so of two
    // concurrent callers only one runs it.
    hook.swap(AfterFunction());
  }
  // Runs after the lock is released: a hook that arms another one, or calls SetCallbackFunction
  // itself, would otherwise lock the same non-recursive mutex twice.
  if (hook) hook();
}

void ChatRoom::RegReceiveMsgCb(const ReceiveMsgCallback& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::receive, cb);
}

void ChatRoom::RegReceiveMsgsCb(const ReceiveMsgsCallback& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::receive_batch, cb);
}

void ChatRoom::RegNotificationCb(const NotificationCallback& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::notification, cb);
}

void ChatRoom::RegSendMsgAckCb(const SendMsgAckCallback& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::ack, cb);
}

void ChatRoom::RegEnterCb(const EnterCallback& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::enter, cb);
}

void ChatRoom::RegExitCb_2(const ExitCallback_2& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::exit, cb);
}

void ChatRoom::RegLinkConditionCb(const LinkConditionCallback& cb, const std::string&) {
  ChatClient::Get().Set(&Callbacks::link, cb);
}

namespace {

// Leaves nick and negotiation_json empty; IndependentEnter2 adds the latter itself.
standin::EnterRecord EntryOf(int64_t room_id, const ChatRoomIndependentEnterInfo& info) {
  standin::EnterRecord entry;
  entry.room_id = room_id;
  entry.address = info.address;
  entry.app_key = info.app_key;
  entry.accid = info.accid;
  entry.token = info.token;
  return entry;
}

}  // namespace

bool ChatRoom::IndependentEnter(int64_t room_id, const ChatRoomIndependentEnterInfo& info,
                                const std::string&) {
  // Checked here because ChatClient::Enter also receives records from ChatRoom::Enter, which carry
  // no app key.
  if (info.app_key.empty()) return false;
  return ChatClient::Get().Enter(room_id, EntryOf(room_id, info));
}

bool ChatRoom::IndependentEnter2(int64_t room_id, const ChatRoomIndependentEnterInfo& info,
                                 const std::string& negotiation_json, const std::string&) {
  Json::Value negotiation;
  // The parsed value serves only as a check; the record keeps the caller's text unchanged.
  if (info.app_key.empty() || !internal::ParseJsonObject(negotiation_json, &negotiation))
    return false;
  standin::EnterRecord entry = EntryOf(room_id, info);
  entry.negotiation_json = negotiation_json;
  return ChatClient::Get().Enter(room_id, entry);
}

bool ChatRoom::Enter(int64_t room_id, const std::string& request_enter_data,
                     const ChatRoomEnterInfo& info, const std::string&) {
  // The entry data of the messaging SDK's enter request: {"address":[..],"accid","token"}.
  Json::Value data;
  // The object check must come first, since looking up a member by name needs an object. A missing
  // member reads as null and so fails its type check.
  if (!internal::ParseJsonObject(request_enter_data, &data) || !data["address"].isArray() ||
      !data["accid"].isString() || !data["token"].isString()) {
    return false;
  }
  standin::EnterRecord entry;
  entry.room_id = room_id;
  for (const Json::Value& address : data["address"]) {
    // Entries of another type are skipped, not refused: ["a:1", 7] gives the one address "a:1". An
    // array without strings still reaches ChatClient::Enter, with an empty list.
    if (address.isString()) entry.address.push_back(address.asString());
  }
  entry.accid = data["accid"].asString();
  entry.token = data["token"].asString();
  entry.nick = info.nick();
  return ChatClient::Get().Enter(room_id, entry);
}

void ChatRoom::Exit(int64_t room_id, const std::string&) { ChatClient::Get().Exit(room_id); }

std::string ChatRoom::CreateRoomMessage(VOKChatRoomMsgType msg_type,
                                        const std::string& client_msg_id, const std::string& attach,
                                        const std::string& msg_body,
                                        const ChatRoomMessageSetting& setting, int64_t timetag,
                                        int32_t sub_type, const std::string&) {
  ChatRoomMessage message;
  message.msg_type = msg_type;
  message.client_msg_id = client_msg_id;
  message.msg_attach = attach;
  message.msg_body = msg_body;
  message.timetag = timetag;
  message.sub_type = sub_type;
  // The history flag is passed separately because ChatRoomMessage has no field for it.
  const Json::Value object = internal::MessageJson(message, setting.history_save);
  // Read back as the server would: the same checks on what goes out as on what comes in.
  ChatRoomMessage checked;
  std::string why;
  // The result in checked is discarded; the returned text comes from object. A failed check logs
  // the reason and gives the caller an empty string.
  if (!internal::ReadMessage(object, false, &checked, &why)) {
    internal::LogDropped("message to create", why);
    return std::string();
  }
  return internal::CompactJson(object);
}

void ChatRoom::SendMsg(int64_t room_id, const std::string& msg, const std::string&) {
  ChatClient::Get().Send(room_id, msg);
}

// The room comes from the room_id argument, not from info.room_id; of info only the nick is passed
// on.
void ChatRoom::UpdateMyRoomRoleAsync(int64_t room_id, const ChatRoomMemberInfo& info, bool,
                                     const std::string&, const UpdateMyRoomRoleCallback& cb,
                                     const std::string&) {
  ChatClient::Get().UpdateRole(room_id, info.nick, cb);
}

namespace standin {

void SetLocalServer(bool local) { ChatClient::Get().SetLocalServer(local); }
void ScriptEnterCodes(const std::vector<int>& codes) { ChatClient::Get().ScriptEnterCodes(codes); }
void RefuseNextEnter() { ChatClient::Get().RefuseNextEnter(); }

void HoldPollRetries(bool hold) { ChatClient::Get().HoldPollRetries(hold); }

void InjectItem(int64_t room_id, const std::string& item_json) {
  Json::Value item;
  // Stops only text that is not a JSON object; an object with unexpected members goes on to
  // DeliverItem.
  if (!internal::ParseJsonObject(item_json, &item)) {
    internal::LogDropped("server item", "not a JSON object");
    return;
  }
  ChatClient::Get().DeliverItem(room_id, item);
}

void InjectMessage(int64_t room_id, int msg_type, const std::string& from_nick,
                   const std::string& attach, int64_t timetag) {
  Json::Value item;
  item["kind"] = "msg";
  item["msg"]["type"] = msg_type;
  item["msg"]["fromNick"] = from_nick;
  item["msg"]["attach"] = attach;
  // The cast names one exact Json::Value constructor; on platforms where int64_t is a different
  // type from Json::Int64 the assignment would be ambiguous.
  item["msg"]["timetag"] = Json::Int64(timetag);
  ChatClient::Get().DeliverItem(room_id, item);
}

// Takes plain ints, so a test can also send values outside VOKChatRoomExitReason. Code 200 with
// reason 5 becomes {"kind":"exit","code":200,"reason":5}.
void InjectExit(int64_t room_id, int error_code, int reason) {
  Json::Value item;
  item["kind"] = "exit";
  item["code"] = error_code;
  item["reason"] = reason;
  ChatClient::Get().DeliverItem(room_id, item);
}

// Condition 1, for example, becomes {"kind":"link","condition":1}, the value of
// kVOKChatRoomLinkConditionDeadAndRetry.
void InjectLinkCondition(int64_t room_id, int condition) {
  Json::Value item;
  item["kind"] = "link";
  item["condition"] = condition;
  ChatClient::Get().DeliverItem(room_id, item);
}

EnterRecord LastEnter() { return ChatClient::Get().LastEnter(); }
int EnterCount() { return ChatClient::Get().EnterCount(); }
int HandedOnCount() { return ChatClient::Get().HandedOnCount(); }
void RunAfterNextCallbackFunction(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(g_after_function_mutex);
  // Replaces a hook that has not run yet; an empty function disarms it.
  AfterFunction() = std::move(hook);
}
std::string LastRoleNick() { return ChatClient::Get().LastRoleNick(); }
std::vector<std::string> SentMessages() { return ChatClient::Get().SentMessages(); }
int DroppedCount() { return internal::DroppedCount(); }
// A hook armed with RunAfterNextCallbackFunction survives this, as it is kept in this file and not
// in the client.
void Reset() { ChatClient::Get().ResetJournal(); }

}  // namespace standin
}  // namespace vok_chatroom
