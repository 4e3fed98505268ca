/*
 * Owns the life of one media engine instance and forwards the kit's calls to it. A start builds
 * the engine under the write lock, then pushes the stored audio profile and video configuration
 * into it; later operations take the read lock, test the pointer and call the engine, often
 * through a `...Locked` helper that expects the lock to be held already. Settings live in the
 * manager rather than the engine, so they can be made without an engine and survive a re-creation,
 * while engine parameters are gathered in one JSON object and sent together at the join. Locks are
 * taken in the order lifecycle, engine, then data or preview; `dataLock_` is released before
 * `engineLock_` is requested.
 */
#include "manager/rtc_manager.h"

#include <utility>

#include "common/fixed_field.h"
#include "kit/kit_lock.h"
#include "kit/kit_services.h"
#include "kit_log.h"
#include "manager/rtc_event_notifier.h"
#include "services/server_config.h"
#include "vok/vok_sdk.h"

namespace ovroom {

namespace {

constexpr int kNotJoined = 3;
constexpr int kEngineLogLevel = 3;
constexpr int kInitialVideoProfile = 3;
constexpr int kVideoMirrorMode = 2;
constexpr int kStartupOption = 1;

// These strings are both the keys of `pendingParameters_` and the names the engine receives, so
// changing one changes what is sent.
constexpr char kKeyAudioAI[] = "audio_processing_ai_ns_enable";
constexpr char kKeyAudioAGC[] = "audio_processing_agc_enable";
constexpr char kKeyAudioAEC[] = "audio_processing_aec_enable";
constexpr char kKeyAutoSelectType[] = "audio_device_auto_select_type";
constexpr char kKeySendOnPubType[] = "video_sendonpub_type";
constexpr char kKeyAutoSubscribeAudio[] = "auto_subscribe_audio";
constexpr char kKeyReportVolumeWhenMute[] = "enable_report_volume_when_mute";
constexpr char kKeyRecordAudio[] = "record_audio_enabled";
constexpr char kKeyRecordVideo[] = "record_video_enabled";
constexpr char kKeyPublishSelf[] = "publish_self_stream_enabled";
constexpr char kKeyRecordType[] = "record_type";

// The engine's private-server addresses from "server.config", as a private deployment asks.
// False, with the reason logged, when one does not fit its field: the engine would otherwise
// reach another server than the file names.
bool FillPrivateServerAddresses(ovrtc::PrivateServerAddresses* addresses) {
  // Without a private deployment the address fields stay as the caller zeroed them, and that
  // counts as success.
  if (!KitOptions().privateInit) return true;
  // The reader fills three results at once; only the media server addresses are used here.
  vok::SDKConfig scratch_im;
  RtcPrivateServerAddresses read;
  std::string scratch_url;
  KitReadServerConfig(&scratch_im, &read, &scratch_url);
  // Each pair refers to a text inside `read` and to its target array in `addresses`, so `read` has
  // to outlive the loop.
  const std::pair<const std::string&, char*> fields[] = {
      {read.channelServer, addresses->channelServer},
      {read.statisticsServer, addresses->statisticsServer},
      {read.roomServer, addresses->roomServer},
      {read.compatServer, addresses->compatServer},
      {read.depoLbsServer, addresses->depoLbsServer},
      {read.depoUploadSever, addresses->depoUploadServer},
      {read.depoTokenServer, addresses->depoTokenServer},
  };
  for (const auto& [text, field] : fields) {
    // The first text that does not fit ends the loop with the earlier fields already written;
    // `startEngine` then gives up its whole context, so the partial result goes nowhere.
    if (!common::CopyToFixedField(text, field, ovrtc::PrivateServerAddresses::kTextSize)) {
      KIT_LOG(ALOG_LEVEL_ERROR) << "server.config: a media server address of " << text.size()
                                << " bytes does not fit the engine's field of "
                                << ovrtc::PrivateServerAddresses::kTextSize - 1
                                << " bytes: the engine is not started: " << text << ALOGEnd();
      return false;
    }
  }
  addresses->useIPv6 = read.useIPv6;
  return true;
}

// A member of our own parameter object as a flag, false when absent or not a flag.
bool FlagMember(const Json::Value& object, const char* key) {
  // The stored parameters are null until something is put in them, and jsoncpp accepts a key
  // lookup only on an object or null, hence the type test. The const lookup gives the null value
  // for an absent key instead of inserting it.
  const Json::Value& value = object.isObject() ? object[key] : Json::Value::nullSingleton();
  return value.isBool() && value.asBool();
}

int IntMember(const Json::Value& object, const char* key, int fallback) {
  const Json::Value& value = object.isObject() ? object[key] : Json::Value::nullSingleton();
  // A bool or a text under the key gives the fallback, since `isInt` accepts only numbers that fit
  // an int.
  return value.isInt() ? value.asInt() : fallback;
}

// What every init starts from: the fixed keys plus the audio switches and the auto-select type
// chosen before; recording keys and anything else are dropped.
Json::Value RebuiltParameters(const Json::Value& previous) {
  Json::Value rebuilt(Json::objectValue);
  // A type nobody has chosen becomes 1.
  rebuilt[kKeyAutoSelectType] = IntMember(previous, kKeyAutoSelectType, 1);
  rebuilt[kKeySendOnPubType] = 0;
  rebuilt[kKeyAutoSubscribeAudio] = true;
  rebuilt[kKeyReportVolumeWhenMute] = true;
  for (const char* key : {kKeyAudioAI, kKeyAudioAGC, kKeyAudioAEC}) {
    // Only a switch that is on is carried over; one stored as false is left out altogether. With
    // AGC true, AI false and a record type of 2 stored before, the result holds AGC and the four
    // fixed keys, and neither AI nor the record type.
    if (FlagMember(previous, key)) rebuilt[key] = true;
  }
  return rebuilt;
}

}  // namespace

RtcManager* RtcManager::GetInstance() {
  static RtcManager* manager = new RtcManager;  // created once under the static's lock
  return manager;
}

// The notifier belongs to the manager and not to an engine, so handlers can be set before the
// first init and stay set when the engine is re-created.
RtcManager::RtcManager() : notifier_(std::make_unique<RtcEventNotifier>()) {
  // Only stored here; `startEngine` hands the configuration to each new engine.
  videoConfig_.profileType = kInitialVideoProfile;
  videoConfig_.mirrorMode = kVideoMirrorMode;
}

// Defined here because the header only forward-declares `RtcEventNotifier`, and the `unique_ptr`
// needs the complete type to destroy it.
RtcManager::~RtcManager() = default;

std::function<void()> RtcManager::addEngineInitializedCallback(EngineCallback callback) {
  return initializedCallbacks_.addCallback(std::move(callback));
}

std::function<void()> RtcManager::addEngineReleasedCallback(EngineCallback callback) {
  return releasedCallbacks_.addCallback(std::move(callback));
}

void RtcManager::setChannelEventHandler(IRtcChannelEventHandler* handler,
                                        base::scoped_refptr<base::SingleThreadTaskRunner> runner) {
  notifier_->setChannelEventHandler(handler, std::move(runner));
}

void RtcManager::setFrameEventHandler(IRtcFrameEventHandler* handler) {
  notifier_->setFrameEventHandler(handler);
}

void RtcManager::removeFrameEventHandler(IRtcFrameEventHandler* handler) {
  notifier_->removeFrameEventHandler(handler);
}

// `errorCode` may be null. It ends as 0 on success, -1 for an empty argument or when no engine
// object could be created, `kErrInvalidArgument` for a server address that does not fit, and
// otherwise the code of the engine's own `initialize`.
bool RtcManager::init(int* errorCode, const std::string& appKey, const std::string& logDir,
                      bool internalRender) {
  int unused = 0;
  int& code = errorCode ? *errorCode : unused;
  code = -1;
  if (appKey.empty() || logDir.empty()) return false;
  std::lock_guard<KitRecursiveMutex> lifecycle(lifecycleLock_);
  // A second init succeeds without comparing its arguments with the running engine's; another key
  // or render mode has to go through the `reinit` methods.
  if (initialized_) {
    code = 0;
    return true;
  }
  if (!startEngine(&code, appKey, logDir, internalRender)) return false;
  // `startEngine` has dropped the write lock by now, so a callback can use operations that take
  // the read lock. `initialized_` is still false and `getAppKey` still gives the previous key
  // while the callbacks run.
  initializedCallbacks_.notify();
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC engin is initialized successfully." << ALOGEnd();
  {
    // Stored only after a successful start, so a failed init leaves the last working key and log
    // directory for the re-inits to use.
    std::lock_guard<KitMutex> hold(dataLock_);
    appKey_ = appKey;
    logDir_ = logDir;
  }
  internalRender_ = internalRender;
  initialized_ = true;
  code = 0;
  return true;
}

bool RtcManager::startEngine(int* errorCode, const std::string& appKey, const std::string& logDir,
                             bool internalRender) {
  // Held until the function returns, so no operation sees a half-configured engine. Code below
  // must not call a public operation, which would request the same lock again; that is why it uses
  // `updateVideoConfigLocked` and calls the engine directly.
  std::unique_lock<KitSharedMutex> write(engineLock_);
  if (engine_) releaseEngine();  // left by an earlier start that did not finish
  ovrtc::RtcEngineContext context = {};
  // Checked before an engine exists, so a refusal leaves nothing to destroy.
  if (!FillPrivateServerAddresses(&context.serverAddresses)) {
    *errorCode = ovrtc::kErrInvalidArgument;
    return false;
  }
  ovrtc::IRtcEngineEx* engine = createOVRtcEngine();
  // `errorCode` keeps the -1 that `init` put there.
  if (!engine) return false;
  context.appKey = appKey.c_str();
  // The notifier lives as long as the manager and so outlasts the engine that calls it.
  context.eventHandler = notifier_.get();
  context.logDirPath = logDir.c_str();
  context.logLevel = kEngineLogLevel;
  *errorCode = engine->initialize(context);
  if (*errorCode != 0) {
    KIT_LOG(ALOG_LEVEL_ERROR) << "Failed to init RTC engine, error code: " << *errorCode
                              << ALOGEnd();
    // Kept, a failed instance would be leaked by the next init and reached by operations while
    // the manager reports itself uninitialised.
    engine->release(true);
    destroyOVRtcEngine(engine);
    return false;
  }
  // Published only once `initialize` has succeeded; readers stay shut out until the write lock
  // goes.
  engine_ = engine;
  const char* version = engine->getVersion();
  {
    std::lock_guard<KitMutex> hold(dataLock_);
    // Building a `std::string` from a null pointer is undefined, so a missing version becomes the
    // empty text.
    version_ = version ? version : "";
    KIT_LOG(ALOG_LEVEL_INFO) << "ovrtc engine version: " << version_ << ALOGEnd();
  }
  engine->setStatsObserver(notifier_.get());
  if (internalRender) {
    // Sent straight to the engine and not stored, so the parameters of a later join do not contain
    // it. A failure is logged and the start goes on.
    Json::Value opengl(Json::objectValue);
    opengl["opengl"] = true;
    const int ret = engine->setParameters(opengl.toStyledString().c_str());
    if (ret != 0)
      KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setParameters failed, ret: " << ret << "." << ALOGEnd();
  }
  {
    std::lock_guard<KitMutex> hold(dataLock_);
    // Runs at each start, so record and publish choices stored before it are dropped; to reach a
    // join they must be stored after the init. The audio switches and the auto-select type may be
    // set earlier.
    pendingParameters_ = RebuiltParameters(pendingParameters_);
  }
  // These hold the last requested values, including ones set while there was no engine. A refusal
  // by the engine is only logged, as it does not prevent a start.
  const int profile = audioProfile_;
  const int scenario = audioScenario_;
  const int ret = engine->setAudioProfile(profile, scenario);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setAudioProfile failed, ret: " << ret
                             << ", profileType: " << profile << ", scenarioType: " << scenario
                             << ALOGEnd();
  }
  updateVideoConfigLocked(engine);
  engine->setStartupOption(kStartupOption);
  return true;
}

