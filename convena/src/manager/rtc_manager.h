// The one object through which the kit drives the media engine: creates it at login (or after an
// anonymous join) and re-creates it for another app key or render mode, collects engine
// parameters until the channel join, joins and leaves the media channel, and wraps the audio,
// video, screen-capture, subscription, canvas and device-manager operations.
//
// Results: 0 success, 1 no engine, 3 channel not joined, otherwise the engine's code.
//
// Threads: called from host threads, threads 0 and 3, the IM callback thread and controllers.
// The engine pointer sits behind a reader-writer lock (operations read, init and uninit write);
// the parameters, texts and canvas map behind one mutex; the flags are atomics.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "kit/kit_lock.h"
#include "manager/rtc_channel_event_handler.h"
#include "manager/unregisted_callback_list.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

class RtcEventNotifier;

// What a canvas operation gets: uid 0 is the local user; `view` comes back with every frame
// rendered for that uid and stream; `window` is used by the engine's own renderer.
struct RtcCanvasInfo {
  uint64_t uid = 0;
  std::string accountId;
  void* view = nullptr;
  void* window = nullptr;
};

// The engine keeps the address of an entry as the render user data; entries never move and
// live as long as one engine instance.
struct CanvasEntry {
  std::string accountId;
  std::atomic<void*> view{nullptr};
  std::atomic<void*> subStreamView{nullptr};
};

class RtcManager {
 public:
  using EngineCallback = std::function<void()>;
  // The answer of a call that needs an engine while there is none.
  static constexpr int kNoEngine = 1;

  static RtcManager* GetInstance();

  bool init(int* errorCode, const std::string& appKey, const std::string& logDir,
            bool internalRender);
  void uninit();
  bool reinitWithAppKey(const std::string& appKey);
  bool reinitWithInternalRender(bool internalRender);

  // Run at the end of a successful init / before the engine goes in uninit.
  std::function<void()> addEngineInitializedCallback(EngineCallback callback);
  std::function<void()> addEngineReleasedCallback(EngineCallback callback);

  // `runner`: the thread the handler hears its events on (see RtcEventNotifier).
  void setChannelEventHandler(IRtcChannelEventHandler* handler,
                              base::scoped_refptr<base::SingleThreadTaskRunner> runner);
  void setFrameEventHandler(IRtcFrameEventHandler* handler);
  // A handler going unsets only itself: the next kit's may be set already.
  void removeFrameEventHandler(IRtcFrameEventHandler* handler);

  int queryInterface(int iid, void** out);
  int getConnectionState();
  int joinChannel(const std::string& token, const std::string& channelName, uint64_t uid);
  int leaveChannel();

  int enableLocalAudio(bool enable);
  int setLocalAudioStatus(bool enable);
  int enableLocalVideo(bool enable);
  int muteLocalAudio(bool mute);
  int setRecordDeviceMute(bool mute);
  int setAudioProfile(int profile, int scenario);
  int setVideoProfileType(int type);
  int updateVideoConfig();
  int enableVolumeIndication(bool enable, uint64_t interval);
  int startAudioDump();
  int stopAudioDump();

  int enableAudioAI(bool enable);
  int enableAudioEchoCancellation(bool enable);
  int enableAudioVolumeAutoAdjust(bool enable);
  int setAudioDeviceAutoSelectType(int type);
  bool enableAudioRecord(bool enable);
  bool enableVideoRecord(bool enable);
  bool enablePublishSelfStream(bool enable);
  bool setRecordMode(int mode);
  void clearRecordMode();

  int startVideoPreview();
  int stopVideoPreview();
  int setupVideoCanvas(const RtcCanvasInfo& canvas);
  int setupSubStreamVideoCanvas(const RtcCanvasInfo& canvas);

  int subscribeRemoteVideoStream(uint64_t uid, int streamType);
  int unsubscribeRemoteVideoStream(uint64_t uid);
  int subscribeRemoteVideoSubStream(uint64_t uid, bool subscribe);
  int subscribeRemoteAudioStream(uint64_t uid, bool subscribe);

