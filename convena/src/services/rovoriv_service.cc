// The meeting service's roads: create, join (logged in or anonymously), the meeting-information
// request, the failure report, leave and teardown, and the IM connection events.
#include "services/rovoriv_service.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "extension/thread/service_threads.h"
#include "http/http_session_rovoriv_meetings.h"
#include "http/reply_codes.h"
#include "kit/host_completion.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit/kit_thread.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/http_controller.h"
#include "manager/rtc_manager.h"
#include "services/auth_service.h"
#include "services/ov_convena.h"
#include "services/rovoriv/command_request.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/member_info.h"
#include "services/settings_service.h"

namespace ovroom {

namespace {

// After a create, this reply code to the information request is reported as reason 1; after a join
// it is reported as reason 2, like other refusals.
constexpr int kNoSuchMeetingCode = 2000;
constexpr int kReasonCreateRefused = 1;
constexpr int kReasonInfoRefused = 2;
constexpr int kReasonEngine = 3;
constexpr int kReasonChannelJoin = 4;
constexpr int kReasonTakenOver = 5;
// The IM login could not start: no step of it reports.
constexpr int kReasonImStartRefused = 10000;

// The kit's authentication service, made when there is none yet (null once released).
std::shared_ptr<AuthService> KitAuth() { return KitAuthServiceMade(); }

// Maps a status to one listener call. Only the two disconnected statuses pass the reason on, and a
// status without a case tells nothing.
void TellStatus(IOVRoomLifeCycleListener* listener, int status, int reason) {
  switch (status) {
    case kRovorivIdle:
      listener->onRoomEnded();
      break;
    case kRovorivConnecting:
      listener->onRoomConnecting();
      break;
    case kRovorivConnected:
      listener->onRoomConnected();
      break;
    case kRovorivConnectionLost:
      listener->onRoomConnectionLost();
      break;
    case kRovorivDropped:
    case kRovorivLeft:
      listener->onRoomDisconnected(reason);
      break;
    case kRovorivReconnected:
      listener->onRoomReconnected();
      break;
    case kRovorivReconnectFailed:
      listener->onRoomReconnectFailed();
      break;
    default:
      break;
  }
}

}  // namespace

// runner_ is taken from thread_, and members are initialised in the order of their declaration, so
// thread_ has to be declared before runner_.
RovorivService::RovorivService()
    : chatController_(std::make_unique<OVRoomChatController>(KitOptions().privateInit, *this)),
      commandRegistrations_(std::make_unique<AutoUnregisterList>()),
      thread_(std::make_unique<KitThread>(obase::kThreadRovoriv, "RovorivThread")),
      runner_(thread_->task_runner()) {
  createControllers();
  // Hooked from thread 3, once the teardowns before this service ended, so the media engine and
  // the IM session it hears are this kit's; and from the one thread that calls the handler: the
  // kit builds this service under its own lock, which a handler call may take.
  postToThread([this] {
    RtcManager::GetInstance()->setChannelEventHandler(this, runner_);
    CommandChannel* channel = CommandChannel::GetInstance();
    channel->setKickoutHook(borrowed([this] { onKickedOut(); }));
    channel->setDisconnectHook(borrowed([this] { onChannelDisconnected(); }));
    reconnectRegistrations_.add(channel->addReconnectCallback(
        borrowed([this](bool success, unsigned code) { onChannelReconnect(success, code); })));
  });
}

RovorivService::~RovorivService() {
  // The kit's let-go stopped every continuation and hook run before this. Thread 3 goes first,
  // with the task it may be running (the hooking above among them), and it is the one thread that
  // calls the channel handler, so unsetting the handler afterwards waits for no call in flight;
  // then the hooks and the commands go.
  thread_->Stop();
  thread_.reset();
  CommandChannel* channel = CommandChannel::GetInstance();
  channel->setKickoutHook(nullptr);
  channel->setDisconnectHook(nullptr);
  reconnectRegistrations_.runAll();
  std::unique_ptr<AutoUnregisterList> commands;
  {
    // A meeting ending on thread 3 meanwhile swaps the list under the member lock.
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    // The list is moved out under the lock and destroyed after it, so the unregistering does not
    // run with the member lock held.
    commands = std::exchange(commandRegistrations_, std::make_unique<AutoUnregisterList>());
  }
  commands.reset();  // unregisters the meeting's command callback
  RtcManager* manager = RtcManager::GetInstance();
  manager->setChannelEventHandler(nullptr, nullptr);
  // The host let the service go: it hears nothing more of it, the meeting's end included.
  lifeCycleListener_.clear();
  inRoomListener_.clear();
  statsListener_.clear();
  leaveOnTeardown();
  manager->renderCallback = nullptr;
  manager->subStreamRenderCallback = nullptr;
  // The cache lock comes before the member lock here as in enterChannel, resetRoad and
  // onRovorivFinished; the opposite order on another thread could deadlock.
  std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  subscribeHelper_.reset();
  memberCache_.clear();
  // Before the clear below: the record has to take its own copy of the members while the shared
  // list still holds them, for whoever still has the record.
  keepRecordMembers(record_);
  members_->clear();
  activeSpeaker_.reset();
  channelUids_.clear();
  record_.reset();
  retiredRecords_.clear();
}

// Queues the task for the service's own thread, wrapped so that it no longer runs once the kit has
// let the service go. The roads change the meeting's state through here, which keeps their steps
// in order.
void RovorivService::postToThread(std::function<void()> task) {
  PostToKitThread(runner_, OwnThreadCallback(this, std::move(task)));
}

void RovorivService::setStatus(int status) { status_ = status; }

void RovorivService::setLifeCycleListener(IOVRoomLifeCycleListener* listener) {
  const KitEntry entry;
  lifeCycleListener_.set(listener);
}

// There is a single listener slot: the argument is not compared, and whichever listener is set
// gets cleared.
void RovorivService::removeLifeCycleListener(IOVRoomLifeCycleListener*) {
  const KitEntry entry;
  lifeCycleListener_.clear();
}

// The host gets a bare pointer, null while there is no record. It stays valid as long as the
// service holds the record: enterChannel moves a replaced record to retiredRecords_ instead of
// dropping it, and dropRoadRecords lets go of the current and the retired ones together.
IOVRoomInfo* RovorivService::getRoomInfo() {
  const KitEntry entry;
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  return record_.get();
}

std::shared_ptr<RovorivInfo> RovorivService::currentRecord() const {
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  return record_;
}

// Looks among the present members first and then in the member cache, so a uid that is known but
// not yet, or no longer, among the members can still be named. On false `accountId` is untouched.
bool RovorivService::findMemberAccountIdByUid(uint64_t uid, std::string* accountId) const {
  std::shared_ptr<MemberInfo> member = findMemberByUid(uid);
  if (!member) member = findCachedMemberByUid(uid);
  if (!member) return false;
  *accountId = member->getAccountId();
  return true;
}

// --- the roads ---

int RovorivService::joinRoom(const JoinParams& params, const JoinOptions& options,
                             const RoomCompletion& hostCompletion) {
  // A return of 0 says only that the request was posted. `hostCompletion` then hears the server's
  // reply, while the later steps (engine, information request, media channel) report through the
  // life-cycle listener.
  const KitEntry entry;
  const RoomCompletion completion = GatedCompletion(hostCompletion);
  std::shared_ptr<AuthService> auth = KitAuth();
  if (!auth) return -3;
  // Any state but logged in takes the guest road, a login still in progress included; onAnonJoin
  // allows for the engine such a login may have started.
  if (auth->getLoginState() != kLoginStateLoggedIn)
    return anonymousJoin(params, options, completion);
  auto request =
      std::make_shared<JoinRovorivRequest>(params.roomId, params.nickName, params.password,
                                           params.memberTag, !options.audioOff, !options.videoOff);
  HttpRequestCompletion<JoinRovorivRequest, JoinRovorivResponse> on_reply =
      borrowed([this, params, completion](const std::shared_ptr<JoinRovorivRequest>&,
                                          const std::shared_ptr<JoinRovorivResponse>& reply) {
        if (reply->code == kReplyOk && !reply->parseFailed) {
          RoadData data;
          data.join = reply->data;
          // The nickname is the one the host asked for; it is carried along and ends up in the
          // meeting record.
          data.join.nickName = params.nickName;
          // The data is copied into the task: the reply may be gone by the time thread 3 runs it.
          postToThread([this, data] { continueWithEngine(data); });
        }
        if (completion) completion(reply->code, reply->msg);
      });
  HttpController::GetInstance()->postRequest<JoinRovorivRequest, JoinRovorivResponse>(request,
                                                                                      on_reply);
  return 0;
}

int RovorivService::createRoom(const CreateRoomParams& params, const CreateRoomOptions& options,
                               const RoomCompletion& hostCompletion) {
  const KitEntry entry;
  const RoomCompletion completion = GatedCompletion(hostCompletion);
  std::shared_ptr<AuthService> auth = KitAuth();
  // Unlike a join, a create has no guest road: without a current account, or with the login idle,
  // it ends here with -3 and nothing is sent.
  if (!auth || auth->getLoginState() == kLoginStateIdle || !auth->currentAccount()) return -3;
  auto request = std::make_shared<CreateRovorivRequest>(
      params.roomId, params.nickName, params.memberTag, !options.audioOff, !options.videoOff,
      !options.attendeeRecordOff, !options.chatRoomOff, params.sceneRoles, params.controls,
      params.password, params.extraData);
  HttpRequestCompletion<CreateRovorivRequest, CreateRovorivResponse> on_reply =
      borrowed([this, params, completion](const std::shared_ptr<CreateRovorivRequest>&,
                                          const std::shared_ptr<CreateRovorivResponse>& reply) {
        if (reply->code == kReplyOk && !reply->parseFailed) {
          RoadData data;
          // The reply fills only the part a create and a join have in common; the fields
          // particular to a join keep their defaults. That is why later steps test `created`
          // before they use the live-stream fields or the duration.
          static_cast<CreateRovorivData&>(data.join) = reply->data;
          data.join.nickName = params.nickName;
          data.created = true;
          postToThread([this, data] { continueWithEngine(data); });
        }
        if (completion) completion(reply->code, reply->msg);
      });
  HttpController::GetInstance()->postRequest<CreateRovorivRequest, CreateRovorivResponse>(request,
                                                                                          on_reply);
  return 0;
}

// Runs on thread 3 after an accepted create or a logged-in join. The engine must carry the app key
// that came with the meeting before anything else happens; if it cannot, the road ends with reason
// 3 and the host is never told that it is connecting.
void RovorivService::continueWithEngine(const RoadData& data) {
  if (!RtcManager::GetInstance()->reinitWithAppKey(data.join.lumrtcAppKey)) {
    leaveCurrentRoom(false);
    onCreateOrJoinFailed(kRovorivJoinFailed, kReasonEngine);
    return;
  }
  // Has to come before the information request: requestRovorivInfo takes an idle status for a road
  // given up and returns without sending anything.
  setStatus(kRovorivConnecting);
  tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomConnecting(); });
  requestRovorivInfo(data);
}