// The caller must hold `engineLock_` for writing, as `startEngine` and `uninit` do. The cached
// device manager came from this engine, so it is cleared too; otherwise
// `ensureAudioDeviceManagerLocked` would go on handing out the old pointer with the next engine.
void RtcManager::releaseEngine() {
  if (!engine_) return;
  engine_->release(true);
  destroyOVRtcEngine(engine_);
  engine_ = nullptr;
  audioDeviceManager_ = nullptr;
}

// Does not ask whether the manager is initialised: without an engine the callbacks still run and
// `releaseEngine` does nothing. The app key, log directory and pending parameters are kept, which
// lets a re-init work afterwards.
void RtcManager::uninit() {
  std::lock_guard<KitRecursiveMutex> lifecycle(lifecycleLock_);
  // First, while the engine still lives: the controllers drop the device managers they hold.
  releasedCallbacks_.notify();
  {
    // Waits for every running operation to finish. Taken only after the callbacks, since one that
    // used an operation would otherwise block on this lock.
    std::unique_lock<KitSharedMutex> write(engineLock_);
    releaseEngine();
  }
  {
    std::lock_guard<KitMutex> hold(dataLock_);
    version_.clear();
    canvases_.clear();  // no render callback follows the engine's release
  }
  initialized_ = false;
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC engin is uninitialized successfully." << ALOGEnd();
}

