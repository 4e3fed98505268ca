// The kit's audio controls: devices, device volumes and tests before any meeting, and in a meeting
// the own and the members' microphones (as commands to the meeting server), whose remote audio is
// received, and the audio processing switches.
//
// ABI notes for hosts: lists are std::list, texts std::string; the controller belongs to the kit
// (the pre-room service) and stays valid until `release`.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "ov_command_completion.h"

namespace ovroom {

// One audio or video device as the media engine lists it.
struct OVDeviceInfo {
  std::string deviceName;
  // The identifier the select operations take and the current-device queries return.
  std::string devicePath;
  bool unavailable = false;
  bool isDefault = false;
  int32_t type = 0;  // the engine's device type, unchanged
};

// Results: 0 success, 1 no media engine, another engine code unchanged, -1 a failed local step or
// no meeting, -3 nobody logged in, -7 the local user is not the meeting's host.
class IOVPreRoomAudioController {
 public:
  virtual ~IOVPreRoomAudioController() {}

  // Append the devices to `devices` (not cleared first).
  virtual int enumPlayoutDevices(std::list<OVDeviceInfo>& devices) = 0;
  virtual int enumRecordDevices(std::list<OVDeviceInfo>& devices) = 0;
  // The listed item of the current device; `device` is left alone when none matches. The
  // playout item's devicePath is "ovrtc-audio-device-auto".
  virtual int getDefaultPlayoutDevice(OVDeviceInfo& device) = 0;
  virtual int getDefaultRecordDevice(OVDeviceInfo& device) = 0;
  virtual int getCurrentPlayoutDevice(std::string& devicePath) = 0;
  virtual int getCurrentRecordDevice(std::string& devicePath) = 0;
  virtual int selectPlayoutDevice(const std::string& devicePath) = 0;
  virtual int selectRecordDevice(const std::string& devicePath) = 0;
  virtual uint32_t getRecordDeviceVolume() = 0;
  virtual int setRecordDeviceVolume(uint32_t volume) = 0;
  virtual uint32_t getPlayoutDeviceVolume() = 0;
  virtual int setPlayoutDeviceVolume(uint32_t volume) = 0;
  virtual int startRecordDeviceTest() = 0;
  virtual int stopRecordDeviceTest() = 0;
  virtual int startPlayoutDeviceTest(const std::string& mediaFile) = 0;
  virtual int stopPlayoutDeviceTest() = 0;
  virtual int adjustRecordingSignalVolume(int32_t volume) = 0;
  virtual int adjustPlaybackSignalVolume(int32_t volume) = 0;
  virtual int setPlayoutDeviceMute(bool mute) = 0;
  virtual bool getPlayoutDeviceMute() = 0;
  virtual int setRecordDeviceMute(bool mute) = 0;
  virtual bool getRecordDeviceMute() = 0;
  virtual int setAudioDeviceAutoSelectType(int32_t type) = 0;
};

// The own microphone changes only when the server's audio command comes back.
class IOVInRoomAudioController : public IOVPreRoomAudioController {
 public:
  virtual int muteMyAudio(bool mute, const OVCommandCompletion& completion) = 0;
  virtual bool canUnmuteMyAudio() = 0;
  virtual int muteAllAudio(bool flag, const OVCommandCompletion& completion) = 0;
  virtual int unmuteAllAudio(const OVCommandCompletion& completion) = 0;
  virtual int muteMemberAudio(const std::string& accountId, bool mute,
                              const OVCommandCompletion& completion) = 0;
  virtual bool getAudioControlState() = 0;
  virtual int subscribeMembersAudio(const std::list<std::string>& accountIds) = 0;
  virtual int unsubscribeMembersAudio(const std::list<std::string>& accountIds) = 0;
  virtual int subscribeAllAudio() = 0;
  virtual int unsubscribeAllAudio() = 0;
  virtual int enableVolumeIndication(bool enable, int32_t interval) = 0;
  virtual int startAudioDump() = 0;
  virtual int stopAudioDump() = 0;
  virtual int enableAudioAI(bool enable) = 0;
  virtual int enableAudioVolumeAutoAdjust(bool enable) = 0;
  virtual int setAudioProfile(int32_t profile, int32_t scenario) = 0;
  virtual int enableAudioEchoCancellation(bool enable) = 0;
};

}  // namespace ovroom
