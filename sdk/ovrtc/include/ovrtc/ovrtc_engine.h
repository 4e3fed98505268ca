// The media engine as the kit calls it: engine, device managers, and the event-handler and
// statistics interfaces the kit implements. Every operation returns 0 on success, else an engine
// code. Events come on the engine's own threads, never inside the call that caused them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovrtc {

using uid_t = uint64_t;

// Device ids and names are zero-terminated in buffers of this size.
constexpr size_t kMaxDeviceIdLength = 256;

// Engine codes besides 0.
enum ErrorCode : int {
  kErrFailed = 30001,
  kErrInvalidArgument = 30002,
  kErrNotInitialized = 30003,
  kErrWrongState = 30004,
};

// Values of queryInterface's interface id.
enum InterfaceIdType : int {
  AUDIO_DEVICE_MANAGER = 1,
  VIDEO_DEVICE_MANAGER = 2,
};

// Values of getConnectionState.
enum ConnectionState : int {
  kConnectionStateIdle = 1,
  kConnectionStateConnecting = 2,
  kConnectionStateJoined = 3,
};

// Stream types of subscribeRemoteVideoStream.
enum RemoteVideoStreamType : int {
  kRemoteVideoStreamHigh = 0,
  kRemoteVideoStreamLow = 1,
  kRemoteVideoStreamNone = 2,
};

// Audio device types of the device events.
enum AudioDeviceType : int {
  kAudioDeviceRecord = 1,
  kAudioDevicePlayout = 2,
};

// Values of onScreenCaptureStatus.
enum ScreenCaptureStatus : int {
  kScreenCaptureStarted = 1,
  kScreenCapturePaused = 2,
  kScreenCaptureResumed = 3,
  kScreenCaptureStopped = 4,
};

// The private-server addresses of initialize: each text zero-terminated.
struct PrivateServerAddresses {
  static constexpr size_t kTextSize = 256;
  char channelServer[kTextSize];
  char statisticsServer[kTextSize];
  char roomServer[kTextSize];
  char compatServer[kTextSize];
  char depoLbsServer[kTextSize];
  char depoUploadServer[kTextSize];
  char depoTokenServer[kTextSize];
  bool useIPv6;
};

class IRtcEngineEventHandlerEx;

struct RtcEngineContext {
  const char* appKey;
  IRtcEngineEventHandlerEx* eventHandler;
  const char* logDirPath;
  int logLevel;
  PrivateServerAddresses serverAddresses;
};

struct VideoConfig {
  int32_t profileType;
  int32_t cropMode;
  int32_t frameRate;
  int32_t minFrameRate;
  int32_t bitrate;
  int32_t minBitrate;
  int32_t width;
  int32_t height;
  int32_t degradationPreference;
  int32_t mirrorMode;  // the tenth field; the kit sets 2
  int32_t orientationMode;
};

// The description of a rendered frame; `data` holds the planes one after another.
struct VideoFrame {
  int32_t type;  // 1: I420
  int32_t width;
  int32_t height;
  int32_t count;  // planes
  int32_t offsetY;
  int32_t offsetU;
  int32_t offsetV;
  int32_t rotation;
  uint8_t* data;
};

using RenderCallback = void (*)(uid_t uid, VideoFrame* frame, void* user_data);

struct VideoCanvas {
  RenderCallback renderCallback;
  void* userData;
  void* window;
  int scalingMode;
};

struct Rectangle {
  int x;
  int y;
  int width;
  int height;
};

struct ScreenCaptureParameters {
  int profile;
  int width;
  int height;
  int frameRate;
  int bitrate;
  bool captureMouseCursor;
  bool windowFocus;
  void** excludedWindowList;
  int excludedWindowCount;
  int contentPreference;
};

// Entries of onRemoteAudioVolumes.
struct AudioVolumeInfo {
  uid_t uid;
  uint32_t volume;
  uint32_t vad;
};
static_assert(sizeof(AudioVolumeInfo) == 16, "volume entry layout");