// Brings the engine back under another key, always with the internal renderer off. The same key
// therefore still restarts an engine that renders internally, but is a no-op for one that does
// not. False when no init has succeeded yet, as there is no log directory to reuse.
bool RtcManager::reinitWithAppKey(const std::string& appKey) {
  // Held over both the release and the new start so that no other init can slip in between;
  // `uninit` and `init` lock it again, which is why it is recursive.
  std::lock_guard<KitRecursiveMutex> lifecycle(lifecycleLock_);
  std::string stored_key, log_dir;
  {
    // The texts are copied so that `dataLock_` is free again when `uninit` and `init` take it.
    std::lock_guard<KitMutex> hold(dataLock_);
    stored_key = appKey_;
    log_dir = logDir_;
  }
  if (log_dir.empty()) return false;
  if (appKey == stored_key && !internalRender_) return true;
  if (initialized_) uninit();
  KIT_LOG(ALOG_LEVEL_INFO) << "Release and reinit rtc engine with appkey: " << appKey << ALOGEnd();
  int code = 0;
  return init(&code, appKey, log_dir, false);
}

// Restarts the engine with the stored key and log directory in the given render mode. Only a
// running engine already in that mode is left alone; after an `uninit` the kept texts are enough
// to start again.
bool RtcManager::reinitWithInternalRender(bool internalRender) {
  std::lock_guard<KitRecursiveMutex> lifecycle(lifecycleLock_);
  if (initialized_ && internalRender_ == internalRender) return true;
  std::string app_key, log_dir;
  {
    std::lock_guard<KitMutex> hold(dataLock_);
    app_key = appKey_;
    log_dir = logDir_;
  }
  if (app_key.empty() || log_dir.empty()) return false;
  if (initialized_) uninit();
  KIT_LOG(ALOG_LEVEL_INFO) << "Release and reinit rtc engine with internalRender: "
                           << (internalRender ? "true" : "false") << ALOGEnd();
  int code = 0;
  // The old engine is already gone, so a failure here leaves the manager without one, though the
  // stored key and directory remain for another try.
  return init(&code, app_key, log_dir, internalRender);
}