// The guest road: the reply brings a temporary account, the IM login with it follows, and only
// then does the road join the common one at requestRovorivInfo. `completion` is already gated by
// joinRoom and is called with the server's reply, not with the outcome of the IM login.
int RovorivService::anonymousJoin(const JoinParams& params, const JoinOptions& options,
                                  const RoomCompletion& completion) {
  const OVConvenaOptions kit_options = KitOptions();
  // The app key is written out only at log level 1 or below; otherwise the entry shows an empty
  // one.
  KIT_LOG(ALOG_LEVEL_INFO) << "Anon join meeting, appkey: "
                           << (kit_options.logLevel <= 1 ? kit_options.appKey : std::string())
                           << ALOGEnd();
  auto request = std::make_shared<AnonJoinRequest>(
      kit_options.appKey, "", params.roomId, params.nickName, params.password, !options.audioOff,
      !options.videoOff, params.memberTag);
  HttpRequestCompletion<AnonJoinRequest, AnonJoinResponse> on_reply =
      borrowed([this, params, completion](const std::shared_ptr<AnonJoinRequest>&,
                                          const std::shared_ptr<AnonJoinResponse>& reply) {
        if (reply->code == kReplyOk && !reply->parseFailed) {
          JoinRovorivData data = reply->data;
          data.nickName = params.nickName;
          // The reply's own copies of the channel fields.
          data.avRoomCheckSum = reply->avRoomCheckSum;
          data.avRoomCName = reply->avRoomCName;
          data.avRoomCid = reply->avRoomCid;
          data.avRoomUid = reply->avRoomUid;
          data.createTime = reply->createTime;
          data.lumrtcAppKey = reply->lumrtcAppKey;
          // The guest account travels with the road and reaches the authentication service only in
          // completeAnonJoin, so a failed IM login leaves no guest account there.
          auto account = std::make_shared<AccountInfo>();
          account->accountId = reply->accountId;
          account->accountToken = reply->accountToken;
          account->appKey = reply->appKey;
          account->imAppKey = reply->imAppKey;
          account->lumrtcAppKey = reply->lumrtcAppKey;
          account->imAccid = reply->imAccid;
          account->imToken = reply->imToken;
          const std::string im_app_key = reply->imAppKey;
          postToThread(
              [this, data, account, im_app_key] { onAnonJoin(data, account, im_app_key); });
        } else {
          // A refused join normally finds no guest road begun, and the reset then returns without
          // touching the engine or the IM session.
          postToThread([this] { resetAnonymousAccount(); });
        }
        if (completion) completion(reply->code, reply->msg);
      });
  HttpController::GetInstance()->postRequest<AnonJoinRequest, AnonJoinResponse>(request, on_reply);
  return 0;
}

