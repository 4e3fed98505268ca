#include "manager/device_event_dispatcher.h"

#include <mutex>

#include "extension/thread/service_threads.h"

namespace ovroom {
namespace {

std::mutex g_observer_mutex;
std::function<void(const std::string&)> g_observer;

void Observe(const std::string& text) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> hold(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) observer(text);
}

}  // namespace

DeviceEventDispatcher::DeviceEventDispatcher()
    : thread_(obase::CreateFrameworkThread(obase::kThreadDevice, "DeviceThread")) {
  // Registered under its identifier before the first event can be posted to it.
  if (thread_ && thread_->Start()) thread_->WaitUntilThreadStarted();
}

DeviceEventDispatcher::~DeviceEventDispatcher() {
  if (thread_) thread_->Stop();
}

void DeviceEventDispatcher::SetEventObserverForTesting(
    std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> hold(g_observer_mutex);
  g_observer = std::move(observer);
}

// Receivers are the pre-room service (device caches, device listener), then the in-room
// listener; a missing receiver is skipped silently, and the kit has none of them to reach.
void DeviceEventDispatcher::onAudioDeviceStateChanged(const std::string& device_id, int device_type,
                                                      int state) {
  Observe("audio state " + device_id + " " + std::to_string(device_type) + " " +
          (state != 0 ? "true" : "false"));
}

void DeviceEventDispatcher::onDefaultAudioDeviceChanged(const std::string& device_id,
                                                        int device_type) {
  Observe("default audio " + device_id + " " + std::to_string(device_type));
}

void DeviceEventDispatcher::onVideoDeviceStateChanged(const std::string& device_id,
                                                      int /*device_type*/, int state) {
  Observe("video state " + device_id + " " + (state != 0 ? "true" : "false"));
}

void DeviceEventDispatcher::onLocalAudioVolume(int volume) {
  Observe("local volume " + std::to_string(volume));
}

void DeviceEventDispatcher::onRemoteAudioVolumes(
    const std::vector<ovrtc::AudioVolumeInfo>& speakers, unsigned int /*count*/, int total_volume) {
  // Only the in-room listener hears remote volumes; without a meeting service nothing happens.
  std::string text = "remote volumes " + std::to_string(total_volume);
  for (const ovrtc::AudioVolumeInfo& speaker : speakers)
    text += " " + std::to_string(speaker.uid) + ":" + std::to_string(speaker.volume);
  Observe(text);
}

}  // namespace ovroom