// The caller holds the read lock from this check through its engine call, so the engine cannot be
// released in between. The lock does not hold the connection state, which may change right after
// the answer.
int RtcManager::joinedGuard(ovrtc::IRtcEngineEx* engine, bool logged) {
  if (!engine) {
    if (logged) KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC engine did not initialized." << ALOGEnd();
    return kNoEngine;
  }
  if (engine->getConnectionState() != ovrtc::kConnectionStateJoined) {
    if (logged) KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC did not joined room." << ALOGEnd();
    return kNotJoined;
  }
  return 0;
}

int RtcManager::queryInterface(int iid, void** out) {
  // The lock covers only the query. An interface obtained here belongs to this engine, so a holder
  // has to let go of it in the released callback.
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  const int ret = engine_->queryInterface(iid, out);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OVRTC queryInterface OVRtcInterfaceIdType, iid = " << iid
                             << ", ret: " << ret << "." << ALOGEnd();
  }
  return ret;
}

int RtcManager::getConnectionState() {
  ReadLock read(engineLock_);
  return engine_ ? engine_->getConnectionState() : kNoEngine;
}

// Prepares the engine in a fixed order: parameters, preview off, microphone on, camera off, then
// the join. Only the result of the join is returned; a failure in an earlier step does not stop
// it.
int RtcManager::joinChannel(const std::string& token, const std::string& channelName,
                            uint64_t uid) {
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  std::string parameters;
  {
    // Turned into text under the lock, so that the engine is called without holding `dataLock_`.
    std::lock_guard<KitMutex> hold(dataLock_);
    if (!pendingParameters_.isNull()) parameters = pendingParameters_.toStyledString();
  }
  if (!parameters.empty()) {
    KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC set parameters before join channel: " << parameters
                             << ALOGEnd();
    engine_->setParameters(parameters.c_str());
  }
  {
    // The flag and the engine call change together under this lock. If `stopVideoPreview` is
    // already at work, the join waits for it to finish instead of seeing the cleared flag and
    // going ahead.
    std::lock_guard<KitMutex> preview(previewLock_);
    if (previewRunning_.exchange(false)) engine_->stopVideoPreview();
  }
  // The engine is asked only if audio is off, and the switch follows only when it agrees.
  if (!localAudioEnabled_ && enableLocalAudioLocked(engine_, true) == 0) localAudioSwitch_ = true;
  // Each join starts with the camera off, whatever was set before; turning it on takes another
  // `enableLocalVideo`.
  enableLocalVideoLocked(engine_, false);
  return engine_->joinChannel(token.c_str(), channelName.c_str(), uid);
}

int RtcManager::leaveChannel() {
  ReadLock read(engineLock_);
  return engine_ ? engine_->leaveChannel() : kNoEngine;
}

int RtcManager::enableLocalAudioLocked(ovrtc::IRtcEngineEx* engine, bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC enable local audio: " << enable << ALOGEnd();
  if (!engine) return kNoEngine;
  const int ret = engine->enableLocalAudio(enable);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC enableLocalAudio failed, ret: " << ret << "." << ALOGEnd();
    return ret;
  }
  // Changed only after the engine agreed, so after a failure the flag still tells the last
  // accepted state.
  localAudioEnabled_ = enable;
  return 0;
}

int RtcManager::enableLocalAudio(bool enable) {
  ReadLock read(engineLock_);
  return enableLocalAudioLocked(engine_, enable);
}

int RtcManager::setLocalAudioStatus(bool enable) {
  ReadLock read(engineLock_);
  // Answers -1 when the request changes nothing, and also for switching off while the loopback
  // runs, because the loopback travels in the same audio stream. This test comes before the engine
  // test: switching off audio that is already off gives -1 even without an engine.
  if (enable ? localAudioEnabled_.load() : (loopbackCapturing_ || !localAudioEnabled_)) return -1;
  const int ret = enableLocalAudioLocked(engine_, enable);
  if (ret != 0) return ret;
  localAudioSwitch_ = enable;
  return 0;
}

int RtcManager::enableLocalVideoLocked(ovrtc::IRtcEngineEx* engine, bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC enable local video: " << enable << ALOGEnd();
  if (!engine) return kNoEngine;
  const int ret = engine->enableLocalVideo(enable);
  if (ret != 0)
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC enableLocalVideo failed, ret: " << ret << "." << ALOGEnd();
  return ret;
}