void RovorivService::onAnonJoin(const JoinRovorivData& data,
                                const std::shared_ptr<AccountInfo>& account,
                                const std::string& imAppKey) {
  KIT_LOG(ALOG_LEVEL_INFO) << "onAnonJoin, nickName: " << data.nickName << ALOGEnd();
  // Set before the first step that can fail: the failure paths clean up the guest's engine and IM
  // session only while this flag is on.
  anonymous_ = true;
  // The guest road reports these here: the information request that follows it does not.
  tellDurationAndJoinTime(static_cast<int64_t>(data.duration));
  const std::string log_dir = KitOptions().dataDirectory + OVConvena::kEngineLogFolder;
  RtcManager* manager = RtcManager::GetInstance();
  int code = 0;
  // An engine started for a login in progress runs with that account's key: re-create it.
  const bool started = manager->isInitialized()
                           ? manager->reinitWithAppKey(data.lumrtcAppKey)
                           : manager->init(&code, data.lumrtcAppKey, log_dir, false);
  if (!started) {
    leaveCurrentRoom(false);
    onCreateOrJoinFailed(kRovorivJoinFailed, kReasonEngine);
    return;
  }
  // Must precede channelStart, because onAnonImLogin reads an idle status as a road the host gave
  // up and would stop the new session.
  setStatus(kRovorivConnecting);
  tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomConnecting(); });
  auto on_login = borrowed([this, data, account](bool success, unsigned im_code) {
    onAnonImLogin(success, im_code, data, account);
  });
  // Set before the start, since the login's callback may run before channelStart returns. While it
  // is set, stopGuestSession leaves the IM channel alone and the callback does the stopping.
  imLoginPending_ = true;
  if (!CommandChannel::GetInstance()->channelStart(imAppKey, account->imAccid, account->imToken,
                                                   on_login)) {
    imLoginPending_ = false;
    // No IM step will report: end the road as a failed IM login would.
    KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to login to IM server." << ALOGEnd();
    onCreateOrJoinFailed(kRovorivJoinFailed, kReasonImStartRefused);
    RtcManager::GetInstance()->uninit();
  }
}

