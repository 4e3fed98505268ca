/*
 * Plays the part of the media engine without real media: API calls are noted through RecordCall,
 * and a nonzero code from it ends a call such as joinChannel before it changes anything. Results
 * that the engine reports later go through PostEvent to the event thread, which calls the handler
 * given to initialize. Captured frames take another path, from a thread of their own straight to
 * the handler. The engine registers itself in the shared State() when built, and release()
 * unregisters it, stops both threads and drops the handler, in that order.
 */
#include "engine.h"

#include <chrono>
#include <cstring>
#include <sstream>

#include "base/threading/exit_stop.h"
#include "base/threading/wait_rule.h"
#include "device_managers.h"
#include "json_object.h"
#include "ovrtc/ovrtc_testing.h"
#include "standin_state.h"

namespace ovrtc {
namespace internal {
namespace {

constexpr char kVersion[] = "ovrtc-standin 1.0.0";
// onJoinChannel reports this id whatever channel name was joined.
constexpr uint64_t kChannelId = 0x0c0ffee;

// The separator is empty for the first argument and ", " from then on, so Join(7, true) gives "7,
// 1"; bools print as digits.
template <typename... Args>
std::string Join(const Args&... args) {
  std::ostringstream out;
  const char* separator = "";
  ((out << separator << args, separator = ", "), ...);
  return out.str();
}

std::string CanvasText(const VideoCanvas* canvas) {
  if (!canvas) return "(null)";
  std::ostringstream out;
  out << "callback " << (canvas->renderCallback ? "set" : "none") << ", user data "
      << canvas->userData << ", window " << canvas->window << ", scaling " << canvas->scalingMode;
  return out.str();
}

std::string RectText(const Rectangle& rect) {
  return Join(rect.x, rect.y, rect.width, rect.height);
}

std::string CaptureText(const ScreenCaptureParameters& params) {
  return Join(params.profile, params.width, params.height, params.frameRate, params.bitrate,
              params.captureMouseCursor, params.windowFocus, params.excludedWindowCount,
              params.contentPreference);
}

}  // namespace

// The newest engine becomes the live one and starts with empty parameters, replacing the text an
// earlier engine left in the state.
Engine::Engine() : parameters_(Json::objectValue) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.live_engine = this;
  ++state.live_engines;
  state.parameters = "{}";
}

// An engine already released passes through release() without effect, but it counts in
// live_engines until this point.
Engine::~Engine() {
  release(true);
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  --state.live_engines;
}

// A refused call leaves the handler and the stored context as they were. The handler is kept as a
// plain pointer, so it must outlive release(), which still delivers queued events to it.
int Engine::initialize(const RtcEngineContext& context) {
  int code =
      RecordCall("initialize", Join(ArgText(context.appKey), ArgText(context.logDirPath),
                                    context.logLevel, context.serverAddresses.channelServer));
  if (code != 0) return code;
  if (!context.appKey || !*context.appKey || !context.eventHandler) return kErrInvalidArgument;
  handler_ = context.eventHandler;
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.has_context = true;
  state.context = context;
  state.app_key = context.appKey;
  state.log_dir = ArgText(context.logDirPath);
  state.context.appKey = nullptr;  // the texts are kept as copies above
  state.context.logDirPath = nullptr;
  return 0;
}

// Runs once; later calls return at the exchange, unrecorded. Setting released_ first makes
// PostEvent and StartFrameSource refuse new work while the threads wind down. The handler is
// cleared only after both have stopped, because queued events and the frame loop read it. `sync`
// is recorded but does not alter the steps.
void Engine::release(bool sync) {
  if (released_.exchange(true)) return;
  RecordCall("release", Join(sync));
  {
    StandinState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    // A newer engine may have taken the slot, and releasing the older one must not clear it.
    if (state.live_engine == this) state.live_engine = nullptr;
  }
  StopFrameSource();
  events_.Stop();  // delivers what is queued
  handler_ = nullptr;
  observer_ = nullptr;
  audio_devices_.reset();
  video_devices_.reset();
}

// The handler and observer are read when the event runs, not when it is queued, so an observer set
// in between receives it. The closure holds `this`, which is why the queue has to be stopped
// before the engine goes away.
bool Engine::PostEvent(
    std::function<void(IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver*)> event) {
  if (released_ || !handler_) return false;
  return events_.Post([this, event = std::move(event)] { event(handler_, observer_); });
}

int Engine::joinChannel(const char* token, const char* channel_name, uid_t uid) {
  int code = RecordCall("joinChannel", Join(ArgText(token), ArgText(channel_name), uid));
  if (code != 0) return code;
  if (!channel_name || !*channel_name) return kErrInvalidArgument;
  if (connection_state_ != kConnectionStateIdle) return kErrWrongState;
  int result;
  {
    StandinState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    result = state.join_event_result;
  }
  // Set before posting: the event thread may run the closure at once, and a later store would
  // overwrite Joined with Connecting.
  connection_state_ = kConnectionStateConnecting;
  // The scripted result was read at call time, so changing it afterwards does not affect this
  // join. A nonzero result puts the state back to idle, which allows another attempt, although
  // joinChannel itself has returned 0.
  PostEvent([this, uid, result](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    connection_state_ = result == 0 ? kConnectionStateJoined : kConnectionStateIdle;
    if (handler) handler->onJoinChannel(kChannelId, uid, result, 42);
  });
  return 0;
}

int Engine::leaveChannel() {
  int code = RecordCall("leaveChannel", "");
  if (code != 0) return code;
  // The exchange lets one of several concurrent callers see the old state, so a single leave event
  // is posted; leaving while idle succeeds without an event.
  if (connection_state_.exchange(kConnectionStateIdle) == kConnectionStateIdle) return 0;
  PostEvent([](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    if (handler) handler->onLeaveChannel(0);
  });
  return 0;
}

int Engine::queryInterface(int iid, void** out) {
  int code = RecordCall("queryInterface", Join(iid));
  if (code != 0) return code;
  if (!out || released_) return kErrInvalidArgument;
  // Managers are built on the first query, which is when they pick their default devices, and
  // later queries return the same object. The engine owns them, so the pointers end with
  // release(). The cast to the interface matters because void* keeps no type from which to adjust
  // the address.
  if (iid == AUDIO_DEVICE_MANAGER) {
    if (!audio_devices_) audio_devices_ = std::make_unique<AudioDeviceManager>();
    *out = static_cast<IAudioDeviceManager*>(audio_devices_.get());
    return 0;
  }
  if (iid == VIDEO_DEVICE_MANAGER) {
    if (!video_devices_) video_devices_ = std::make_unique<VideoDeviceManager>();
    *out = static_cast<IVideoDeviceManager*>(video_devices_.get());
    return 0;
  }
  return kErrInvalidArgument;
}

int Engine::enableLocalAudio(bool enabled) { return RecordCall("enableLocalAudio", Join(enabled)); }

// uid 0 marks a canvas without a user, and the record then starts with the canvas text; uid 7
// gives "7, callback set, ...".
int Engine::CanvasCall(const char* name, uid_t uid, const VideoCanvas* canvas) {
  return RecordCall(name, uid == 0 ? CanvasText(canvas) : Join(uid, CanvasText(canvas)));
}

int Engine::setupLocalVideoCanvas(const VideoCanvas* canvas) {
  return CanvasCall("setupLocalVideoCanvas", 0, canvas);
}

int Engine::setupRemoteVideoCanvas(uid_t uid, const VideoCanvas* canvas) {
  return CanvasCall("setupRemoteVideoCanvas", uid, canvas);
}

int Engine::enableLocalVideo(bool enabled) { return RecordCall("enableLocalVideo", Join(enabled)); }

int Engine::subscribeRemoteVideoStream(uid_t uid, int stream_type, bool subscribe) {
  return RecordCall("subscribeRemoteVideoStream", Join(uid, stream_type, subscribe));
}

// The code from RecordCall is ignored here, since the return value is the state itself.
int Engine::getConnectionState() {
  RecordCall("getConnectionState", "");
  return connection_state_;
}

int Engine::muteLocalAudioStream(bool mute) {
  return RecordCall("muteLocalAudioStream", Join(mute));
}

int Engine::setAudioProfile(int profile, int scenario) {
  return RecordCall("setAudioProfile", Join(profile, scenario));
}

int Engine::subscribeRemoteAudioStream(uid_t uid, bool subscribe) {
  return RecordCall("subscribeRemoteAudioStream", Join(uid, subscribe));
}

int Engine::setVideoConfig(const VideoConfig& config) {
  return RecordCall("setVideoConfig", Join(config.profileType, config.mirrorMode));
}

const char* Engine::getVersion() {
  RecordCall("getVersion", "");
  return kVersion;
}

int Engine::setupLocalSubStreamVideoCanvas(const VideoCanvas* canvas) {
  return CanvasCall("setupLocalSubStreamVideoCanvas", 0, canvas);
}

int Engine::setupRemoteSubStreamVideoCanvas(uid_t uid, const VideoCanvas* canvas) {
  return CanvasCall("setupRemoteSubStreamVideoCanvas", uid, canvas);
}

int Engine::subscribeRemoteVideoSubStream(uid_t uid, bool subscribe) {
  return RecordCall("subscribeRemoteVideoSubStream", Join(uid, subscribe));
}

int Engine::startVideoPreview() { return RecordCall("startVideoPreview", ""); }

int Engine::stopVideoPreview() { return RecordCall("stopVideoPreview", ""); }

// Merges by top-level key: {"a":1} followed by {"b":2} leaves {"a":1,"b":2}, while a repeated key
// has its whole value replaced, nested objects included. Text that is not an object changes
// nothing.
int Engine::setParameters(const char* parameters) {
  int code = RecordCall("setParameters", ArgText(parameters));
  if (code != 0) return code;
  Json::Value object;
  const char* text = parameters ? parameters : "";
  if (!ReadJsonObject(text, std::strlen(text), &object)) return kErrInvalidArgument;
  std::lock_guard<std::mutex> hold(parameters_mutex_);
  for (const std::string& key : object.getMemberNames()) parameters_[key] = object[key];
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  std::string merged = Json::writeString(writer, parameters_);
  StandinState& state = State();
  // Taken while parameters_mutex_ is held, so the published text matches the latest merge. Code
  // holding the state's mutex must not go on to lock parameters_mutex_.
  std::lock_guard<std::mutex> hold_state(state.mutex);
  state.parameters = merged;
  return 0;
}

int Engine::startAudioDump() { return RecordCall("startAudioDump", ""); }

int Engine::stopAudioDump() { return RecordCall("stopAudioDump", ""); }

int Engine::setSystemAudioLoopback(bool enabled, const char* device_name) {
  return RecordCall("setSystemAudioLoopback", Join(enabled, ArgText(device_name)));
}

int Engine::setStatsObserver(IRtcMediaStatsObserver* observer) {
  int code = RecordCall("setStatsObserver", observer ? "set" : "none");
  if (code == 0) observer_ = observer;
  return code;
}

int Engine::enableVolumeIndication(bool enabled, uint64_t interval_ms) {
  return RecordCall("enableVolumeIndication", Join(enabled, interval_ms));
}

// Shared by start, stop, pause and resume: the status event is posted only when the call succeeds,
// and the result stays 0 even if no handler is there to receive it.
int Engine::ScreenCaptureEvent(const char* name, const std::string& args, int status) {
  int code = RecordCall(name, args);
  if (code != 0) return code;
  PostEvent([status](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    if (handler) handler->onScreenCaptureStatus(status);
  });
  return 0;
}

int Engine::startScreenCaptureByScreenRect(const Rectangle& screen_rect, const Rectangle& region,
                                           const ScreenCaptureParameters& params) {
  return ScreenCaptureEvent("startScreenCaptureByScreenRect",
                            Join(RectText(screen_rect), RectText(region), CaptureText(params)),
                            kScreenCaptureStarted);
}

int Engine::startScreenCaptureByDisplayId(uint64_t display_id, const Rectangle& region,
                                          const ScreenCaptureParameters& params) {
  return ScreenCaptureEvent("startScreenCaptureByDisplayId",
                            Join(display_id, RectText(region), CaptureText(params)),
                            kScreenCaptureStarted);
}

int Engine::startScreenCaptureByWindowId(void* window_id, const Rectangle& region,
                                         const ScreenCaptureParameters& params) {
  return ScreenCaptureEvent("startScreenCaptureByWindowId",
                            Join(window_id, RectText(region), CaptureText(params)),
                            kScreenCaptureStarted);
}

int Engine::stopScreenCapture() {
  return ScreenCaptureEvent("stopScreenCapture", "", kScreenCaptureStopped);
}

int Engine::pauseScreenCapture() {
  return ScreenCaptureEvent("pauseScreenCapture", "", kScreenCapturePaused);
}

int Engine::resumeScreenCapture() {
  return ScreenCaptureEvent("resumeScreenCapture", "", kScreenCaptureResumed);
}

int Engine::setStartupOption(int option) { return RecordCall("setStartupOption", Join(option)); }

bool Engine::StartFrameSource(int width, int height, int fps) {
  std::lock_guard<std::mutex> hold(frames_mutex_);
  // A joinable thread means a source is already running. Checking released_ under frames_mutex_
  // closes the gap with release(): either it is seen here, or release() takes the mutex afterwards
  // and joins the new thread.
  if (released_ || frame_thread_.joinable() || width <= 0 || height <= 0) return false;
  frames_running_ = true;
  frames_delivered_ = 0;
  frame_thread_ = std::thread([this, width, height, fps] {
    const base::WaitRule::ScopedBusy joined;  // the source's stop joins it
    std::vector<uint8_t> frame;
    // Whole microseconds: 30 fps gives 33333.
    auto period = fps > 0 ? std::chrono::microseconds(1000000 / fps) : std::chrono::microseconds(0);
    auto next = std::chrono::steady_clock::now();
    for (int index = 0; frames_running_; ++index) {
      {
        const base::ExitStop::ScopedWork work(true);  // the thread stops here at the exit
        standin::FillTestPattern(width, height, index, &frame);
        IRtcEngineEventHandlerEx* handler = handler_;
        if (handler) {
          HandFrame(handler, &frame, width, height);
          ++frames_delivered_;
        }
      }
      if (fps > 0) {
        // Deadlines advance from the previous deadline, not from the current time, so handler time
        // does not add up as drift; after a slow frame the sleep returns at once until the
        // schedule is caught up.
        next += period;
        std::this_thread::sleep_until(next);
      }
    }
  });
  return true;
}

void Engine::HandFrame(IRtcEngineEventHandlerEx* handler, std::vector<uint8_t>* frame, int width,
                       int height) {
  // Chroma sizes round up for odd dimensions: 5 x 3 has 15 luma bytes and 3 * 2 = 6 per chroma
  // plane, so U starts at 15 and V at 21.
  int32_t luma = width * height;
  int32_t chroma = ((width + 1) / 2) * ((height + 1) / 2);
  void* data = frame->data();
  handler->onCapturedVideoFrame(&data, 1, width, height, 3, luma, luma + chroma, 0);
}

// The flag must drop before the join, or the loop would not end. The loop does not lock
// frames_mutex_, so holding it here cannot block the thread. Only a start resets the count, so a
// second stop returns the same number.
uint64_t Engine::StopFrameSource() {
  std::lock_guard<std::mutex> hold(frames_mutex_);
  frames_running_ = false;
  base::WaitRule::Join(frame_thread_);
  return frames_delivered_;
}

}  // namespace internal
}  // namespace ovrtc

ovrtc::IRtcEngineEx* createOVRtcEngine() {
  ovrtc::internal::RecordCall("createOVRtcEngine", "");
  return new ovrtc::internal::Engine;
}

// The pointer must come from createOVRtcEngine, as the downcast is unchecked. Deleting runs
// release(), so queued events are delivered before this returns; a null engine is only recorded.
void destroyOVRtcEngine(ovrtc::IRtcEngineEx*& engine) {
  ovrtc::internal::RecordCall("destroyOVRtcEngine", "");
  delete static_cast<ovrtc::internal::Engine*>(engine);
  engine = nullptr;
}