  int startScreenCaptureByDisplayId(uint64_t displayId, const ovrtc::Rectangle& region,
                                    const ovrtc::ScreenCaptureParameters& params);
  int startScreenCaptureByScreenRect(const ovrtc::Rectangle& screenRect,
                                     const ovrtc::Rectangle& region,
                                     const ovrtc::ScreenCaptureParameters& params);
  int startScreenCaptureByWindowId(void* windowId, const ovrtc::Rectangle& region,
                                   const ovrtc::ScreenCaptureParameters& params);
  int stopScreenCapture();
  int pauseScreenCapture();
  int resumeScreenCapture();
  int startSystemAudioLoopbackCapture();
  int stopSystemAudioLoopbackCapture();
  int isSystemAudioLoopbackCapturing(bool* capturing);

  bool isInitialized() const { return initialized_.load(); }
  std::string getVersion() const;
  std::string getAppKey() const;
  // The parameters the next join sends (null before the first init).
  Json::Value pendingParameters() const;

  // Set by the meeting service before a join, by the video controller when empty.
  std::atomic<ovrtc::RenderCallback> renderCallback{nullptr};
  std::atomic<ovrtc::RenderCallback> subStreamRenderCallback{nullptr};

  RtcManager(const RtcManager&) = delete;
  RtcManager& operator=(const RtcManager&) = delete;

 private:
  RtcManager();
  ~RtcManager();  // never called: the manager lives to the end of the process

  using ReadLock = std::shared_lock<KitSharedMutex>;

  // The engine's joined guard: 1 without an engine, 3 when not joined, else 0. `logged` writes
  // the guard's warnings.
  int joinedGuard(ovrtc::IRtcEngineEx* engine, bool logged);
  // Under the caller's read lock.
  int enableLocalAudioLocked(ovrtc::IRtcEngineEx* engine, bool enable);
  int enableLocalVideoLocked(ovrtc::IRtcEngineEx* engine, bool enable);
  int setRecordDeviceMuteLocked(ovrtc::IRtcEngineEx* engine, bool mute);
  int adjustRecordingVolumeLocked(uint32_t volume);
  int muteStreamLocked(ovrtc::IRtcEngineEx* engine, bool mute);
  int updateVideoConfigLocked(ovrtc::IRtcEngineEx* engine);
  int ensureAudioDeviceManagerLocked(ovrtc::IRtcEngineEx* engine);
  // Stores `value` under `key` and sends it at once as a one-key object; 1 without an engine.
  int sendParameterNow(const char* key, const Json::Value& value);
  void storePending(const char* key, const Json::Value& value);
  int setupCanvas(const RtcCanvasInfo& info, bool subStream);
  // Creates and starts the engine; false with `errorCode` set when it does not start.
  bool startEngine(int* errorCode, const std::string& appKey, const std::string& logDir,
                   bool internalRender);
  void releaseEngine();

  std::unique_ptr<RtcEventNotifier> notifier_;
  UnregistedCallbackList<EngineCallback> initializedCallbacks_;
  UnregistedCallbackList<EngineCallback> releasedCallbacks_;

  mutable KitSharedMutex engineLock_;
  ovrtc::IRtcEngineEx* engine_ = nullptr;
  std::atomic<ovrtc::IAudioDeviceManager*> audioDeviceManager_{nullptr};  // of engine_

  // Serialises init, uninit and the re-inits against each other.
  KitRecursiveMutex lifecycleLock_;

  mutable KitMutex dataLock_;
  std::string appKey_;
  std::string logDir_;
  std::string version_;
  Json::Value pendingParameters_;
  std::map<uint64_t, std::unique_ptr<CanvasEntry>> canvases_;
  ovrtc::VideoConfig videoConfig_ = {};

  KitMutex previewLock_;

  std::atomic<bool> initialized_{false};
  std::atomic<bool> internalRender_{false};
  std::atomic<bool> localAudioMuted_{false};
  std::atomic<bool> localAudioEnabled_{false};
  std::atomic<bool> localAudioSwitch_{false};
  std::atomic<bool> loopbackCapturing_{false};
  std::atomic<bool> previewRunning_{false};
  std::atomic<int> audioProfile_{1};
  std::atomic<int> audioScenario_{1};
};

}  // namespace ovroom