// Ends in one of three ways: the road was given up, and the session just logged in is stopped;
// success, which goes on in completeAnonJoin; or failure, where the IM code itself becomes the
// reason the host hears. The last two are posted, as they change the meeting's state.
void RovorivService::onAnonImLogin(bool success, unsigned code, const JoinRovorivData& data,
                                   const std::shared_ptr<AccountInfo>& account) {
  imLoginPending_ = false;
  if (status_ == kRovorivIdle) {  // given up meanwhile
    CommandChannel::GetInstance()->channelStop(nullptr);
    return;
  }
  if (success) {
    postToThread([this, data, account] { completeAnonJoin(data, account); });
    return;
  }
  KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to login to IM server." << ALOGEnd();
  const int reason = static_cast<int>(code);
  postToThread([this, reason] {
    onCreateOrJoinFailed(kRovorivJoinFailed, reason);
    RtcManager::GetInstance()->uninit();
  });
}

void RovorivService::completeAnonJoin(const JoinRovorivData& anon,
                                      const std::shared_ptr<AccountInfo>& account) {
  if (status_ == kRovorivIdle) {  // the host left while the IM login ran
    CommandChannel::GetInstance()->channelStop(nullptr);
    return;
  }
  // `created` stays false, so from here on the guest is handled as one who joined: the record
  // takes the duration and the live-stream fields from this data.
  RoadData data;
  JoinRovorivData& join = data.join;
  join.rovorivId = anon.rovorivId;
  join.avRoomCid = anon.avRoomCid;
  join.avRoomUid = anon.avRoomUid;
  join.avRoomCName = anon.avRoomCName;
  join.avRoomCheckSum = anon.avRoomCheckSum;
  join.createTime = anon.createTime;
  join.duration = anon.duration;
  join.audioAllMute = anon.audioAllMute;
  join.chatRoomId = anon.chatRoomId;
  join.nickName = anon.nickName;
  join.liveEnable = anon.liveEnable;
  join.liveState = anon.liveState;
  join.livePassword = anon.livePassword;
  join.taskId = anon.taskId;
  join.pushUrl = anon.pushUrl;
  join.liveUrl = anon.liveUrl;
  join.liveAccountIds = anon.liveAccountIds;
  join.liveChatRoomEnable = anon.liveChatRoomEnable;
  join.liveChatRoomIndependent = anon.liveChatRoomIndependent;
  join.wbKey = anon.wbKey;
  join.wbAccid = anon.wbAccid;
  join.wbToken = anon.wbToken;
  join.wbExtra = anon.wbExtra;
  if (std::shared_ptr<AuthService> auth = KitAuth()) {
    // The account goes in before the state, so that a reader who sees "logged in" also finds an
    // account. From now on leaveCurrentRoom treats the guest as logged in and no longer returns
    // -3.
    auth->setAccountInfo(account);
    auth->setLoginState(kLoginStateLoggedIn);
  }
  requestRovorivInfo(data);
}

// The roads of a create, a logged-in join and a guest join meet here. The command callback is
// registered and the meeting's information asked for; onGetInfoReply carries on from the answer.
void RovorivService::requestRovorivInfo(const RoadData& data) {
  if (status_ == kRovorivIdle) return;
  // Each road reports the duration once: the guest road did so in onAnonJoin, and a meeting just
  // created starts at 0 whatever the data holds.
  if (!anonymous_ || data.created)
    tellDurationAndJoinTime(data.created ? 0 : static_cast<int64_t>(data.join.duration));
  {
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    // The registration lives in the list, and destroying the list unregisters it. That is how
    // dropRoadRecords and its callers end the pushes of one meeting before the next road registers
    // its own.
    commandRegistrations_->add(CommandChannel::GetInstance()->addCommandCallback(
        borrowed([this](InRoomControlType type, int sub_type, const std::string& content) {
          onChannelCommand(type, sub_type, content);
        })));
  }
  auto request = std::make_shared<GetInfoRequest>(data.join.rovorivId);
  RoadData asked = data;
  // No push is handled before the channel join: the answer needs no member change kept for it,
  // only its place among the answers.
  asked.askedAt = pushedChanges_.count();
  CommandChannel::GetInstance()->sendCommand<GetInfoRequest, GetInfoResponse>(
      request, borrowed([this, asked](const std::shared_ptr<GetInfoRequest>&,
                                      const std::shared_ptr<GetInfoResponse>& reply) {
        onGetInfoReply(asked, reply);
      }));
}

