// The media-channel and frame interfaces the engine event notifier calls: the meeting service
// implements the first, the beauty filter the second. Texts and lists are the notifier's own
// copies, valid for the duration of the call.
#pragma once

#include <cstdint>

#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

class IRtcChannelEventHandler {
 public:
  virtual ~IRtcChannelEventHandler() = default;
  virtual void onJoinChannel(uint64_t /*cid*/, uint64_t /*uid*/, int /*result*/,
                             uint64_t /*elapsed*/) {}
  virtual void onRejoinChannel(uint64_t /*cid*/, uint64_t /*uid*/, int /*result*/,
                               uint64_t /*elapsed*/) {}
  virtual void onLeaveChannel(int /*result*/) {}
  virtual void onDisconnect(int /*reason*/) {}
  virtual void onRtcError(int /*code*/, const char* /*message*/) {}
  virtual void onUserJoined(uint64_t /*uid*/, const char* /*user_name*/) {}
  virtual void onUserLeft(uint64_t /*uid*/, int /*reason*/) {}
  virtual void onUserAudioMute(uint64_t /*uid*/, bool /*mute*/) {}
  virtual void onUserStatusNotice(uint64_t /*uid*/, int /*value*/) {}
  virtual void onUserVideoStart(uint64_t /*uid*/, int /*profile*/) {}
  virtual void onUserVideoStop(uint64_t /*uid*/) {}
  virtual void onUserSubStreamVideoStart(uint64_t /*uid*/, int /*profile*/) {}
  virtual void onUserSubStreamVideoStop(uint64_t /*uid*/) {}
  virtual void onUserValueNotice(uint64_t /*uid*/, int /*value*/) {}
  virtual void onChannelNotice(int /*first*/, int /*second*/) {}
  virtual void onScreenCaptureStatus(int /*status*/) {}
  virtual void onEngineNotice(int /*value*/) {}
  virtual void onLocalVideoStats(const ovrtc::LocalVideoLayerStats* /*layers*/,
                                 unsigned int /*count*/) {}
  virtual void onRemoteAudioVolumeIndication(const ovrtc::RemoteAudioStats* /*stats*/,
                                             unsigned int /*count*/) {}
  virtual void onRemoteVideoStats(const ovrtc::RemoteVideoStats* /*stats*/,
                                  unsigned int /*count*/) {}
  virtual void OnNetworkQuality(const ovrtc::NetworkQualityInfo* /*infos*/,
                                unsigned int /*count*/) {}
};

class IRtcFrameEventHandler {
 public:
  virtual ~IRtcFrameEventHandler() = default;
  virtual void onFrame(void*& /*data*/, int32_t /*type*/, int32_t /*width*/, int32_t /*height*/,
                       int32_t /*count*/, int32_t /*offset_u*/, int32_t /*offset_v*/,
                       int32_t /*rotation*/) {}
};

}  // namespace ovroom