int RtcManager::enableLocalVideo(bool enable) {
  ReadLock read(engineLock_);
  return enableLocalVideoLocked(engine_, enable);
}

// Fetches the device manager on first use and keeps it until `releaseEngine`. Callers hold only
// the shared lock, so two threads may store the pointer at once, which is why it is atomic.
int RtcManager::ensureAudioDeviceManagerLocked(ovrtc::IRtcEngineEx* engine) {
  if (!engine) return kNoEngine;
  if (audioDeviceManager_) return 0;
  void* out = nullptr;
  const int ret = engine->queryInterface(ovrtc::AUDIO_DEVICE_MANAGER, &out);
  if (ret != 0 || !out) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OVRTC queryInterface OVRtcInterfaceIdType, iid = "
                             << static_cast<int>(ovrtc::AUDIO_DEVICE_MANAGER) << ", ret: " << ret
                             << "." << ALOGEnd();
    // A query that reports success but yields no pointer must not come back as 0, since callers
    // then use the device manager.
    return ret != 0 ? ret : -1;
  }
  audioDeviceManager_ = static_cast<ovrtc::IAudioDeviceManager*>(out);
  return 0;
}

int RtcManager::setRecordDeviceMuteLocked(ovrtc::IRtcEngineEx* engine, bool mute) {
  const int found = ensureAudioDeviceManagerLocked(engine);
  if (found != 0) return found;
  const int ret = audioDeviceManager_.load()->setRecordDeviceMute(mute);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setRecordDeviceMute failed, ret: " << ret << "."
                             << ALOGEnd();
  }
  return ret;
}

int RtcManager::setRecordDeviceMute(bool mute) {
  ReadLock read(engineLock_);
  return setRecordDeviceMuteLocked(engine_, mute);
}

// Unlike `setRecordDeviceMuteLocked`, this does not fetch the device manager and answers
// `kNoEngine` when it is absent, so callers fetch it first.
int RtcManager::adjustRecordingVolumeLocked(uint32_t volume) {
  ovrtc::IAudioDeviceManager* devices = audioDeviceManager_;
  if (!devices) return kNoEngine;
  const int ret = devices->adjustRecordingSignalVolume(volume);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC adjustRecordingSignalVolume failed, volume:" << volume
                             << ", ret: " << ret << "." << ALOGEnd();
  }
  return ret;
}

// Uses `engine` without a null test; callers have checked it.
int RtcManager::muteStreamLocked(ovrtc::IRtcEngineEx* engine, bool mute) {
  const int ret = engine->muteLocalAudioStream(mute);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC muteLocalAudioStream failed, muted:" << mute
                             << ", ret: " << ret << "." << ALOGEnd();
  }
  return ret;
}

// Mutes the whole audio stream normally, but only the microphone device while the loopback runs.
// In the second case, mute sets the device mute and volume 0, and unmute clears the mute and sets
// volume 100.
int RtcManager::muteLocalAudio(bool mute) {
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  if (loopbackCapturing_) {
    // The loopback shares the stream: the microphone is muted at the device instead.
    const int found = ensureAudioDeviceManagerLocked(engine_);
    if (found != 0) return found;
    // Its result is only logged; the volume change below decides whether the call succeeds.
    setRecordDeviceMuteLocked(engine_, mute);
    const int ret = adjustRecordingVolumeLocked(mute ? 0 : 100);
    if (ret != 0) return ret;
  } else {
    const int ret = muteStreamLocked(engine_, mute);
    if (ret != 0) return ret;
  }
  // Records what the user asked for, whichever way it was done; starting and stopping the loopback
  // read it to choose their steps.
  localAudioMuted_ = mute;
  return 0;
}

int RtcManager::setAudioProfile(int profile, int scenario) {
  KIT_LOG(ALOG_LEVEL_INFO) << "set audio profile, profile type: " << profile
                           << ", scenario type: " << scenario << ALOGEnd();
  // Stored before the engine is looked at, so without one the values wait for the next start. The
  // result is 0 even if the engine refuses, which is only logged.
  audioProfile_ = profile;
  audioScenario_ = scenario;
  ReadLock read(engineLock_);
  if (engine_) {
    const int ret = engine_->setAudioProfile(profile, scenario);
    if (ret != 0) {
      KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setAudioProfile failed, ret: " << ret
                               << ", profileType: " << profile << ", scenarioType: " << scenario
                               << ALOGEnd();
    }
  }
  return 0;
}

int RtcManager::setVideoProfileType(int type) {
  KIT_LOG(ALOG_LEVEL_INFO) << "setVideoProfileType, type: " << type << ALOGEnd();
  {
    // Released before `updateVideoConfig`, which takes `engineLock_` and then this lock again.
    // Without an engine the call returns `kNoEngine`, yet the type is kept for the next start.
    std::lock_guard<KitMutex> hold(dataLock_);
    videoConfig_.profileType = type;
  }
  return updateVideoConfig();
}

