// The meeting service: creates, joins (logged in or anonymously) and leaves meetings, keeps the
// current meeting's record and member lists, reports the meeting's life cycle, and receives the
// media channel's events on its thread 3 "RovorivThread", where every step that changes the
// meeting's state runs once the teardowns before the service ended (KitThread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "controllers/ov_in_room_record_controller.h"
#include "controllers/ov_room_chat_controller.h"
#include "controllers/ov_room_living_controller.h"
#include "controllers/ov_room_user_controller.h"
#include "controllers/ov_room_whiteboard_controller.h"
#include "controllers/ov_screen_share_controller.h"
#include "http/http_session_records.h"
#include "iov_in_room_service.h"
#include "iov_room_service.h"
#include "kit/account_info.h"
#include "kit/borrowed_callback.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit/kit_thread.h"
#include "kit/listener_slot.h"
#include "manager/rtc_channel_event_handler.h"
#include "manager/rtc_manager.h"
#include "manager/unregisted_callback_list.h"
#include "services/rovoriv/command_response.h"
#include "services/rovoriv/in_room_control_type.h"
#include "services/rovoriv/member_cache.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv/member_list.h"
#include "services/rovoriv/pushed_changes.h"
#include "services/rovoriv/rovoriv_info.h"
#include "services/rovoriv/subscribe_helper.h"

namespace ovroom {

class CommandProcesserBase;
class GetInfoResponse;
class GetInfoRequest;
class MemberInfo;
class RovorivWhiteboardProcesser;
class RovorivHandsUpProcesser;
class LiveStreamStatusProcesser;

// Values of the meeting status word.
enum RovorivStatus : int {
  kRovorivIdle = 0,
  kRovorivConnecting = 1,
  kRovorivConnected = 5,
  kRovorivReconnected = 6,
  kRovorivReconnectFailed = 7,
  kRovorivJoinFailed = 8,  // only reported, never stored
  kRovorivDropped = 9,
  kRovorivLeft = 12,
  kRovorivConnectionLost = 13,
};

class RovorivService : public IOVRoomService,
                       public IOVInRoomService,
                       public IRtcChannelEventHandler,
                       public Lendable {
 public:
  RovorivService();
  ~RovorivService() override;

  void setLifeCycleListener(IOVRoomLifeCycleListener* listener) override;
  void removeLifeCycleListener(IOVRoomLifeCycleListener* listener) override;
  int createRoom(const CreateRoomParams& params, const CreateRoomOptions& options,
                 const RoomCompletion& completion) override;
  int joinRoom(const JoinParams& params, const JoinOptions& options,
               const RoomCompletion& completion) override;
  int leaveCurrentRoom(bool finish) override;
  IOVRoomInfo* getRoomInfo() override;

  // IOVInRoomService
  void setListener(IOVInRoomServiceListener* listener) override;
  void removeListener(IOVInRoomServiceListener* listener) override;
  void setStatsListener(IOVInRoomStatsListener* listener) override;
  void removeStatsListener(IOVInRoomStatsListener* listener) override;
  IOVRoomUserController* getUserController() override;
  // The pre-room service's controllers, seen from inside the meeting.
  IOVInRoomAudioController* getAudioController() override;
  IOVInRoomVideoController* getVideoController() override;
  IOVScreenShareController* getScreenShareController() override;
  IOVRoomLivingController* getLivingController() override;
  IOVRoomWhiteboardController* getWhiteboardController() override;
  IOVRoomChatController* getChatController() override { return chatController_.get(); }
  IOVInRoomBeautyController* getBeautyController() override;
  IOVInRoomRecordController* getRecordController() override;
  int hostCommand(bool flag) override;
  bool isRoomLocked() override;
  std::shared_ptr<IOVInRoomUserInfo> getMember(const std::string& accountId) override;
  std::shared_ptr<IOVInRoomUserInfo> getMyMember() override;
  std::string getMyAccountId() override;
  bool isMySelf(const std::string& accountId) override;
  int getAllMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members) override;
  int getMembers(std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                 const std::vector<int>& roles) override;
  int getMemberCount() override;
  bool isHost(const std::string& accountId) override;
  bool amIHost() override;
  std::string getRoomId() override;
  bool allowSelfAudioOn() override;
  bool allowSelfVideoOn() override;
  int invite(const InviteInfo& invite, const InviteCompletion& completion) override;
  std::vector<InviteInfo> getInviteList() override;