// The join time is the local clock in whole seconds. The duration is passed as a pointer to the
// copy inside the callback, so it is valid only during the listener's call.
void RovorivService::tellDurationAndJoinTime(int64_t duration) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  tellInRoom(
      [=](IOVInRoomServiceListener* listener) { listener->onRoomDurationReceived(&duration); });
  tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onRoomJoinTime(now); });
}

void RovorivService::onGetInfoReply(const RoadData& data,
                                    const std::shared_ptr<GetInfoResponse>& reply) {
  if (status_ == kRovorivIdle) return;
  if (reply->code != kReplyOk) {
    // Code 2000 after a create gives reason 1; the same code after a join, or another code after a
    // create, gives reason 2.
    const int reason = data.created && reply->code == kNoSuchMeetingCode ? kReasonCreateRefused
                                                                         : kReasonInfoRefused;
    postToThread([this, reason] {
      leaveCurrentRoom(false);
      onCreateOrJoinFailed(kRovorivJoinFailed, reason);
    });
    return;
  }
  // Parsed here, on the SDK's thread; the meeting's state changes on thread 3.
  auto record = std::make_shared<RovorivInfo>();
  const JoinRovorivData& join = data.join;
  // The record is filled while nobody else can see it: getRoomInfo returns it only after
  // enterChannel made it the current one, so the host never meets a half-filled record.
  record->update([&](RovorivFields& fields) {
    fields.roomId = join.rovorivId;
    fields.createTime = static_cast<int64_t>(join.createTime);
    // A created meeting keeps the record's default of 0, in line with the duration told to the
    // listener.
    if (!data.created) fields.duration = static_cast<int64_t>(join.duration);
    fields.avRoomCid = join.avRoomCid;
    fields.chatRoomId = static_cast<int64_t>(join.chatRoomId);
    fields.nickName = join.nickName;
    fields.sipCid = join.sipCid;
    fields.avRoomUid = join.avRoomUid;
    fields.whiteboardCredentials = {join.wbKey, join.wbAccid, join.wbToken, join.wbExtra};
    // A create's answer brings the short id, the unique id and the recording flag; a join's answer
    // brings the live-stream state instead, which a meeting just created does not have.
    if (data.created) {
      fields.shortId = join.shortId;
      fields.rovorivUniqueId = join.rovorivUniqueId;
      fields.attendeeRecordOn = join.attendeeRecordOn;
    } else {
      OVRoomLiveInfo& live = fields.liveInfo;
      live.enabled = join.liveEnable;
      live.liveUrl = join.liveUrl;
      live.pushUrl = join.pushUrl;
      live.password = join.livePassword;
      live.title = join.liveTitle;
      live.chatRoomEnabled = join.liveChatRoomEnable;
      live.chatRoomIndependent = join.liveChatRoomIndependent;
      live.state = join.liveState;
      live.layout = join.liveLayout;
      live.liveAccountIds = join.liveAccountIds;
    }
  });
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> members;
  refreshInviteList(join.rovorivId);
  reply->parseMembers(members);
  reply->parseRovoriv(record);
  postToThread([this, data, record, members] { enterChannel(data, record, members); });
}

