// Moves media engine events off the engine's threads: channel, member and statistics events to
// the channel handler's own thread (the meeting thread, id 3), device and volume events to the
// device thread (id 1), each posted to that thread's runner with its own copy of every text and
// list; the captured frame alone goes to
// the frame handler at once, on the engine's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "extension/callback/weak_callback.h"
#include "kit/kit_lock.h"
#include "manager/device_event_dispatcher.h"
#include "manager/rtc_channel_event_handler.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

class RtcEventNotifier : public ovrtc::IRtcEngineEventHandlerEx,
                         public ovrtc::IRtcMediaStatsObserver,
                         public obase::SupportWeakCallback {
 public:
  RtcEventNotifier();
  ~RtcEventNotifier() override;

  // Waits for a channel-handler call in progress on another thread before it returns. The
  // handler hears the events on `runner`'s thread; with no handler they are dropped.
  void setChannelEventHandler(IRtcChannelEventHandler* handler,
                              base::scoped_refptr<base::SingleThreadTaskRunner> runner);
  // Waits for an onFrame in progress before it returns, so the old handler may go right after.
  void setFrameEventHandler(IRtcFrameEventHandler* handler);
  // Unsets `handler` when it is still the one set (one set since stays), as the setter waits.
  void removeFrameEventHandler(IRtcFrameEventHandler* handler);

  void onError(int code, const char* message) override;
  void onJoinChannel(uint64_t cid, ovrtc::uid_t uid, int result, uint64_t elapsed) override;
  void onRejoinChannel(uint64_t cid, ovrtc::uid_t uid, int result, uint64_t elapsed) override;
  void onLeaveChannel(int result) override;
  void onDisconnect(int reason) override;
  void onUserJoined(ovrtc::uid_t uid, const char* user_name) override;
  void onUserLeft(ovrtc::uid_t uid, int reason) override;
  void onUserVideoStart(ovrtc::uid_t uid, int profile) override;
  void onUserVideoStop(ovrtc::uid_t uid) override;
  void onUserAudioMute(ovrtc::uid_t uid, bool mute) override;
  void onAudioDeviceStateChanged(const char* device_id, int device_type, int state) override;
  void onDefaultAudioDeviceChanged(const char* device_id, int device_type) override;
  void onVideoDeviceStateChanged(const char* device_id, int device_type, int state) override;
  void onLocalAudioVolume(int volume) override;
  void onRemoteAudioVolumes(const ovrtc::AudioVolumeInfo* speakers, unsigned int speaker_count,
                            int total_volume) override;
  void onUserSubStreamVideoStart(ovrtc::uid_t uid, int profile) override;
  void onUserSubStreamVideoStop(ovrtc::uid_t uid) override;
  void onScreenCaptureStatus(int status) override;
  void onUserValueNotice(ovrtc::uid_t uid, int value) override;
  void onUserStatusNotice(ovrtc::uid_t uid, int value) override;
  void onChannelNotice(int first, int second) override;
  void onCapturedVideoFrame(void** data, int32_t type, int32_t width, int32_t height, int32_t count,
                            int32_t offset_u, int32_t offset_v, int32_t rotation) override;

  void onRemoteAudioStats(const ovrtc::RemoteAudioStats* stats, unsigned int count) override;
  void onLocalVideoStats(const ovrtc::LocalVideoLayerStats* layers, unsigned int count) override;
  void onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats, unsigned int count) override;
  void onNetworkQuality(const ovrtc::NetworkQualityInfo* infos, unsigned int count) override;

 private:
  template <typename Call>
  struct PendingEvent;
  // Posts `call` to the channel handler's thread, run there with the channel handler of that
  // moment.
  template <typename Call>
  void PostToChannel(Call&& call);
  template <typename Call>
  void PostToDevices(Call&& call);

  KitRecursiveMutex channel_mutex_;
  IRtcChannelEventHandler* channel_handler_ = nullptr;
  base::scoped_refptr<base::SingleThreadTaskRunner> channel_runner_;
  KitSharedMutex frame_mutex_;
  IRtcFrameEventHandler* frame_handler_ = nullptr;
  std::unique_ptr<DeviceEventDispatcher> dispatcher_;
};

}  // namespace ovroom