// Entries of onRemoteAudioStats.
struct RemoteAudioStats {
  uid_t uid;
  int32_t quality;          // offset 8
  int32_t networkDelay;     // offset 12
  int32_t jitterDelay;      // offset 16
  int32_t packetLossRate;   // offset 20
  int32_t volume;           // offset 24
  int32_t receivedBitrate;  // offset 28
};
static_assert(sizeof(RemoteAudioStats) == 32, "remote audio statistics layout");
static_assert(offsetof(RemoteAudioStats, quality) == 8, "remote audio statistics layout");
static_assert(offsetof(RemoteAudioStats, packetLossRate) == 20, "remote audio statistics layout");
static_assert(offsetof(RemoteAudioStats, volume) == 24, "remote audio statistics layout");

// One sent layer of onLocalVideoStats: 74 32-bit integers.
struct LocalVideoLayerStats {
  int32_t layerType;         // 1st
  int32_t width;             // 2nd
  int32_t height;            // 3rd
  int32_t captureFrameRate;  // 4th
  int32_t renderFrameRate;   // 5th
  int32_t encoderFrameRate;  // 6th
  int32_t sentBitrate;       // 7th
  int32_t sentFrameRate;     // 8th
  int32_t reserved[66];
};
static_assert(sizeof(LocalVideoLayerStats) == 296, "local video layer layout");
static_assert(offsetof(LocalVideoLayerStats, sentBitrate) == 6 * 4, "local video layer layout");
static_assert(offsetof(LocalVideoLayerStats, sentFrameRate) == 7 * 4, "local video layer layout");

// One received layer of onRemoteVideoStats.
struct RemoteVideoLayerStats {
  int32_t layerType;          // 1st
  int32_t width;              // 2nd
  int32_t height;             // 3rd
  int32_t receivedBitrate;    // 4th
  int32_t receivedFrameRate;  // 5th
  int32_t decoderFrameRate;   // 6th
  int32_t renderFrameRate;    // 7th
  int32_t packetLossRate;     // 8th
  int32_t frozenRate;         // 9th
  int32_t reserved[7];
};
static_assert(sizeof(RemoteVideoLayerStats) == 64, "remote video layer layout");
static_assert(offsetof(RemoteVideoLayerStats, receivedFrameRate) == 4 * 4,
              "remote video layer layout");

struct RemoteVideoStats {
  uid_t uid;
  RemoteVideoLayerStats* layers;
  uint32_t layerCount;
};
static_assert(offsetof(RemoteVideoStats, layers) == 8, "remote video entry layout");
static_assert(offsetof(RemoteVideoStats, layerCount) == 16, "remote video entry layout");

struct NetworkQualityInfo {
  uid_t uid;
  int32_t txQuality;
  int32_t rxQuality;
};
static_assert(sizeof(NetworkQualityInfo) == 16, "network quality layout");

class IRtcEngineEventHandler {
 public:
  virtual ~IRtcEngineEventHandler() = default;
  virtual void onWarning(int /*code*/, const char* /*message*/) {}
  virtual void onError(int /*code*/, const char* /*message*/) {}
  virtual void onJoinChannel(uint64_t /*cid*/, uid_t /*uid*/, int /*result*/,
                             uint64_t /*elapsed*/) {}
  virtual void onRejoinChannel(uint64_t /*cid*/, uid_t /*uid*/, int /*result*/,
                               uint64_t /*elapsed*/) {}
  virtual void onLeaveChannel(int /*result*/) {}
  virtual void onDisconnect(int /*reason*/) {}
  virtual void onUserJoined(uid_t /*uid*/, const char* /*user_name*/) {}
  virtual void onUserLeft(uid_t /*uid*/, int /*reason*/) {}
  virtual void onUserAudioStart(uid_t /*uid*/) {}
  virtual void onUserAudioStop(uid_t /*uid*/) {}
  virtual void onUserVideoStart(uid_t /*uid*/, int /*profile*/) {}
  virtual void onUserVideoStop(uid_t /*uid*/) {}
  virtual void onUserAudioMute(uid_t /*uid*/, bool /*mute*/) {}
  virtual void onAudioDeviceStateChanged(const char* /*device_id*/, int /*device_type*/,
                                         int /*state*/) {}
  virtual void onDefaultAudioDeviceChanged(const char* /*device_id*/, int /*device_type*/) {}
  virtual void onVideoDeviceStateChanged(const char* /*device_id*/, int /*device_type*/,
                                         int /*state*/) {}
  virtual void onLocalAudioVolume(int /*volume*/) {}
  virtual void onRemoteAudioVolumes(const AudioVolumeInfo* /*speakers*/,
                                    unsigned int /*speaker_count*/, int /*total_volume*/) {}
  virtual void onConnectionStateChanged(int /*state*/, int /*reason*/) {}
};