// The last step of the road on thread 3: completes the members' roles, makes the record current,
// prepares the engine and joins the media channel. The host may have left since the task was
// posted, so the status is tested again first.
void RovorivService::enterChannel(const RoadData& data, const std::shared_ptr<RovorivInfo>& record,
                                  const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) {
  if (status_ == kRovorivIdle) return;
  const std::string host = record->getHostAccountId();
  for (const auto& member : members) {
    auto info = std::dynamic_pointer_cast<MemberInfo>(member);
    if (!info) continue;
    info->update([&](MemberFields& fields) {
      // Only a role still at 0 is filled in: 2 for the account that is the record's host, 1 for
      // anybody else. With host "a", members "a" and "b" without roles get 2 and 1, while a role
      // that came with the answer stays.
      if (fields.roleType == 0) fields.roleType = fields.accountId == host ? 2 : 1;
      fields.askedAt = data.askedAt;
    });
    const MemberFields fields = info->read();
    KIT_LOG(ALOG_LEVEL_INFO) << "Get members info callback, member info: account: ["
                             << fields.accountId << "], uid: [" << fields.avRoomUid
                             << "], nickname: [" << fields.nickName << "], audio: [" << fields.audio
                             << "], video: [" << fields.video << "], sharing: ["
                             << (fields.screenSharing ? 1 : 0) << "], roleType: ["
                             << fields.roleType << "]" << ALOGEnd();
  }
  {
    std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    // A former record is retired, not destroyed, because the host may still hold the pointer
    // getRoomInfo gave it. It first gets its own copy of the members, since the shared list goes
    // on to serve the new meeting.
    if (record_) {
      keepRecordMembers(record_);
      retiredRecords_.push_back(record_);
    }
    record_ = record;
    // The answer's members go into the cache; members_ only gets room reserved and gains nobody
    // here.
    memberCache_.fill(members);
    members_->reserve(members.size());
  }
  RtcManager* manager = RtcManager::GetInstance();
  OVSettingService* settings = KitSettingService();
  // The host's recording settings reach the engine only when the meeting lets attendees record;
  // otherwise the engine's own settings are not touched.
  if (settings && record->read().attendeeRecordOn) {
    const RecordConfig config = settings->getRecordConfig();
    manager->enableAudioRecord(config.audioEnable);
    manager->enableVideoRecord(config.videoEnable);
    manager->setRecordMode(config.mode);
  }
  if (!data.created && data.join.liveEnable) manager->enablePublishSelfStream(true);
  const RovorivFields fields = record->read();
  // Somebody joining may find a whiteboard already shared. That share began before the join, so
  // the listener is told of it here; a created meeting has no earlier share.
  if (!data.created && fields.shareMode == 2) {
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onWhiteboardShareChanged(fields.whiteboardSharerAccountId, 0);
    });
  }
  // Set before the join, so that frames arriving right after it already find their receivers.
  manager->renderCallback = &RenderMainStream;
  manager->subStreamRenderCallback = &RenderSubStream;
  const int ret =
      manager->joinChannel(data.join.avRoomCheckSum, data.join.avRoomCName, data.join.avRoomUid);
  // Zero leaves the status at connecting: nothing in this method reports the meeting as connected.
  // Any other value ends the road with reason 4.
  if (ret != 0) {
    leaveCurrentRoom(false);
    onCreateOrJoinFailed(kRovorivJoinFailed, kReasonChannelJoin);
  }
}

// --- failures and the end of a meeting ---

void RovorivService::onCreateOrJoinFailed(int status, int reason) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Failed to create/join meeting, status: " << status
                           << ", reason: " << reason << ALOGEnd();
  // The cleanup comes before the listener calls, so a host that joins again on hearing of the
  // failure starts from an idle service without a guest account.
  resetAnonymousAccount();
  resetRoad();
  if (status != kRovorivJoinFailed) return;
  // A failed road is told as two events in this order: the failure with its reason, then the end.
  // Another status cleans up and tells nothing.
  tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomJoinFailed(reason); });
  tellLifeCycle([](IOVRoomLifeCycleListener* listener) { listener->onRoomEnded(); });
}

void RovorivService::resetAnonymousAccount() {
  std::shared_ptr<AuthService> auth = KitAuth();
  std::shared_ptr<AccountInfo> account = auth ? auth->currentAccount() : nullptr;
  // The exchange lets one caller do the cleanup; a second one, or a call on a logged-in road,
  // returns here. Without it a regular login would lose its account, engine and IM session.
  if (!anonymous_.exchange(false)) return;
  // There may be no account yet, when the road failed before completeAnonJoin stored it; the
  // engine and the IM session are still ended below.
  if (account) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Reset anonmous join account info: " << account->accountId
                             << ALOGEnd();
    auth->setLoginState(kLoginStateIdle);
    auth->setAccountInfo(nullptr);
  }
  // The anonymous road started the engine and the IM session: both go with the road.
  RtcManager::GetInstance()->uninit();
  CommandChannel::GetInstance()->channelStop(nullptr);
}

void RovorivService::resetRoad() {
  std::unique_ptr<AutoUnregisterList> registrations;
  {
    std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    // The old registrations leave the locked block alive, so that unregistering them happens with
    // neither lock held.
    registrations = dropRoadRecords();
  }
  registrations.reset();  // unregisters the meeting's command callbacks
  clearInvites();
}

// The caller must hold the cache lock and the member lock, in that order. The old registrations
// are returned for the caller to destroy, and a fresh empty list takes their place, because
// requestRovorivInfo adds to the list without testing it for null.
std::unique_ptr<AutoUnregisterList> RovorivService::dropRoadRecords() {
  setStatus(kRovorivIdle);
  leaving_ = false;
  // 0 means not in the media channel; giveUpRoad and leaveOnTeardown decide by it.
  ownUid_ = 0;
  keepRecordMembers(record_);
  record_.reset();
  retiredRecords_.clear();
  memberCache_.clear();
  members_->clear();
  channelUids_.clear();
  activeSpeaker_.reset();
  subscribeHelper_.reset();
  return std::exchange(commandRegistrations_, std::make_unique<AutoUnregisterList>());
}