  // Tells the in-room listener, when one is set (device reports come through here too).
  template <typename Tell>
  void tellInRoom(Tell&& tell) {
    inRoomListener_.notify(std::forward<Tell>(tell));
  }
  void refreshInviteList(const std::string& rovorivId);

  int anonymousJoin(const JoinParams& params, const JoinOptions& options,
                    const RoomCompletion& completion);
  // Reports a failed create or join (status 8) and resets the road.
  void onCreateOrJoinFailed(int status, int reason);
  // The teardown of a meeting that is over (thread 3).
  void onRovorivFinished(int status, int reason);
  void leaveByTokenExpired();
  // Posts leaveByTokenExpired to thread 3 (its runner: a post made before the thread took its
  // identifier is not lost).
  void leaveByTokenExpiredOnItsThread();
  void syncMembersAfterJoin(bool afterReconnect, std::function<void()> completion);
  // Every host and member command's reply: a 401 leaves the meeting (token expired).
  void onCommandAck(const std::shared_ptr<CommandResponseBase>& reply);

  int status() const { return status_.load(); }
  // Connected and no leave under way: what logout and forced logout leave first.
  bool isInMeeting() const { return status_ == kRovorivConnected && !leaving_; }
  // The current record (shared), or null.
  std::shared_ptr<RovorivInfo> currentRecord() const;
  // The account id of a member the server listed with that uid; false when there is none.
  bool findMemberAccountIdByUid(uint64_t uid, std::string* accountId) const;