class IRtcEngineEventHandlerEx : public IRtcEngineEventHandler {
 public:
  virtual void onUserSubStreamVideoStart(uid_t /*uid*/, int /*profile*/) {}
  virtual void onUserSubStreamVideoStop(uid_t /*uid*/) {}
  virtual void onScreenCaptureStatus(int /*status*/) {}
  virtual void onUserValueNotice(uid_t /*uid*/, int /*value*/) {}
  virtual void onUserStatusNotice(uid_t /*uid*/, int /*value*/) {}
  virtual void onChannelNotice(int /*first*/, int /*second*/) {}
  // The captured frame, before encoding; a handler may change the planes in place.
  virtual void onCapturedVideoFrame(void** /*data*/, int32_t /*type*/, int32_t /*width*/,
                                    int32_t /*height*/, int32_t /*count*/, int32_t /*offset_u*/,
                                    int32_t /*offset_v*/, int32_t /*rotation*/) {}
};

class IRtcMediaStatsObserver {
 public:
  virtual ~IRtcMediaStatsObserver() = default;
  virtual void onRtcStats(int /*duration_s*/) {}
  virtual void onLocalAudioStats(int /*sent_bitrate*/) {}
  virtual void onRemoteAudioStats(const RemoteAudioStats* /*stats*/, unsigned int /*count*/) {}
  virtual void onLocalVideoStats(const LocalVideoLayerStats* /*layers*/, unsigned int /*count*/) {}
  virtual void onRemoteVideoStats(const RemoteVideoStats* /*stats*/, unsigned int /*count*/) {}
  virtual void onNetworkQuality(const NetworkQualityInfo* /*infos*/, unsigned int /*count*/) {}
};

// A device list; valid until release().
class IDeviceCollection {
 public:
  virtual uint16_t getCount() = 0;
  virtual int getDevice(uint16_t index, char device_id[kMaxDeviceIdLength],
                        char device_name[kMaxDeviceIdLength]) = 0;
  // Audio lists only: transport type, unavailable and default flags.
  virtual int getDeviceInfo(uint16_t index, int* type, bool* unavailable, bool* is_default) = 0;
  virtual void release() = 0;

 protected:
  virtual ~IDeviceCollection() = default;
};

class IAudioDeviceManager {
 public:
  virtual IDeviceCollection* enumeratePlayoutDevices() = 0;
  virtual IDeviceCollection* enumerateRecordDevices() = 0;
  virtual int setPlayoutDevice(const char* device_id) = 0;
  virtual int getPlayoutDevice(char device_id[kMaxDeviceIdLength]) = 0;
  virtual int setRecordDevice(const char* device_id) = 0;
  virtual int getRecordDevice(char device_id[kMaxDeviceIdLength]) = 0;
  virtual int setRecordDeviceVolume(uint32_t volume) = 0;
  virtual int getRecordDeviceVolume(uint32_t* volume) = 0;
  virtual int setPlayoutDeviceVolume(uint32_t volume) = 0;
  virtual int getPlayoutDeviceVolume(uint32_t* volume) = 0;
  virtual int setPlayoutDeviceMute(bool mute) = 0;
  virtual int getPlayoutDeviceMute(bool* mute) = 0;
  virtual int setRecordDeviceMute(bool mute) = 0;
  virtual int getRecordDeviceMute(bool* mute) = 0;
  virtual int adjustRecordingSignalVolume(uint32_t volume) = 0;
  virtual int adjustPlaybackSignalVolume(uint32_t volume) = 0;
  virtual int startRecordDeviceTest(uint64_t indication_interval_ms) = 0;
  virtual int stopRecordDeviceTest() = 0;
  virtual int startPlayoutDeviceTest(const char* media_file) = 0;
  virtual int stopPlayoutDeviceTest() = 0;