void RovorivService::clearInvites() {
  std::lock_guard<KitRecursiveMutex> hold(inviteLock_);
  invites_.clear();
}

void RovorivService::tellFinalStatus(int status, int reason) {
  tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { TellStatus(listener, status, reason); });
}

void RovorivService::onRovorivFinished(int status, int reason) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Rovoriv finished, meeting status: " << status
                           << ", reason: " << reason << ALOGEnd();
  // The whole teardown holds the member lock, and the member cache is emptied under it: the
  // member-cache lock comes first (see the locks' order), and neither is taken again inside.
  std::lock_guard<KitRecursiveMutex> hold_cache(memberCacheLock_);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  // The given status holds only until dropRoadRecords sets idle a few lines on; the steps that
  // need the final status come in between.
  setStatus(status);
  tellFinalStatus(status, reason);
  dropRoadRecords().reset();  // unregisters the meeting's command callbacks
  pushedChanges_.forgetMarks();
  clearInvites();
  RtcManager* manager = RtcManager::GetInstance();
  // Empty canvases and null callbacks detach the host's views from the engine, so no picture of
  // the ended meeting is drawn into them any more.
  manager->setupVideoCanvas(RtcCanvasInfo());
  manager->setupSubStreamVideoCanvas(RtcCanvasInfo());
  manager->renderCallback = nullptr;
  manager->subStreamRenderCallback = nullptr;
  // The next three calls take back what the host may still show of the meeting: its active
  // speaker, its live stream and its whiteboard share.
  tellInRoom([](IOVInRoomServiceListener* listener) { listener->onActiveSpeakerChanged("", ""); });
  tellInRoom([](IOVInRoomServiceListener* listener) { listener->onLiveStateChanged(1); });
  tellInRoom([](IOVInRoomServiceListener* listener) { listener->onWhiteboardShareChanged("", 1); });
  if (KitAuth()) resetAnonymousAccount();
  // Last: a host that joins again on hearing it finds the guest account, its engine and its IM
  // session gone already.
  tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomEnded(); });
}

// Leaves by one of three ways. Connected, it tells the host and leaves the channel, whose leave
// event ends the meeting later. Logged in but not connected, it gives the road up. With an idle
// login it does the same cleanup but returns -3. The engine's leaveChannel is called in each case.
int RovorivService::leaveCurrentRoom(bool finish) {
  const KitEntry entry;
  KIT_LOG(ALOG_LEVEL_INFO) << "leaveCurrentRoom, finish: " << (finish ? 1 : 0) << "." << ALOGEnd();
  switchBeautyFilterOff();
  std::shared_ptr<AuthService> auth = KitAuth();
  const int login_state = auth ? auth->getLoginState() : kLoginStateIdle;
  RtcManager* manager = RtcManager::GetInstance();
  // A guest whose IM login has not finished is in this branch too, as its account is stored only
  // afterwards; hence the cleanup despite the error code.
  if (login_state == kLoginStateIdle) {
    if (anonymous_) stopGuestSession();
    if (status_ != kRovorivConnected) giveUpRoad();
    manager->leaveChannel();
    return -3;
  }
  if (status_ == kRovorivConnected) {
    // The status stays connected here. The flag records that the leave is the host's own wish
    // until dropRoadRecords clears it.
    leaving_ = true;
    tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomLeft(); });
    tellInRoom(
        [](IOVInRoomServiceListener* listener) { listener->onActiveSpeakerChanged("", ""); });
    std::shared_ptr<RovorivInfo> record = currentRecord();
    // The end for everybody is sent only from a connected meeting with a record, and before the
    // channel is left. On the other paths `finish` has no effect.
    if (finish && record) {
      endedBySelf_ = true;
      CommandChannel::GetInstance()->sendCommand<FinishRequest, CommandResponseBase>(
          std::make_shared<FinishRequest>(record->getRoomId()),
          borrowed(
              [this](const std::shared_ptr<FinishRequest>&,
                     const std::shared_ptr<CommandResponseBase>& reply) { onCommandAck(reply); }));
    }
  } else {
    if (anonymous_) stopGuestSession();
    giveUpRoad();
  }
  manager->leaveChannel();
  return 0;
}

void RovorivService::leaveOnTeardown() {
  // Nothing to leave: no road under way, no channel entered and no record kept.
  if (status_ == kRovorivIdle && ownUid_ == 0 && !currentRecord()) return;
  KIT_LOG(ALOG_LEVEL_INFO) << "Leave the meeting as the meeting service goes, status: " << status_
                           << "." << ALOGEnd();
  // As a leave without the end for everybody. The channel's leave event would come on thread 3,
  // which is gone: its teardown runs here.
  RtcManager::GetInstance()->leaveChannel();
  if (ownUid_ != 0) {
    finishLeftMeeting();
  } else {
    resetRoad();  // not in the channel yet: the road is given up without a word, as a leave does
  }
  // The guest's engine and IM session go with its meeting, the kit's account service or not.
  resetAnonymousAccount();
}

