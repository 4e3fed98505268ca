// The kit's one audio object: the device operations through the media engine's audio device
// manager, with the playout and record lists cached until the engine goes or a device event
// refreshes them, and the meeting operations: own and members' microphones as commands to the
// meeting server, remote audio subscriptions and the engine's audio switches.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "controllers/engine_device_manager.h"
#include "iov_room_audio_controller.h"
#include "kit/kit_lock.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

class OVRoomAudioController : public IOVInRoomAudioController {
 public:
  // The engine's device-manager name for "the default device, followed as it changes".
  static constexpr char kAutoPlayoutDevicePath[] = "ovrtc-audio-device-auto";
  // The level interval of a record device test, in milliseconds.
  static constexpr uint64_t kRecordTestInterval = 200;

  OVRoomAudioController();
  ~OVRoomAudioController() override;
  OVRoomAudioController(const OVRoomAudioController&) = delete;
  OVRoomAudioController& operator=(const OVRoomAudioController&) = delete;

  int enumPlayoutDevices(std::list<OVDeviceInfo>& devices) override;
  int enumRecordDevices(std::list<OVDeviceInfo>& devices) override;
  int getDefaultPlayoutDevice(OVDeviceInfo& device) override;
  int getDefaultRecordDevice(OVDeviceInfo& device) override;
  int getCurrentPlayoutDevice(std::string& devicePath) override;
  int getCurrentRecordDevice(std::string& devicePath) override;
  int selectPlayoutDevice(const std::string& devicePath) override;
  int selectRecordDevice(const std::string& devicePath) override;
  uint32_t getRecordDeviceVolume() override;
  int setRecordDeviceVolume(uint32_t volume) override;
  uint32_t getPlayoutDeviceVolume() override;
  int setPlayoutDeviceVolume(uint32_t volume) override;
  int startRecordDeviceTest() override;
  int stopRecordDeviceTest() override;
  int startPlayoutDeviceTest(const std::string& mediaFile) override;
  int stopPlayoutDeviceTest() override;
  int adjustRecordingSignalVolume(int32_t volume) override;
  int adjustPlaybackSignalVolume(int32_t volume) override;
  int setPlayoutDeviceMute(bool mute) override;
  bool getPlayoutDeviceMute() override;
  int setRecordDeviceMute(bool mute) override;
  bool getRecordDeviceMute() override;
  int setAudioDeviceAutoSelectType(int32_t type) override;

  int muteMyAudio(bool mute, const OVCommandCompletion& completion) override;
  bool canUnmuteMyAudio() override;
  int muteAllAudio(bool flag, const OVCommandCompletion& completion) override;
  int unmuteAllAudio(const OVCommandCompletion& completion) override;
  int muteMemberAudio(const std::string& accountId, bool mute,
                      const OVCommandCompletion& completion) override;
  bool getAudioControlState() override;
  int subscribeMembersAudio(const std::list<std::string>& accountIds) override;
  int unsubscribeMembersAudio(const std::list<std::string>& accountIds) override;
  int subscribeAllAudio() override;
  int unsubscribeAllAudio() override;
  int enableVolumeIndication(bool enable, int32_t interval) override;
  int startAudioDump() override;
  int stopAudioDump() override;
  int enableAudioAI(bool enable) override;
  int enableAudioVolumeAutoAdjust(bool enable) override;
  int setAudioProfile(int32_t profile, int32_t scenario) override;
  int enableAudioEchoCancellation(bool enable) override;

  // Lists the devices again (the device event dispatcher's entry); 0 or the failure's code.
  int refreshPlayoutDevices();
  int refreshRecordDevices();

 private:
  enum class Direction { kPlayout, kRecord };

  // `use`(device manager) under mutex_, or the query's code when there is none.
  template <typename Use>
  int callDeviceManager(Use&& use);
  std::list<OVDeviceInfo>& cacheOf(Direction direction);
  int refreshDevices(Direction direction);
  int enumDevices(Direction direction, std::list<OVDeviceInfo>& devices);
  int getDefaultDevice(Direction direction, OVDeviceInfo& device);
  int getCurrentDevice(Direction direction, std::string& devicePath);
  int applyMembersAudio(const std::list<std::string>& accountIds, bool subscribe);

  // The device manager and both caches; a refresh called from an enumeration re-enters it.
  KitRecursiveMutex mutex_;
  std::list<OVDeviceInfo> playoutDevices_;
  std::list<OVDeviceInfo> recordDevices_;
  // Last, so it goes first: no release callback runs once the caches go.
  EngineDeviceManager<ovrtc::IAudioDeviceManager> deviceManager_;
  const EngineTurn turn_;
};

}  // namespace ovroom