  void onJoinChannel(uint64_t cid, uint64_t uid, int result, uint64_t elapsed) override;
  void onRejoinChannel(uint64_t cid, uint64_t uid, int result, uint64_t elapsed) override;
  void onLeaveChannel(int result) override;
  void onDisconnect(int reason) override;
  void onRtcError(int code, const char* message) override;
  void onUserJoined(uint64_t uid, const char* userName) override;
  void onUserLeft(uint64_t uid, int reason) override;
  void onUserAudioMute(uint64_t uid, bool mute) override;
  void onUserVideoStart(uint64_t uid, int profile) override;
  void onUserVideoStop(uint64_t uid) override;
  void onUserSubStreamVideoStart(uint64_t uid, int profile) override;
  void onUserSubStreamVideoStop(uint64_t uid) override;
  void onScreenCaptureStatus(int status) override;
  void onLocalVideoStats(const ovrtc::LocalVideoLayerStats* layers, unsigned int count) override;
  void onRemoteAudioVolumeIndication(const ovrtc::RemoteAudioStats* stats,
                                     unsigned int count) override;
  void onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) override;
  void OnNetworkQuality(const ovrtc::NetworkQualityInfo* infos, unsigned int count) override;

  // Members: admitted once both the server and the media channel know them.
  void admitMemberByUid(uint64_t uid);
  // A member record the server gave (thread 3), asked for at `askedAt` (PushedChanges::count or
  // ask): it first goes through the member changes pushed since, wherever they found the member.
  // The list holds one entry per account and per uid: a record of an account already listed
  // updates that entry and nobody hears "joined" again; a record whose uid an entry of another
  // account holds replaces that entry, as that account no longer has the uid. Any other record
  // is appended when its uid is in the channel, and otherwise waits in the member cache in place
  // of the older records of its account and its uid.
  void onMemberAppended(const std::shared_ptr<IOVInRoomUserInfo>& member, uint64_t askedAt);
  void onMemberRemoved(uint64_t uid);
  std::shared_ptr<MemberInfo> findMemberByUid(uint64_t uid) const;
  std::shared_ptr<MemberInfo> findCachedMemberByUid(uint64_t uid) const;
  void requestMemberByUid(uint64_t uid);
  void onRenderVideoFrame(uint64_t uid, const ovrtc::VideoFrame* frame, const CanvasEntry* entry,
                          bool subStream);
  // Runs `use` on the meeting's subscription helper under the member lock; false when the
  // meeting has none (before its first media channel join).
  template <typename Use>
  bool withSubscribeHelper(Use&& use) {
    std::lock_guard<KitRecursiveMutex> hold(memberLock_);
    if (!subscribeHelper_) return false;
    use(*subscribeHelper_);
    return true;
  }
  // The engine's render entries of the main and sub streams; they reach the service through the
  // kit, so a frame rendered after the service is gone finds none.
  static void RenderMainStream(ovrtc::uid_t uid, ovrtc::VideoFrame* frame, void* user_data);
  static void RenderSubStream(ovrtc::uid_t uid, ovrtc::VideoFrame* frame, void* user_data);
  // The last screen-capture status the engine reported.
  int captureState() const;

  // Server commands (the command channel's thread, then thread 3).
  void onChannelCommand(InRoomControlType type, int subType, const std::string& content);
  void dispatchChannelCommand(InRoomControlType type, int subType, const std::string& content);
  // Applies a re-sync's answer (thread 3). `askedAt` is the push count when it was asked for
  // (PushedChanges::count): fields pushed since keep their pushed values. The default takes the
  // answer as newer than every push.
  void syncRovorivInfo(const std::shared_ptr<RovorivInfo>& fresh,
                       const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                       uint64_t askedAt = UINT64_MAX);

 private:
  // The channel data every road carries to the information request and the channel join.
  struct RoadData {
    JoinRovorivData join;
    bool created = false;
    uint64_t askedAt = 0;  // the push count when the meeting information was asked for
  };

  void postToThread(std::function<void()> task);
  // `handler` for a thread this service does not own: see BorrowedCallback.
  template <typename Handler>
  auto borrowed(Handler handler) {
    return BorrowedCallback(this, std::move(handler));
  }
  void setStatus(int status);
  // Continuation of the join and create roads on thread 3.
  void continueWithEngine(const RoadData& data);
  void onAnonJoin(const JoinRovorivData& data, const std::shared_ptr<AccountInfo>& account,
                  const std::string& imAppKey);
  void onAnonImLogin(bool success, unsigned code, const JoinRovorivData& data,
                     const std::shared_ptr<AccountInfo>& account);
  void completeAnonJoin(const JoinRovorivData& data, const std::shared_ptr<AccountInfo>& account);
  void requestRovorivInfo(const RoadData& data);
  // The meeting's duration and the local join time, as every road reports them.
  void tellDurationAndJoinTime(int64_t duration);
  // On the IM thread: parses, then hands the rest to thread 3.
  void onGetInfoReply(const RoadData& data, const std::shared_ptr<GetInfoResponse>& reply);
  void enterChannel(const RoadData& data, const std::shared_ptr<RovorivInfo>& record,
                    const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members);
  void resetAnonymousAccount();
  // Drops what a road built (record, lists, command registration) without announcing anything.
  void resetRoad();
  // The part of resetRoad made under both member locks, which the caller holds; returns the
  // command registrations, which unregister when dropped.
  std::unique_ptr<AutoUnregisterList> dropRoadRecords();
  void clearInvites();
  // Posts resetRoad (and the end of an anonymous road's engine) to thread 3.
  void giveUpRoad();
  // For the destructor, with thread 3, the channel handler and the listeners gone: leaves the
  // meeting the service is in (or on its way to) as a leave and the channel's leave event would,
  // so the process-wide media engine is out of the channel for the next service.
  void leaveOnTeardown();
  // The IM logout of an anonymous road, unless its login is still under way.
  void stopGuestSession();
  void onChannelDisconnected();
  void onKickedOut();
  void onChannelReconnect(bool success, unsigned code);
  void tellFinalStatus(int status, int reason);
  // The teardown after the own leave of the channel (status 12), with the reason it had.
  void finishLeftMeeting();
  template <typename Tell>
  void tellLifeCycle(Tell&& tell) {
    lifeCycleListener_.notify(std::forward<Tell>(tell));
  }
  void tellStats(const std::function<void(IOVInRoomStatsListener*)>& tell) {
    statsListener_.notify(tell);
  }
  void onMemberSyncReply(bool afterReconnect, uint64_t askedAt,
                         const std::function<void()>& completion,
                         const std::shared_ptr<GetInfoResponse>& reply);
  void onSingleMemberReply(uint64_t askedAt, const std::shared_ptr<GetInfoResponse>& reply);
  // The members of a re-sync or fetch answer asked for at `askedAt` (thread 3): each goes
  // through onMemberAppended, save one whose uid or account left the channel since, as the
  // answer is older than whatever brings that member back, and one of which the kit holds a
  // record from an answer asked for no earlier (of its account, or of its uid for another
  // account): the server said otherwise since.
  void takeAnsweredMembers(const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                           uint64_t askedAt);
  // True when the list or the cache holds a record of `answer`'s account, or of its uid for
  // another account, asked for at `askedAt` or later. Under both member locks.
  bool holdsNewerRecord(const MemberFields& answer, uint64_t askedAt) const;
  // A second arrival of an admitted member: `fresh` replaces `current` in its place; the
  // listener hears what changed and the own media follows. Under the member lock.
  void updateMember(const std::shared_ptr<MemberInfo>& current,
                    const std::shared_ptr<IOVInRoomUserInfo>& fresh);
  void setLocalDeviceStatus(const MemberFields& own);
  // Lets the current record's member-list copy follow the member list.
  void replaceRecordMembers();
  // The record's copy stays as it is from here on.
  void keepRecordMembers(const std::shared_ptr<RovorivInfo>& record);
  void clearActiveSpeaker();
  void chooseActiveSpeaker(const std::vector<std::pair<int, uint64_t>>& loudest);
  std::shared_ptr<AccountInfo> ownAccount() const;
  // Command handlers (thread 3).
  void onRovorivAudioChanged(const CommandProcesserBase& command);
  void onRovorivVideoChanged(const CommandProcesserBase& command);
  // The members a command names: every member without an operator, otherwise the operator's
  // entries; a copy, as the handlers tell listeners while walking it.
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> commandTargets(const std::string& oper) const;
  // A member change the push being handled makes: kept for the answers asked for before it (see
  // PushedChanges), and made to the members of `target` waiting in the member cache, which are
  // not shown, so untold; they are admitted with it. The handler changes the listed members
  // itself. Takes the member-cache lock: never called under the member lock.
  void pushToMembers(const PushedChanges::Target& target, const PushedChanges::MemberEdit& edit);
  // The member a push naming `uid` is about: the listed or cached member that has the uid now,
  // as the uid may go to another account before an older answer comes.
  PushedChanges::Target uidHolderTarget(uint64_t uid) const;
  // The member walk the audio (100) and video (101) commands share.
  void applyMediaCommand(const CommandProcesserBase& command, bool audio, int state);
  void onRovorivFocusChanged(const CommandProcesserBase& command);
  void onRovorivHostChanged(const CommandProcesserBase& command);
  void onRovorivNicknameChanged(const CommandProcesserBase& command);
  void onRovorivScreenShareChanged(const CommandProcesserBase& command);
  void onRovorivWhiteboardChanged(const RovorivWhiteboardProcesser& command);
  void onRovorivHandsUpChanged(const RovorivHandsUpProcesser& command);
  void onRovorivLiveStatusChanged(const LiveStreamStatusProcesser& command);
  // syncRovorivInfo with a numbered request.
  void applyReSync(const std::shared_ptr<RovorivInfo>& fresh,
                   const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                   uint64_t askedAt);
  void syncRoomFields(const RovorivFields& fresh);
  void syncMembers(const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                   uint64_t askedAt);
  // Drops the cached records of the members a whole-meeting answer asked for at `askedAt` no
  // longer lists (unless a later answer cached them): they left the meeting, and their uids may
  // go to other accounts.
  void dropCachedMembersNotListed(const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members,
                                  uint64_t askedAt);
  // Made before thread 3 starts, gone after it ended.
  void createControllers();
  // A leave switches the beauty filter off when it is on (the controller is not made for it).
  void switchBeautyFilterOff();

  ListenerSlot<IOVRoomLifeCycleListener> lifeCycleListener_;
  ListenerSlot<IOVInRoomServiceListener> inRoomListener_;
  ListenerSlot<IOVInRoomStatsListener> statsListener_;
  std::atomic<int> status_{kRovorivIdle};
  std::atomic<bool> endedBySelf_{false};
  std::atomic<bool> leaving_{false};  // a connected meeting's leave waits for the channel
  // The guest's IM login is under way: a leave meanwhile leaves the logout to its result, since
  // a logout sent before the login ends would be overtaken by it.
  std::atomic<bool> imLoginPending_{false};
  std::atomic<bool> anonymous_{false};
  std::atomic<uint64_t> ownUid_{0};

  std::atomic<int64_t> lastSpeakerTime_{0};
  // A push came while not connected and was dropped; the next re-sync asked holds what it
  // changed (thread 3).
  bool pushDroppedMeanwhile_ = false;
  // What the pushed commands changed and when, so an older re-sync answer undoes none of it;
  // thread 3 (the count excepted).
  PushedChanges pushedChanges_;

  // Lock order: whoever needs both locks (admission, the road's reset, the meeting's teardown,
  // the destructor) takes the member-cache lock first and the member lock inside it; nothing
  // takes the member-cache lock while it holds the member lock. Both are recursive: the kit's own
  // code under them calls the member queries, which take the member lock alone. Listeners are
  // told only once the thread holds neither (kit/kit_lock.h).
  mutable KitRecursiveMutex memberCacheLock_;
  // Members the server listed and the channel has not reported yet.
  MemberCache memberCache_;
  // The record, the member list, the channel uids, the active speaker and the helper. Taken
  // after memberCacheLock_ when both are needed, never before it.
  mutable KitRecursiveMutex memberLock_;
  std::shared_ptr<RovorivInfo> record_;
  // Records replaced during the meeting stay alive until its teardown: hosts may still hold the
  // raw pointer getRoomInfo gave them.
  std::vector<std::shared_ptr<RovorivInfo>> retiredRecords_;
  // Admitted members; the current record shares the list (see replaceRecordMembers).
  const std::shared_ptr<MemberList> members_ = std::make_shared<MemberList>();
  // How often each uid the channel reported present is in the channel.
  std::unordered_map<uint64_t, int> channelUids_;
  std::shared_ptr<IOVInRoomUserInfo> activeSpeaker_;
  std::unique_ptr<SubscribeHelper> subscribeHelper_;

  mutable KitRecursiveMutex inviteLock_;
  std::vector<InviteInfo> invites_;

  std::unique_ptr<OVRoomChatController> chatController_;
  std::unique_ptr<AutoUnregisterList> commandRegistrations_;
  AutoUnregisterList reconnectRegistrations_;
  std::unique_ptr<OVRoomLivingController> livingController_;
  std::unique_ptr<OVRoomUserController> userController_;
  std::unique_ptr<OVScreenShareController> screenShareController_;
  std::unique_ptr<OVRoomWhiteboardController> whiteboardController_;
  std::unique_ptr<OVInRoomRecordController> recordController_;
  std::unique_ptr<KitThread> thread_;
  const base::scoped_refptr<base::SingleThreadTaskRunner> runner_;  // thread 3's
};

}  // namespace ovroom