void RovorivService::stopGuestSession() {
  // During a pending login the stop is left to onAnonImLogin, which finds the status idle once
  // giveUpRoad has run, or to completeAnonJoin if the login succeeded just before.
  if (!imLoginPending_) CommandChannel::GetInstance()->channelStop(nullptr);
}

void RovorivService::giveUpRoad() {
  // Not in the channel yet: the road is given up here, so a step still under way (an IM login,
  // an information reply) finds the service idle and goes no further. In the channel (connected,
  // or its IM connection lost or back) the channel's leave event ends the meeting.
  postToThread([this] {
    // Tested when the task runs, not when it was posted: the channel may have been entered in the
    // meantime, and then its leave event does the teardown.
    if (status_ == kRovorivConnected || ownUid_ != 0) return;
    // Taking the flag here ends the guest's engine once: a resetAnonymousAccount that follows
    // finds it false and returns.
    if (anonymous_.exchange(false)) RtcManager::GetInstance()->uninit();
    resetRoad();
  });
}

void RovorivService::onCommandAck(const std::shared_ptr<CommandResponseBase>& reply) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Send command ack, response code: " << reply->code << ALOGEnd();
  // Any other code is only logged; an expired token means leaving the meeting, which is posted
  // because it changes the meeting's state.
  if (reply->code == kTokenExpiredCode) leaveByTokenExpiredOnItsThread();
}

void RovorivService::leaveByTokenExpiredOnItsThread() {
  postToThread([this] { leaveByTokenExpired(); });
}

std::shared_ptr<AccountInfo> RovorivService::ownAccount() const {
  std::shared_ptr<AuthService> auth = KitAuth();
  return auth ? auth->currentAccount() : nullptr;
}

void RovorivService::leaveByTokenExpired() {
  KIT_LOG(ALOG_LEVEL_INFO) << "leaveByTokenExpired." << ALOGEnd();
  // The meeting is left before the login is ended, while the account is still there. The account
  // is read only after the leave.
  leaveCurrentRoom(false);
  std::shared_ptr<AuthService> auth = KitAuth();
  std::shared_ptr<AccountInfo> account = auth ? auth->currentAccount() : nullptr;
  // Only an account with a personal meeting id is kicked out; one without it merely leaves the
  // meeting. An account is found only through `auth`, so `auth` is not null here.
  if (account && !account->personalRovorivId.empty()) auth->kickOut();
}

// --- IM connection events (SDK thread) ---

void RovorivService::onChannelDisconnected() {
  KIT_LOG(ALOG_LEVEL_WARN) << "Command channel disconnected." << ALOGEnd();
  // Without a record there is no meeting to lose, and the event is dropped. The status changes on
  // thread 3, in order with the road's other steps.
  if (!currentRecord()) return;
  postToThread([this] {
    setStatus(kRovorivConnectionLost);
    tellLifeCycle([=](IOVRoomLifeCycleListener* listener) { listener->onRoomConnectionLost(); });
  });
}

void RovorivService::onKickedOut() {
  KIT_LOG(ALOG_LEVEL_INFO) << "IM has been kickout by other client." << ALOGEnd();
  postToThread([this] {
    RtcManager* manager = RtcManager::GetInstance();
    // The channel is left only once it is joined. The status and the listener call below come in
    // either case, so the host learns of the takeover (reason 5) outside a meeting as well.
    if (manager->getConnectionState() == ovrtc::kConnectionStateJoined) manager->leaveChannel();
    setStatus(kRovorivDropped);
    tellLifeCycle([=](IOVRoomLifeCycleListener* listener) {
      listener->onRoomDisconnected(kReasonTakenOver);
    });
    // The IM session is over, in a meeting or not: so is the login it served. Told once the
    // status left "connected", so the logout leaves no meeting of its own.
    if (std::shared_ptr<AuthService> auth = KitAuthService()) auth->onImKickedOut();
  });
}

// The counterpart of onChannelDisconnected, and like it ignored without a record. Success tells
// the host and fetches the members again, because changes pushed during the break did not arrive;
// failure leaves the media channel, as the meeting cannot be followed without its commands.
void RovorivService::onChannelReconnect(bool success, unsigned) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Command channel reconnect, success: " << (success ? 1 : 0)
                           << ALOGEnd();
  if (!currentRecord()) return;
  postToThread([this, success] {
    if (success) {
      setStatus(kRovorivReconnected);
      tellLifeCycle([](IOVRoomLifeCycleListener* listener) { listener->onRoomReconnected(); });
      pushDroppedMeanwhile_ = false;  // this re-sync's answer holds what they changed
      syncMembersAfterJoin(true, nullptr);
      return;
    }
    RtcManager* manager = RtcManager::GetInstance();
    if (manager->getConnectionState() == ovrtc::kConnectionStateJoined) manager->leaveChannel();
    setStatus(kRovorivReconnectFailed);
    tellLifeCycle([](IOVRoomLifeCycleListener* listener) { listener->onRoomReconnectFailed(); });
  });
}

}  // namespace ovroom
