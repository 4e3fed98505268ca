// The stand-in's device managers: lists from the device fixture, the chosen device per kind,
// volumes and mute flags remembered.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "ovrtc/ovrtc_engine.h"
#include "ovrtc/ovrtc_testing.h"

namespace ovrtc {
namespace internal {

// Writes `text` whole and terminated into a buffer of kMaxDeviceIdLength bytes; false, with an
// empty text there, when it does not fit: a cut id would name another device.
bool CopyDeviceText(const std::string& text, char* buffer);

class AudioDeviceManager : public IAudioDeviceManager {
 public:
  AudioDeviceManager();
  ~AudioDeviceManager() override = default;

  IDeviceCollection* enumeratePlayoutDevices() override;
  IDeviceCollection* enumerateRecordDevices() override;
  int setPlayoutDevice(const char* device_id) override;
  int getPlayoutDevice(char device_id[kMaxDeviceIdLength]) override;
  int setRecordDevice(const char* device_id) override;
  int getRecordDevice(char device_id[kMaxDeviceIdLength]) override;
  int setRecordDeviceVolume(uint32_t volume) override;
  int getRecordDeviceVolume(uint32_t* volume) override;
  int setPlayoutDeviceVolume(uint32_t volume) override;
  int getPlayoutDeviceVolume(uint32_t* volume) override;
  int setPlayoutDeviceMute(bool mute) override;
  int getPlayoutDeviceMute(bool* mute) override;
  int setRecordDeviceMute(bool mute) override;
  int getRecordDeviceMute(bool* mute) override;
  int adjustRecordingSignalVolume(uint32_t volume) override;
  int adjustPlaybackSignalVolume(uint32_t volume) override;
  int startRecordDeviceTest(uint64_t indication_interval_ms) override;
  int stopRecordDeviceTest() override;
  int startPlayoutDeviceTest(const char* media_file) override;
  int stopPlayoutDeviceTest() override;

 private:
  std::mutex mutex_;
  std::string playout_device_;
  std::string record_device_;
  uint32_t record_volume_ = 255;
  uint32_t playout_volume_ = 255;
  bool record_mute_ = false;
  bool playout_mute_ = false;
};

class VideoDeviceManager : public IVideoDeviceManager {
 public:
  VideoDeviceManager();
  ~VideoDeviceManager() override = default;

  IDeviceCollection* enumerateCaptureDevices() override;
  int setDevice(const char* device_id) override;
  int getDevice(char device_id[kMaxDeviceIdLength]) override;

 private:
  std::mutex mutex_;
  std::string device_;
};

}  // namespace internal
}  // namespace ovrtc