int RtcManager::updateVideoConfigLocked(ovrtc::IRtcEngineEx* engine) {
  KIT_LOG(ALOG_LEVEL_INFO) << "updateVideoConfig." << ALOGEnd();
  if (!engine) return kNoEngine;
  ovrtc::VideoConfig config;
  {
    // Copied so that the engine is called without `dataLock_`.
    std::lock_guard<KitMutex> hold(dataLock_);
    config = videoConfig_;
  }
  const int ret = engine->setVideoConfig(config);
  if (ret != 0)
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setVideoConfig failed, ret: " << ret << ALOGEnd();
  return ret;
}

int RtcManager::updateVideoConfig() {
  ReadLock read(engineLock_);
  return updateVideoConfigLocked(engine_);
}

int RtcManager::enableVolumeIndication(bool enable, uint64_t interval) {
  ReadLock read(engineLock_);
  return engine_ ? engine_->enableVolumeIndication(enable, interval) : kNoEngine;
}

int RtcManager::startAudioDump() {
  ReadLock read(engineLock_);
  return engine_ ? engine_->startAudioDump() : kNoEngine;
}

int RtcManager::stopAudioDump() {
  ReadLock read(engineLock_);
  return engine_ ? engine_->stopAudioDump() : kNoEngine;
}

void RtcManager::storePending(const char* key, const Json::Value& value) {
  std::lock_guard<KitMutex> hold(dataLock_);
  // The first key turns the null value into an object; a repeated key replaces its value, so a
  // join sends the latest one.
  pendingParameters_[key] = value;
}

int RtcManager::sendParameterNow(const char* key, const Json::Value& value) {
  // Stored first, so `kNoEngine` does not mean the value is lost. `enableAudioAI(true)` before the
  // first init returns 1, but `RebuiltParameters` carries the switch over and `joinChannel` sends
  // it.
  storePending(key, value);
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  Json::Value one(Json::objectValue);
  one[key] = value;
  return engine_->setParameters(one.toStyledString().c_str());
}

int RtcManager::enableAudioAI(bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "enableAudioAI, enable: " << enable << ALOGEnd();
  const int ret = sendParameterNow(kKeyAudioAI, enable);
  // No engine is no failure worth a warning here, because the value is already stored for later.
  if (ret != 0 && ret != kNoEngine) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setParameters enableAudioAI failed, ret: " << ret
                             << ", enable: " << enable << ALOGEnd();
  }
  return ret;
}

int RtcManager::enableAudioEchoCancellation(bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "enableAudioEchoCancellation, enable: " << enable << ALOGEnd();
  const int ret = sendParameterNow(kKeyAudioAEC, enable);
  if (ret != 0 && ret != kNoEngine) {
    KIT_LOG(ALOG_LEVEL_WARN)
        << "OvRTC setParameters kOVRtcKeyAudioProcessingAECEnable failed, ret: " << ret
        << ALOGEnd();
  }
  return ret;
}

int RtcManager::enableAudioVolumeAutoAdjust(bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "enableAudioVolumeAutoAdjust, enable: " << enable << ALOGEnd();
  const int ret = sendParameterNow(kKeyAudioAGC, enable);
  if (ret != 0 && ret != kNoEngine) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setParameters enableAudioVolumeAutoAdjust failed, ret: "
                             << ret << ALOGEnd();
  }
  return ret;
}

int RtcManager::setAudioDeviceAutoSelectType(int type) {
  KIT_LOG(ALOG_LEVEL_INFO) << "setAudioDeviceAutoSelectType, type: " << type << ALOGEnd();
  const int ret = sendParameterNow(kKeyAutoSelectType, type);
  if (ret != 0 && ret != kNoEngine) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC setParameters setAudioDeviceAutoSelectType failed, ret: "
                             << ret << ALOGEnd();
  }
  return ret;
}

// Like the other record and publish setters, this only stores the value and reports true; the
// engine hears of it at the next `joinChannel`, so a call made inside a channel does not affect
// that channel.
bool RtcManager::enableAudioRecord(bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC enable audio record: " << enable << ALOGEnd();
  storePending(kKeyRecordAudio, enable);
  return true;
}

bool RtcManager::enableVideoRecord(bool enable) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC enable video record: " << enable << ALOGEnd();
  storePending(kKeyRecordVideo, enable);
  return true;
}

bool RtcManager::enablePublishSelfStream(bool enable) {
  storePending(kKeyPublishSelf, enable);
  return true;
}

bool RtcManager::setRecordMode(int mode) {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC set record mode: " << mode << ALOGEnd();
  storePending(kKeyRecordType, mode);
  return true;
}

void RtcManager::clearRecordMode() {
  KIT_LOG(ALOG_LEVEL_INFO) << "OvRTC clear record mode." << ALOGEnd();
  std::lock_guard<KitMutex> hold(dataLock_);
  // Removes the key instead of storing a neutral value, so the next join does not mention a record
  // type at all. Nothing is sent to the engine now.
  if (pendingParameters_.isObject()) pendingParameters_.removeMember(kKeyRecordType);
}

