/*
 * Serves the calls made before a meeting: it schedules, edits, cancels and lists rooms over HTTP,
 * keeps the rooms it learned of in a cache, and hands out device controllers and an uploader built
 * on first use. A request goes out through the HTTP controller, and its reply is moved to the
 * service's own thread 2, which updates the cache and then calls the host's completion. Channel
 * events take the same thread: a pushed list goes to the listener, and a successful reconnect
 * while logged in repeats the last list request. Separate mutexes guard the cache, the remembered
 * status filter and the objects built on demand, and the code here lets go of them before it calls
 * the host.
 */
#include "services/pre_room_service.h"

#include <utility>

#include "controllers/ov_room_audio_controller.h"
#include "controllers/ov_room_beauty_controller.h"
#include "controllers/ov_room_video_controller.h"
#include "extension/thread/service_threads.h"
#include "http/http_json.h"
#include "http/http_session_rovoriv_scheduled.h"
#include "http/reply_codes.h"
#include "kit/borrowed_callback.h"
#include "kit/host_completion.h"
#include "kit/kit_access.h"
#include "kit/kit_lifetime.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit/kit_thread.h"
#include "kit_log.h"
#include "manager/channel_controller.h"
#include "manager/http_controller.h"
#include "services/auth_service.h"
#include "services/rovoriv/rovoriv_command.h"
#include "services/rovoriv_service.h"
#include "services/uploader_service.h"

