// The pre-room service: scheduled meetings at the meeting server (schedule, edit, cancel, list)
// with the last known list kept, the server's list updates and the re-sync after the command
// channel reconnects, file uploads, and the audio, video and beauty controllers it owns.
//
// Every cache change, completion and listener call runs on its thread 2 "PreRovorivThread", which
// runs them once the teardowns before the service ended (KitThread). The cache sits behind
// its own mutex, since getRoomItem reads it on the host's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "iov_pre_room_service.h"
#include "kit/kit_lock.h"
#include "kit/kit_thread.h"
#include "kit/lent_service.h"
#include "kit/listener_slot.h"
#include "manager/unregisted_callback_list.h"
#include "services/rovoriv/in_room_control_type.h"

namespace ovroom {

class OVRoomAudioController;
class OVRoomBeautyController;
class OVRoomVideoController;
class UploaderService;

class OVPreRoomService : public IOVPreRoomService, public Lendable {
 public:
  OVPreRoomService();
  ~OVPreRoomService() override;
  OVPreRoomService(const OVPreRoomService&) = delete;
  OVPreRoomService& operator=(const OVPreRoomService&) = delete;

  void scheduleRoom(const RoomItem& item, const ScheduleRoomCompletion& completion) override;
  void editRoom(const RoomItem& item, const PreRoomCompletion& completion) override;
  void cancelRoom(const int64_t& rovorivUniqueId, const PreRoomCompletion& completion) override;
  int getRoomItem(const int64_t& rovorivUniqueId, RoomItem& item) override;
  void getRoomList(std::list<int> statuses, const RoomListCompletion& completion) override;
  IOVPreRoomBeautyController* getBeautyController() override;
  IOVPreRoomAudioController* getAudioController() override;
  IOVPreRoomVideoController* getVideoController() override;
  void uploadFile(const int& tag, const std::string& filePath,
                  const UploadFileCompletion& completion) override;
  void setListener(IOVPreRoomServiceListener* listener) override;
  void removeListener(IOVPreRoomServiceListener* listener) override;
  void setDeviceListener(IOVRoomDeviceListener* listener) override;
  void removeDeviceListener(IOVRoomDeviceListener* listener) override;

  // The controllers, made on first use, as the kit's own classes.
  OVRoomAudioController* audioController();
  OVRoomVideoController* videoController();
  OVRoomBeautyController* beautyController();
  // Null until the first getter call.
  OVRoomBeautyController* existingBeautyController();
  // Runs `task` on thread 2 (once the teardowns before the service ended), while it lives.
  void runOnItsThread(std::function<void()> task) { postToThread(std::move(task)); }
  // Tells the device listener, when one is set (the device event dispatcher's road).
  template <typename Tell>
  void tellDeviceListener(Tell&& tell) {
    deviceListener_.notify(std::forward<Tell>(tell));
  }

  // Server commands (thread 2): the meeting-list update reaches the listener.
  void onChannelCommand(InRoomControlType type, int subType, const std::string& content);
  // An automatic re-login of the command channel (an SDK thread): the list is asked again and
  // its answer goes to the listener.
  void onChannelReconnect(bool success, unsigned code);

 private:
  // Posts `request`; `onReply`(reply) then runs on thread 2 while this service lives.
  template <typename Request, typename Response, typename OnReply>
  void postRequest(const std::shared_ptr<Request>& request, OnReply onReply);
  void postToThread(std::function<void()> task);
  // `toListener`: a successful answer goes to the listener instead of the completion.
  void requestRoomList(const std::list<int>& statuses, const RoomListCompletion& completion,
                       bool toListener);
  void onRoomListFailed(int code, const std::string& message, const RoomListCompletion& completion);
  void onTokenExpired();
  std::list<RoomItem> cachedRooms() const;
  void tellRoomList(const std::list<RoomItem>& items);

  ListenerSlot<IOVPreRoomServiceListener> listener_;
  ListenerSlot<IOVRoomDeviceListener> deviceListener_;
  mutable KitMutex cacheMutex_;
  std::map<int64_t, RoomItem> cache_;  // by rovorivUniqueId
  KitMutex statusesMutex_;
  std::list<int> statuses_;  // the filter of the last getRoomList
  KitMutex ownedMutex_;      // the controllers and the uploader, made on first use
  std::unique_ptr<UploaderService> uploader_;
  std::unique_ptr<OVRoomAudioController> audio_;
  std::unique_ptr<OVRoomVideoController> video_;
  std::unique_ptr<OVRoomBeautyController> beauty_;
  AutoUnregisterList commandRegistrations_;
  AutoUnregisterList reconnectRegistrations_;
  std::unique_ptr<KitThread> thread_;
  const base::scoped_refptr<base::SingleThreadTaskRunner> runner_;  // thread 2's
};

}  // namespace ovroom