int RtcManager::startVideoPreview() {
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  // The exchange lets one caller through; a call made while the flag is set returns 0 without
  // touching the engine.
  if (previewRunning_.exchange(true)) return 0;
  const int ret = engine_->startVideoPreview();
  if (ret != 0)
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC startVideoPreview failed, ret: " << ret << "." << ALOGEnd();
  return ret;
}

int RtcManager::stopVideoPreview() {
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  // Pairs with the same lock in `joinChannel`: of two concurrent stops one calls the engine, and
  // the other returns 0 only after that call is done.
  std::lock_guard<KitMutex> preview(previewLock_);
  return previewRunning_.exchange(false) ? engine_->stopVideoPreview() : 0;
}

int RtcManager::setupVideoCanvas(const RtcCanvasInfo& canvas) { return setupCanvas(canvas, false); }

int RtcManager::setupSubStreamVideoCanvas(const RtcCanvasInfo& canvas) {
  return setupCanvas(canvas, true);
}

// Serves all four canvas cases. The uid picks local (0) or remote, and `subStream` picks the
// stream, so uid 0 with `subStream` set ends in `setupLocalSubStreamVideoCanvas`.
int RtcManager::setupCanvas(const RtcCanvasInfo& info, bool subStream) {
  ReadLock read(engineLock_);
  if (!engine_) return kNoEngine;
  CanvasEntry* entry;
  {
    std::lock_guard<KitMutex> hold(dataLock_);
    // One entry per uid serves both streams. A later call for the same uid reuses it and replaces
    // just the view of its stream; the account id stays that of the first call.
    std::unique_ptr<CanvasEntry>& slot = canvases_[info.uid];
    if (!slot) {
      slot = std::make_unique<CanvasEntry>();
      slot->accountId = info.accountId;
    }
    // Used after `dataLock_` is released. That works because the map holds pointers, so new uids
    // do not move an entry, and because `uninit` clears the map only after its write lock has
    // waited for this read lock.
    entry = slot.get();
  }
  (subStream ? entry->subStreamView : entry->view) = info.view;
  ovrtc::VideoCanvas canvas = {};
  // The engine draws into a window itself, or hands frames to a callback along with the entry; a
  // canvas gets one or the other.
  if (internalRender_) {
    canvas.window = info.window;
  } else {
    // The callback is copied into the canvas now, so it has to be set before this call; a later
    // change reaches only canvases set up afterwards.
    canvas.renderCallback = subStream ? subStreamRenderCallback.load() : renderCallback.load();
    canvas.userData = entry;
  }
  int ret;
  const char* failure = nullptr;
  if (info.uid == 0) {
    ret = subStream ? engine_->setupLocalSubStreamVideoCanvas(&canvas)
                    : engine_->setupLocalVideoCanvas(&canvas);
    failure = subStream ? "OvRTC setupLocalSubStreamVideoCanvas failed, ret: "
                        : "OvRTC setupLocalVideoCanvas failed, ret: ";
  } else if (subStream) {
    ret = engine_->setupRemoteSubStreamVideoCanvas(info.uid, &canvas);
    failure = "OvRTC setupRemoteSubStreamVideoCanvas failed, ret: ";
  } else {
    ret = engine_->setupRemoteVideoCanvas(info.uid, &canvas);
  }
  // `failure` stays null for the remote main stream, so an error there is returned without a
  // warning.
  if (ret != 0 && failure) KIT_LOG(ALOG_LEVEL_WARN) << failure << ret << "." << ALOGEnd();
  return ret;
}

int RtcManager::subscribeRemoteVideoStream(uint64_t uid, int streamType) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  return guard != 0 ? guard : engine_->subscribeRemoteVideoStream(uid, streamType, true);
}

// There is no separate engine call for this: it is a subscribe with the stream type none and the
// flag false.
int RtcManager::unsubscribeRemoteVideoStream(uint64_t uid) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, true);
  return guard != 0
             ? guard
             : engine_->subscribeRemoteVideoStream(uid, ovrtc::kRemoteVideoStreamNone, false);
}

int RtcManager::subscribeRemoteVideoSubStream(uint64_t uid, bool subscribe) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, true);
  if (guard != 0) return guard;
  const int ret = engine_->subscribeRemoteVideoSubStream(uid, subscribe);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC subscribeRemoteVideoSubStream failed, ret: " << ret
                             << ", bSub: " << subscribe << "." << ALOGEnd();
  }
  return ret;
}

int RtcManager::subscribeRemoteAudioStream(uint64_t uid, bool subscribe) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, true);
  if (guard != 0) return guard;
  const int ret = engine_->subscribeRemoteAudioStream(uid, subscribe);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC subscribeRemoteAudioStream failed, uid: " << uid
                             << ", subscribe: " << subscribe << ", ret: " << ret << "."
                             << ALOGEnd();
  }
  return ret;
}

