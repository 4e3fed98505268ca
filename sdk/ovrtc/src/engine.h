// The stand-in engine: no media, a state machine, a call record and an event thread.
#pragma once

#include <json/json.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_thread.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovrtc {
namespace internal {

// Both are only declared here and held below through std::unique_ptr, so the engine's constructor
// and destructor must be defined where the two types are complete; an inline or defaulted
// destructor would not compile elsewhere.
class AudioDeviceManager;
class VideoDeviceManager;

// Calls come in on the host's thread, while join, leave and similar reports go out as events on
// the engine's own thread. Handler and observer are raw pointers the engine does not own, so they
// must stay valid until release has run the queue.
class Engine : public IRtcEngineEx {
 public:
  Engine();
  ~Engine() override;

  int initialize(const RtcEngineContext& context) override;
  void release(bool sync) override;
  int joinChannel(const char* token, const char* channel_name, uid_t uid) override;
  int leaveChannel() override;
  int queryInterface(int iid, void** out) override;
  int enableLocalAudio(bool enabled) override;
  int setupLocalVideoCanvas(const VideoCanvas* canvas) override;
  int setupRemoteVideoCanvas(uid_t uid, const VideoCanvas* canvas) override;
  int enableLocalVideo(bool enabled) override;
  int subscribeRemoteVideoStream(uid_t uid, int stream_type, bool subscribe) override;
  int getConnectionState() override;
  int muteLocalAudioStream(bool mute) override;
  int setAudioProfile(int profile, int scenario) override;
  int subscribeRemoteAudioStream(uid_t uid, bool subscribe) override;
  int setVideoConfig(const VideoConfig& config) override;
  const char* getVersion() override;
  int setupLocalSubStreamVideoCanvas(const VideoCanvas* canvas) override;
  int setupRemoteSubStreamVideoCanvas(uid_t uid, const VideoCanvas* canvas) override;
  int subscribeRemoteVideoSubStream(uid_t uid, bool subscribe) override;
  int startVideoPreview() override;
  int stopVideoPreview() override;
  int setParameters(const char* parameters) override;
  int startAudioDump() override;
  int stopAudioDump() override;
  int setSystemAudioLoopback(bool enabled, const char* device_name) override;
  int setStatsObserver(IRtcMediaStatsObserver* observer) override;
  int enableVolumeIndication(bool enabled, uint64_t interval_ms) override;
  int startScreenCaptureByScreenRect(const Rectangle& screen_rect, const Rectangle& region,
                                     const ScreenCaptureParameters& params) override;
  int startScreenCaptureByDisplayId(uint64_t display_id, const Rectangle& region,
                                    const ScreenCaptureParameters& params) override;
  int startScreenCaptureByWindowId(void* window_id, const Rectangle& region,
                                   const ScreenCaptureParameters& params) override;
  int stopScreenCapture() override;
  int pauseScreenCapture() override;
  int resumeScreenCapture() override;
  int setStartupOption(int option) override;

  // Queues `event` for the handlers; false once released or without a handler.
  bool PostEvent(std::function<void(IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver*)> event);
  // False when called from inside an event: the marker it queues could run only after that event
  // ended, so waiting there would never finish.
  bool FlushEvents() { return events_.Flush(); }
  std::thread::id EventThreadId() const { return events_.id(); }
  // Null until a handler is set, in which case DeliverCapturedFrame hands out no frame.
  IRtcEngineEventHandlerEx* handler() const { return handler_.load(); }
  // False while a source is already running; the tests pass an fps of 0 to have frames follow one
  // another as fast as the handler takes them.
  bool StartFrameSource(int width, int height, int fps);
  // Hands one I420 frame to `handler` through onCapturedVideoFrame on the calling thread.
  static void HandFrame(IRtcEngineEventHandlerEx* handler, std::vector<uint8_t>* frame, int width,
                        int height);
  // Returns how many frames were delivered, and the same number again when called with nothing
  // running, as the tests check.
  uint64_t StopFrameSource();

 private:
  int ScreenCaptureEvent(const char* name, const std::string& args, int status);
  int CanvasCall(const char* name, uid_t uid, const VideoCanvas* canvas);

  // Declared first, so it is constructed before and destroyed after the members below. An event
  // that touches them must have run before destruction, which a synchronous release beforehand
  // brings about.
  EventThread events_;
  std::atomic<IRtcEngineEventHandlerEx*> handler_{nullptr};
  std::atomic<IRtcMediaStatsObserver*> observer_{nullptr};
  std::atomic<bool> released_{false};
  std::atomic<int> connection_state_{kConnectionStateIdle};
  std::mutex parameters_mutex_;
  Json::Value parameters_;
  std::unique_ptr<AudioDeviceManager> audio_devices_;
  std::unique_ptr<VideoDeviceManager> video_devices_;

  std::mutex frames_mutex_;
  // Has to be joined before the engine is destroyed, as destroying a joinable std::thread ends the
  // process.
  std::thread frame_thread_;
  std::atomic<bool> frames_running_{false};
  std::atomic<uint64_t> frames_delivered_{0};
};

}  // namespace internal
}  // namespace ovrtc