namespace ovroom {

namespace {

// The list always asks for the statuses 0 and 1; 2 to 5 only when the caller names them.
constexpr int kListedStatuses = 6;

// The first caller builds the object and later callers get the same one; holding the mutex over
// both the test and the creation keeps two threads from building it twice. The pointer is
// borrowed: the service keeps ownership and frees the object in its destructor.
template <typename Owned>
Owned* MakeOnce(KitMutex& mutex, std::unique_ptr<Owned>* owned) {
  std::lock_guard<KitMutex> hold(mutex);
  if (!*owned) *owned = std::make_unique<Owned>();
  return owned->get();
}

}  // namespace

OVPreRoomService::OVPreRoomService()
    : thread_(std::make_unique<KitThread>(obase::kThreadPreRovoriv, "PreRovorivThread")),
      runner_(thread_->task_runner()) {
  // Heard from now on, each on thread 2 in turn once the thread may run it (after the teardowns
  // before this service): nothing the channel hands on meanwhile is lost, and what came of the
  // last kit's session is dropped there.
  const CommandChannel::Post post = [this](std::function<void()> task) {
    postToThread(std::move(task));
  };
  // Both callbacks capture `this`, so the registrations are kept in members and undone in the
  // destructor before the service's parts go.
  CommandChannel* channel = CommandChannel::GetInstance();
  commandRegistrations_.add(channel->addCommandCallback(
      [this](InRoomControlType type, int subType, const std::string& content) {
        onChannelCommand(type, subType, content);
      },
      post));
  reconnectRegistrations_.add(channel->addReconnectCallback(
      [this](bool success, unsigned code) { onChannelReconnect(success, code); }, post));
}

OVPreRoomService::~OVPreRoomService() {
  // The kit's let-go stopped the replies and tasks in flight before this. Thread 2 goes first,
  // with the task it may be running and those queued; once the two unregistrations return no
  // channel callback posts to it either.
  thread_->Stop();
  // The thread object is stopped first but freed last, since a channel callback may still post
  // until these two calls return.
  reconnectRegistrations_.runAll();
  commandRegistrations_.runAll();
  video_.reset();
  audio_.reset();
  beauty_.reset();
  uploader_.reset();
  thread_.reset();
}

void OVPreRoomService::postToThread(std::function<void()> task) {
  PostToKitThread(runner_, OwnThreadCallback(this, std::move(task)));
}

// The reply arrives on the transfer thread, which only hands it to thread 2 and touches nothing
// of this service.
template <typename Request, typename Response, typename OnReply>
void OVPreRoomService::postRequest(const std::shared_ptr<Request>& request, OnReply onReply) {
  // Wrapped here on the calling thread and captured by value, as is the runner, so the completion
  // need not reach through `this` when the transfer thread runs it.
  auto onReplyHere = OwnThreadCallback(
      this, [onReply](const std::shared_ptr<Response>& reply) { onReply(reply); });
  HttpRequestCompletion<Request, Response> completion =
      [onReplyHere, runner = runner_](const std::shared_ptr<Request>&,
                                      const std::shared_ptr<Response>& reply) {
        // The task holds its own share of the reply, which therefore lives until thread 2 has read
        // it.
        PostToKitThread(runner, [onReplyHere, reply] { onReplyHere(reply); });
      };
  HttpController::GetInstance()->postRequest<Request, Response>(request, completion);
}

void OVPreRoomService::scheduleRoom(const RoomItem& item,
                                    const ScheduleRoomCompletion& hostCompletion) {
  const KitEntry entry;
  const ScheduleRoomCompletion completion = GatedCompletion(hostCompletion);
  postRequest<ScheduleRequest, ScheduleResponse>(
      std::make_shared<ScheduleRequest>(item),
      [this, completion](const std::shared_ptr<ScheduleResponse>& reply) {
        // The cache is updated before the completion runs, and its lock is dropped in between, so
        // a host that calls getRoomItem from the completion finds the new room. A failed reply
        // leaves the cache alone and hands over an empty RoomItem.
        if (reply->code == kReplyOk) {
          std::lock_guard<KitMutex> hold(cacheMutex_);
          cache_[static_cast<int64_t>(reply->item.rovorivUniqueId)] = reply->item;
        }
        if (completion)
          completion(reply->code, reply->msg, reply->code == kReplyOk ? reply->item : RoomItem());
      });
}

// An edited meeting reaches the cache through the next list or schedule reply.
void OVPreRoomService::editRoom(const RoomItem& item, const PreRoomCompletion& hostCompletion) {
  // Until that later reply, getRoomItem goes on returning the values from before the edit, even
  // after the completion reported success.
  const KitEntry entry;
  const PreRoomCompletion completion = GatedCompletion(hostCompletion);
  postRequest<EditRoomRequest, HttpSessionResponseBase>(
      std::make_shared<EditRoomRequest>(item),
      [completion](const std::shared_ptr<HttpSessionResponseBase>& reply) {
        if (completion) completion(reply->code, reply->msg);
      });
}

void OVPreRoomService::cancelRoom(const int64_t& rovorivUniqueId,
                                  const PreRoomCompletion& hostCompletion) {
  const KitEntry entry;
  const PreRoomCompletion completion = GatedCompletion(hostCompletion);
  // Copied because the parameter is a reference to the caller's variable, which may be gone when
  // the reply comes.
  const int64_t key = rovorivUniqueId;
  postRequest<CancelRoomRequest, HttpSessionResponseBase>(
      std::make_shared<CancelRoomRequest>(static_cast<uint64_t>(key)),
      [this, key, completion](const std::shared_ptr<HttpSessionResponseBase>& reply) {
        // Only a confirmed cancel drops the room; after a failed one it can still be looked up.
        // Erasing an id that was never cached does nothing.
        if (reply->code == kReplyOk) {
          std::lock_guard<KitMutex> hold(cacheMutex_);
          cache_.erase(key);
        }
        if (completion) completion(reply->code, reply->msg);
      });
}

// Answers from the cache alone and sends no request. A miss returns -2 and leaves `item` as the
// caller passed it; a hit copies the room out under the lock and returns 0.
int OVPreRoomService::getRoomItem(const int64_t& rovorivUniqueId, RoomItem& item) {
  const KitEntry entry;
  std::lock_guard<KitMutex> hold(cacheMutex_);
  auto found = cache_.find(rovorivUniqueId);
  if (found == cache_.end()) return -2;
  item = found->second;
  return 0;
}

void OVPreRoomService::getRoomList(std::list<int> statuses,
                                   const RoomListCompletion& hostCompletion) {
  const KitEntry entry;
  const RoomListCompletion completion = GatedCompletion(hostCompletion);
  requestRoomList(statuses, completion, false);
}

void OVPreRoomService::requestRoomList(const std::list<int>& statuses,
                                       const RoomListCompletion& completion, bool toListener) {
  {
    // Remembered before the request is sent, so a reconnect repeats the latest filter even if this
    // request fails.
    std::lock_guard<KitMutex> hold(statusesMutex_);
    statuses_ = statuses;
  }
  bool listed[kListedStatuses] = {true, true, false, false, false, false};
  for (int status : statuses) {
    // The range test keeps the index inside the array; other values are ignored, and 0 needs no
    // handling as it is already on. For example {3, 7, -1} switches on 3 only, which makes the
    // request ask for 0, 1 and 3.
    if (status >= 1 && status < kListedStatuses) listed[status] = true;
  }
  auto request = std::make_shared<ListRoomRequest>(0, 0, listed[0], listed[1], listed[2], listed[3],
                                                   listed[4], listed[5]);
  postRequest<ListRoomRequest, ListRoomResponse>(
      request, [this, completion, toListener](const std::shared_ptr<ListRoomResponse>& reply) {
        if (reply->code != kReplyOk) {
          onRoomListFailed(reply->code, reply->msg, completion);
          return;
        }
        {
          // The reply replaces the whole cache, so a room it does not name is forgotten, even one
          // scheduled a moment ago. Clearing and filling under one lock keeps getRoomItem on
          // another thread from seeing a half-filled cache.
          std::lock_guard<KitMutex> hold(cacheMutex_);
          cache_.clear();
          for (const auto& room : reply->rooms)
            cache_[static_cast<int64_t>(room.first)] = room.second;
        }
        const std::list<RoomItem> items = cachedRooms();
        // A successful list has one receiver: the listener for a refresh after a reconnect, the
        // completion for a host's request. A failed one takes the other path, where both may hear.
        if (toListener)
          tellRoomList(items);
        else if (completion)
          completion(reply->code, reply->msg, items);
      });
}

// A failed list keeps the cache; the listener and the completion both hear the kept list. An
// expired token first ends the meeting or the login, and the caller still hears of it.
void OVPreRoomService::onRoomListFailed(int code, const std::string& message,
                                        const RoomListCompletion& completion) {
  // Copied before the token handling, which may end the meeting or the login. With an expired
  // token the listener is not told of the list; only the completion gets it, together with the
  // error code.
  const std::list<RoomItem> items = cachedRooms();
  if (code == kTokenExpiredCode) {
    onTokenExpired();
  } else {
    tellRoomList(items);
  }
  if (completion) completion(code, message, items);
}

void OVPreRoomService::onTokenExpired() {
  // The kit may be let go at any point after this test, so each service fetched below is tested
  // for null as well. The shared pointers keep the service alive during the call.
  if (!KitExists()) return;
  std::shared_ptr<RovorivService> meeting = KitMeetingService();
  // Someone in a connected meeting is taken out of it and kickOut is not called from here; in any
  // other state the login itself is ended.
  if (meeting && meeting->status() == kRovorivConnected) {
    meeting->leaveByTokenExpired();
  } else if (std::shared_ptr<AuthService> auth = KitAuthService()) {
    auth->kickOut();
  }
}

// Returns a copy, so callers can pass the rooms to host code without holding the cache lock.
std::list<RoomItem> OVPreRoomService::cachedRooms() const {
  std::lock_guard<KitMutex> hold(cacheMutex_);
  std::list<RoomItem> items;
  for (const auto& room : cache_) items.push_back(room.second);
  return items;
}

void OVPreRoomService::tellRoomList(const std::list<RoomItem>& items) {
  // The list is captured by value, so the notification owns its rooms and does not depend on the
  // caller's reference.
  listener_.notify(
      [=](IOVPreRoomServiceListener* listener) { listener->onRoomListChanged(items); });
}

void OVPreRoomService::onChannelCommand(InRoomControlType type, int subType,
                                        const std::string& content) {
  if (type != kControlRovorivListChanged) return;
  KIT_LOG(ALOG_LEVEL_INFO) << "Received channel command, command type: " << static_cast<int>(type)
                           << ", command subtype : " << subType
                           << ", content: " << MaskedBodyForLog(content) << ALOGEnd();
  // The pushed rooms go straight to the listener and are not put in the cache, so getRoomItem may
  // not find a room the listener has just heard of.
  PreRovorivStatusProcesser command;
  command.init(type, subType, content);
  tellRoomList(std::list<RoomItem>(command.rovorivList.begin(), command.rovorivList.end()));
}

void OVPreRoomService::onChannelReconnect(bool success, unsigned /*code*/) {
  std::shared_ptr<AuthService> auth = KitAuthService();
  // Without a login there is no list to refresh, so the event is dropped before anything is
  // logged.
  if (!auth || auth->getLoginState() != kLoginStateLoggedIn) return;
  KIT_LOG(ALOG_LEVEL_INFO) << "Command channel reconnect, success: " << success << ALOGEnd();
  if (!success) return;
  KIT_LOG(ALOG_LEVEL_INFO) << "Sync premeetinglist info after network reconnected." << ALOGEnd();
  postToThread([this] {
    std::list<int> statuses;
    {
      // The filter is read when the task runs, so a list request made meanwhile counts. It is
      // copied out because requestRoomList locks the same mutex to store it again.
      std::lock_guard<KitMutex> hold(statusesMutex_);
      statuses = statuses_;
    }
    // No host call waits for this refresh, so the completion is null and the result goes to the
    // listener; the failure path accepts a null completion too.
    requestRoomList(statuses, nullptr, true);
  });
}

IOVPreRoomBeautyController* OVPreRoomService::getBeautyController() {
  const KitEntry entry;
  return beautyController();
}

OVRoomBeautyController* OVPreRoomService::beautyController() {
  return MakeOnce(ownedMutex_, &beauty_);
}

// Null until someone has asked for the controller. It lets a caller act on an existing one without
// creating it.
OVRoomBeautyController* OVPreRoomService::existingBeautyController() {
  std::lock_guard<KitMutex> hold(ownedMutex_);
  return beauty_.get();
}

OVRoomAudioController* OVPreRoomService::audioController() {
  return MakeOnce(ownedMutex_, &audio_);
}

OVRoomVideoController* OVPreRoomService::videoController() {
  return MakeOnce(ownedMutex_, &video_);
}

IOVPreRoomAudioController* OVPreRoomService::getAudioController() {
  const KitEntry entry;
  return audioController();
}

IOVPreRoomVideoController* OVPreRoomService::getVideoController() {
  const KitEntry entry;
  return videoController();
}

void OVPreRoomService::uploadFile(const int& tag, const std::string& filePath,
                                  const UploadFileCompletion& hostCompletion) {
  const KitEntry entry;
  const UploadFileCompletion completion = GatedCompletion(hostCompletion);
  // The lock covers only the creation and is free again before the upload starts, so a long upload
  // does not hold up the controller getters, which share this mutex.
  UploaderService* uploader = MakeOnce(ownedMutex_, &uploader_);
  // The inner `tag` hides the outer one: the host is told the tag the uploader reports back. Only
  // the completion is captured, not the service.
  uploader->uploadFile(tag, filePath,
                       [completion](const int& code, const std::string& message, const int& tag,
                                    const std::string& url) {
                         if (completion) completion(code, message, tag, url);
                       });
}

void OVPreRoomService::setListener(IOVPreRoomServiceListener* listener) {
  const KitEntry entry;
  listener_.set(listener);
}

// The argument is not looked at: whichever listener is set is cleared, so a caller need not pass
// the same pointer again.
void OVPreRoomService::removeListener(IOVPreRoomServiceListener*) {
  const KitEntry entry;
  listener_.clear();
}

// Kept apart from the room list listener, so setting or removing one leaves the other in place.
void OVPreRoomService::setDeviceListener(IOVRoomDeviceListener* listener) {
  const KitEntry entry;
  deviceListener_.set(listener);
}

void OVPreRoomService::removeDeviceListener(IOVRoomDeviceListener*) {
  const KitEntry entry;
  deviceListener_.clear();
}

}  // namespace ovroom
