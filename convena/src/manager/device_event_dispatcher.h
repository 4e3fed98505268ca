// Device and volume events of the media engine, on the device thread (id 1, "DeviceThread"),
// towards the pre-room device caches and listeners and the in-room listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extension/thread/framework_thread.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

class DeviceEventDispatcher {
 public:
  DeviceEventDispatcher();
  ~DeviceEventDispatcher();
  DeviceEventDispatcher(const DeviceEventDispatcher&) = delete;
  DeviceEventDispatcher& operator=(const DeviceEventDispatcher&) = delete;

  void onAudioDeviceStateChanged(const std::string& device_id, int device_type, int state);
  void onDefaultAudioDeviceChanged(const std::string& device_id, int device_type);
  void onVideoDeviceStateChanged(const std::string& device_id, int device_type, int state);
  void onLocalAudioVolume(int volume);
  void onRemoteAudioVolumes(const std::vector<ovrtc::AudioVolumeInfo>& speakers, unsigned int count,
                            int total_volume);

  // Tests see each handled event as a text (e.g. "local volume 7"); called on the device thread.
  static void SetEventObserverForTesting(std::function<void(const std::string&)> observer);

  // The device thread's runner: the events are posted to it.
  const base::scoped_refptr<base::SingleThreadTaskRunner>& runner() const { return runner_; }

 private:
  std::unique_ptr<obase::FrameworkThread> thread_;
  base::scoped_refptr<base::SingleThreadTaskRunner> runner_;
};

}  // namespace ovroom