namespace {

// Passes the engine's code through unchanged and adds it to the end of `failure`, which is why the
// texts end in "ret: ".
int LoggedCapture(int ret, const char* failure) {
  if (ret != 0 && failure) KIT_LOG(ALOG_LEVEL_WARN) << failure << ret << "." << ALOGEnd();
  return ret;
}

}  // namespace

int RtcManager::startScreenCaptureByDisplayId(uint64_t displayId, const ovrtc::Rectangle& region,
                                              const ovrtc::ScreenCaptureParameters& params) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  return LoggedCapture(engine_->startScreenCaptureByDisplayId(displayId, region, params),
                       "OvRTC startScreenCaptureByDisplayId failed, ret: ");
}

int RtcManager::startScreenCaptureByScreenRect(const ovrtc::Rectangle& screenRect,
                                               const ovrtc::Rectangle& region,
                                               const ovrtc::ScreenCaptureParameters& params) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  return LoggedCapture(engine_->startScreenCaptureByScreenRect(screenRect, region, params),
                       "OvRTC startScreenCaptureByScreenRect failed, ret: ");
}

int RtcManager::startScreenCaptureByWindowId(void* windowId, const ovrtc::Rectangle& region,
                                             const ovrtc::ScreenCaptureParameters& params) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  return LoggedCapture(engine_->startScreenCaptureByWindowId(windowId, region, params),
                       "OvRTC startScreenCaptureByWindowId failed, ret: ");
}

int RtcManager::stopScreenCapture() {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  return LoggedCapture(engine_->stopScreenCapture(), "OvRTC stopScreenCapture failed, ret: ");
}

int RtcManager::pauseScreenCapture() {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  return LoggedCapture(engine_->pauseScreenCapture(), "OvRTC pauseScreenCapture failed, ret: ");
}

int RtcManager::resumeScreenCapture() {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  // Returned directly, without the warning that the other capture calls log on failure.
  return guard != 0 ? guard : engine_->resumeScreenCapture();
}

// `localAudioMuted_` is left alone, so it still says that the user is muted although the stream is
// open; `stopSystemAudioLoopbackCapture` relies on that to mute the stream again.
int RtcManager::startSystemAudioLoopbackCapture() {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  if (localAudioMuted_) {
    // The loopback travels in the audio stream: unmute it and silence the microphone instead.
    int ret = muteStreamLocked(engine_, false);
    if (ret != 0) return ret;
    // Has to come before the volume change, as it also fetches the device manager that
    // `adjustRecordingVolumeLocked` needs.
    ret = setRecordDeviceMuteLocked(engine_, true);
    if (ret != 0) return ret;
    ret = adjustRecordingVolumeLocked(0);
    if (ret != 0) return ret;
  }
  const int ret = engine_->setSystemAudioLoopback(true, nullptr);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC startSystemAudioLoopbackCapture failed, ret: " << ret << "."
                             << ALOGEnd();
    return ret;
  }
  // From here on `muteLocalAudio` works on the device, and `setLocalAudioStatus(false)` is
  // refused.
  loopbackCapturing_ = true;
  return 0;
}

int RtcManager::stopSystemAudioLoopbackCapture() {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  // A failure is logged and the steps below still run, so the microphone is restored either way.
  int ret = engine_->setSystemAudioLoopback(false, nullptr);
  if (ret != 0) {
    KIT_LOG(ALOG_LEVEL_WARN) << "OvRTC stopSystemAudioLoopbackCapture failed, ret: " << ret << "."
                             << ALOGEnd();
  }
  // The stream is muted before the device is opened again below; the other way round, a muted
  // user's microphone would be heard for a moment.
  if (localAudioMuted_) {
    ret = muteStreamLocked(engine_, true);
    if (ret != 0) return ret;
  }
  // Fetched explicitly because the next call's result is not looked at and the volume change does
  // not fetch it itself.
  const int found = ensureAudioDeviceManagerLocked(engine_);
  if (found != 0) return found;
  setRecordDeviceMuteLocked(engine_, false);
  ret = adjustRecordingVolumeLocked(100);
  if (ret != 0) return ret;
  loopbackCapturing_ = false;
  return 0;
}

// `capturing` may be null and is written only when the result is 0, so callers must check the
// result before reading it.
int RtcManager::isSystemAudioLoopbackCapturing(bool* capturing) {
  ReadLock read(engineLock_);
  const int guard = joinedGuard(engine_, false);
  if (guard != 0) return guard;
  if (capturing) *capturing = loopbackCapturing_;
  return 0;
}

std::string RtcManager::getVersion() const {
  // The text is copied under the lock, because `uninit` may clear it from another thread.
  std::lock_guard<KitMutex> hold(dataLock_);
  return version_;
}

std::string RtcManager::getAppKey() const {
  std::lock_guard<KitMutex> hold(dataLock_);
  return appKey_;
}

// Gives a snapshot; changing the returned value does not affect what the next join sends.
Json::Value RtcManager::pendingParameters() const {
  std::lock_guard<KitMutex> hold(dataLock_);
  return pendingParameters_;
}

}  // namespace ovroom
