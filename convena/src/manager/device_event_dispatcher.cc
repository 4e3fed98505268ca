#include "manager/device_event_dispatcher.h"

#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include "controllers/ov_room_audio_controller.h"
#include "controllers/ov_room_video_controller.h"
#include "extension/thread/service_threads.h"
#include "iov_in_room_service.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "services/pre_room_service.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv_service.h"

namespace ovroom {
namespace {

KitMutex g_observer_mutex;

std::function<void(const std::string&)>& TheObserver() {
  static auto* const observer = new std::function<void(const std::string&)>;  // never destroyed
  return *observer;
}

void Observe(const std::string& text) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<KitMutex> hold(g_observer_mutex);
    observer = TheObserver();
  }
  if (observer) observer(text);
}

constexpr int kRecordDevice = 1;
constexpr int kPlayoutDevice = 2;

// The kit's in-room service when it is the meeting service, shared for the length of a call.
std::shared_ptr<RovorivService> MeetingService() {
  std::shared_ptr<RovorivService> service = KitMeetingService();
  if (!service || KitInRoomService() != static_cast<IOVInRoomService*>(service.get()))
    return nullptr;
  return service;
}

// Tells the meeting service's in-room listener, when there are both.
template <typename Tell>
void TellInRoom(Tell&& tell) {
  if (std::shared_ptr<RovorivService> service = MeetingService())
    service->tellInRoom(std::forward<Tell>(tell));
}

// The kit's pre-room service (made when there is none yet), shared for the length of a call.
std::shared_ptr<OVPreRoomService> PreRoomService() { return KitPreRoomService(); }

// What a device event refreshes besides the camera list: the list of its audio type, or only
// the cameras, or nothing (a volume).
constexpr int kCamerasOnly = 0;
constexpr int kNoRefresh = -1;

void RefreshDeviceCaches(OVPreRoomService* pre_room, int refresh) {
  if (refresh == kPlayoutDevice) pre_room->audioController()->refreshPlayoutDevices();
  if (refresh == kRecordDevice) pre_room->audioController()->refreshRecordDevices();
  pre_room->videoController()->refreshCaptureDevices();
}

// Brings the pre-room device caches up to date, then tells the pre-room device listener and the
// in-room listener the same report (their first six operations are the same).
template <typename Tell>
void TellDeviceListeners(int refresh, const Tell& tell) {
  if (std::shared_ptr<OVPreRoomService> pre_room = PreRoomService()) {
    if (refresh != kNoRefresh) RefreshDeviceCaches(pre_room.get(), refresh);
    pre_room->tellDeviceListener([=](IOVRoomDeviceListener* listener) { tell(listener); });
  }
  TellInRoom([=](IOVInRoomServiceListener* listener) { tell(listener); });
}

}  // namespace

DeviceEventDispatcher::DeviceEventDispatcher()
    : thread_(obase::CreateFrameworkThread(obase::kThreadDevice, "DeviceThread")) {
  // Registered under its identifier before the first event can be posted to it.
  if (thread_ && thread_->Start()) thread_->WaitUntilThreadStarted();
  if (thread_) runner_ = thread_->task_runner();
}

DeviceEventDispatcher::~DeviceEventDispatcher() {
  if (thread_) thread_->Stop();
}

void DeviceEventDispatcher::SetEventObserverForTesting(
    std::function<void(const std::string&)> observer) {
  std::lock_guard<KitMutex> hold(g_observer_mutex);
  TheObserver() = std::move(observer);
}

// Receivers are the pre-room service (device caches, device listener), then the in-room
// listener; a missing receiver is skipped silently.
void DeviceEventDispatcher::onAudioDeviceStateChanged(const std::string& device_id, int device_type,
                                                      int state) {
  Observe("audio state " + device_id + " " + std::to_string(device_type) + " " +
          (state != 0 ? "true" : "false"));
  const bool present = state != 0;
  TellDeviceListeners(device_type, [=](auto* listener) {
    if (device_type == kRecordDevice) listener->onRecordDeviceStateChanged(device_id, present);
    if (device_type == kPlayoutDevice) listener->onPlayoutDeviceStateChanged(device_id, present);
  });
}

void DeviceEventDispatcher::onDefaultAudioDeviceChanged(const std::string& device_id,
                                                        int device_type) {
  Observe("default audio " + device_id + " " + std::to_string(device_type));
  TellDeviceListeners(device_type, [=](auto* listener) {
    if (device_type == kRecordDevice) listener->onDefaultRecordDeviceChanged(device_id);
    if (device_type == kPlayoutDevice) listener->onDefaultPlayoutDeviceChanged(device_id);
  });
}

void DeviceEventDispatcher::onVideoDeviceStateChanged(const std::string& device_id,
                                                      int /*device_type*/, int state) {
  Observe("video state " + device_id + " " + (state != 0 ? "true" : "false"));
  TellDeviceListeners(kCamerasOnly, [=](auto* listener) {
    listener->onVideoDeviceStateChanged(device_id, state != 0);
  });
}

void DeviceEventDispatcher::onLocalAudioVolume(int volume) {
  Observe("local volume " + std::to_string(volume));
  TellDeviceListeners(kNoRefresh, [=](auto* listener) { listener->onLocalAudioVolume(volume); });
}

void DeviceEventDispatcher::onRemoteAudioVolumes(
    const std::vector<ovrtc::AudioVolumeInfo>& speakers, unsigned int /*count*/, int total_volume) {
  std::string text = "remote volumes " + std::to_string(total_volume);
  for (const ovrtc::AudioVolumeInfo& speaker : speakers)
    text += " " + std::to_string(speaker.uid) + ":" + std::to_string(speaker.volume);
  Observe(text);
  // Only the in-room listener hears remote volumes, for the uids that are members.
  std::shared_ptr<RovorivService> service = MeetingService();
  if (!service) return;
  service->tellInRoom([=](IOVInRoomServiceListener* listener) {
    std::list<std::pair<std::string, int>> volumes;
    for (const ovrtc::AudioVolumeInfo& speaker : speakers) {
      if (std::shared_ptr<MemberInfo> member = service->findMemberByUid(speaker.uid))
        volumes.emplace_back(member->getAccountId(), static_cast<int>(speaker.volume));
    }
    listener->onRemoteAudioVolumes(volumes, total_volume);
  });
}

}  // namespace ovroom