 protected:
  virtual ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager {
 public:
  virtual IDeviceCollection* enumerateCaptureDevices() = 0;
  virtual int setDevice(const char* device_id) = 0;
  virtual int getDevice(char device_id[kMaxDeviceIdLength]) = 0;

 protected:
  virtual ~IVideoDeviceManager() = default;
};

class IRtcEngine {
 public:
  virtual int initialize(const RtcEngineContext& context) = 0;
  // Delivers the events already queued, then stops: no callback follows its return.
  virtual void release(bool sync) = 0;
  virtual int joinChannel(const char* token, const char* channel_name, uid_t uid) = 0;
  virtual int leaveChannel() = 0;
  virtual int queryInterface(int iid, void** out) = 0;
  virtual int enableLocalAudio(bool enabled) = 0;
  virtual int setupLocalVideoCanvas(const VideoCanvas* canvas) = 0;
  virtual int setupRemoteVideoCanvas(uid_t uid, const VideoCanvas* canvas) = 0;
  virtual int enableLocalVideo(bool enabled) = 0;
  virtual int subscribeRemoteVideoStream(uid_t uid, int stream_type, bool subscribe) = 0;
  virtual int getConnectionState() = 0;
  virtual int muteLocalAudioStream(bool mute) = 0;
  virtual int setAudioProfile(int profile, int scenario) = 0;
  virtual int subscribeRemoteAudioStream(uid_t uid, bool subscribe) = 0;
  virtual int setVideoConfig(const VideoConfig& config) = 0;
  virtual const char* getVersion() = 0;

 protected:
  virtual ~IRtcEngine() = default;
};

class IRtcEngineEx : public IRtcEngine {
 public:
  virtual int setupLocalSubStreamVideoCanvas(const VideoCanvas* canvas) = 0;
  virtual int setupRemoteSubStreamVideoCanvas(uid_t uid, const VideoCanvas* canvas) = 0;
  virtual int subscribeRemoteVideoSubStream(uid_t uid, bool subscribe) = 0;
  virtual int startVideoPreview() = 0;
  virtual int stopVideoPreview() = 0;
  virtual int setParameters(const char* parameters) = 0;
  virtual int startAudioDump() = 0;
  virtual int stopAudioDump() = 0;
  virtual int setSystemAudioLoopback(bool enabled, const char* device_name = nullptr) = 0;
  virtual int setStatsObserver(IRtcMediaStatsObserver* observer) = 0;
  virtual int enableVolumeIndication(bool enabled, uint64_t interval_ms) = 0;
  virtual int startScreenCaptureByScreenRect(const Rectangle& screen_rect, const Rectangle& region,
                                             const ScreenCaptureParameters& params) = 0;
  virtual int startScreenCaptureByDisplayId(uint64_t display_id, const Rectangle& region,
                                            const ScreenCaptureParameters& params) = 0;
  virtual int startScreenCaptureByWindowId(void* window_id, const Rectangle& region,
                                           const ScreenCaptureParameters& params) = 0;
  virtual int stopScreenCapture() = 0;
  virtual int pauseScreenCapture() = 0;
  virtual int resumeScreenCapture() = 0;
  virtual int setStartupOption(int option) = 0;
};

}  // namespace ovrtc

extern "C" {
ovrtc::IRtcEngineEx* createOVRtcEngine();
// After release(true); clears the pointer.
void destroyOVRtcEngine(ovrtc::IRtcEngineEx*& engine);
}
