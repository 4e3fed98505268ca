// The meeting service: creates, joins (logged in or anonymously) and leaves meetings, keeps the
// current meeting's record and member lists, reports the meeting's life cycle, and receives the
// media channel's events on its thread 3 "RovorivThread", where every step that changes the
// meeting's state runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extension/callback/weak_callback.h"
#include "extension/thread/framework_thread.h"
#include "http/http_session_records.h"
#include "iov_room_service.h"
#include "manager/rtc_channel_event_handler.h"
#include "manager/unregisted_callback_list.h"
#include "services/account_info.h"
#include "services/rovoriv/command_response.h"
#include "services/rovoriv/rovoriv_info.h"
#include "services/rovoriv/subscribe_helper.h"

namespace ovroom {

class GetInfoResponse;
class GetInfoRequest;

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
                       public IRtcChannelEventHandler,
                       public obase::SupportWeakCallback {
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

  int anonymousJoin(const JoinParams& params, const JoinOptions& options,
                    const RoomCompletion& completion);
  // Reports a failed create or join (status 8) and resets the road.
  void onCreateOrJoinFailed(int status, int reason);
  // The teardown of a meeting that is over (thread 3).
  void onRovorivFinished(int status, int reason);
  void leaveByTokenExpired();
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
  void onLeaveChannel(int result) override;
  void onDisconnect(int reason) override;

 private:
  // The channel data every road carries to the information request and the channel join.
  struct RoadData {
    JoinRovorivData join;
    bool created = false;
  };

  void postToThread(std::function<void()> task);
  void setStatus(int status);
  // Continuation of the join and create roads on thread 3.
  void continueWithEngine(const RoadData& data);
  void onAnonJoin(const JoinRovorivData& data, const std::shared_ptr<AccountInfo>& account,
                  const std::string& imAppKey);
  void onAnonImLogin(bool success, unsigned code, const JoinRovorivData& data,
                     const std::shared_ptr<AccountInfo>& account);
  void completeAnonJoin(const JoinRovorivData& data, const std::shared_ptr<AccountInfo>& account);
  void requestRovorivInfo(const RoadData& data);
  // On the IM thread: parses, then hands the rest to thread 3.
  void onGetInfoReply(const RoadData& data, const std::shared_ptr<GetInfoResponse>& reply);
  void enterChannel(const RoadData& data, const std::shared_ptr<RovorivInfo>& record,
                    const std::vector<std::shared_ptr<IOVInRoomUserInfo>>& members);
  void resetAnonymousAccount();
  // Drops what a road built (record, lists, command registration) without announcing anything.
  void resetRoad();
  // Posts resetRoad (and the end of an anonymous road's engine) to thread 3.
  void giveUpRoad();
  // The IM logout of an anonymous road, unless its login is still under way.
  void stopGuestSession();
  void onChannelDisconnected();
  void onKickedOut();
  void onChannelReconnect(bool success, unsigned code);
  void tellFinalStatus(int status, int reason);

  std::atomic<IOVRoomLifeCycleListener*> listener_{nullptr};
  std::atomic<int> status_{kRovorivIdle};
  std::atomic<bool> endedBySelf_{false};
  std::atomic<bool> leaving_{false};  // a connected meeting's leave waits for the channel
  // The guest's IM login is under way: a leave meanwhile leaves the logout to its result, since
  // a logout sent before the login ends would be overtaken by it.
  std::atomic<bool> imLoginPending_{false};
  std::atomic<bool> anonymous_{false};
  std::atomic<uint64_t> ownUid_{0};

  mutable std::recursive_mutex memberLock_;  // the record, the member cache and the helper
  std::shared_ptr<RovorivInfo> record_;
  // Records replaced during the meeting stay alive until its teardown: hosts may still hold the
  // raw pointer getRoomInfo gave them.
  std::vector<std::shared_ptr<RovorivInfo>> retiredRecords_;
  std::vector<std::shared_ptr<IOVInRoomUserInfo>> memberCache_;
  std::vector<uint64_t> channelUids_;
  std::unique_ptr<SubscribeHelper> subscribeHelper_;

  std::unique_ptr<AutoUnregisterList> commandRegistrations_;
  AutoUnregisterList reconnectRegistrations_;
  std::unique_ptr<obase::FrameworkThread> thread_;
};

}  // namespace ovroom
