// The test-side controls of the stand-in.
#include <json/json.h>

#include <cstring>
#include <memory>

#include "engine.h"
#include "json_object.h"
#include "ovrtc/ovrtc_testing.h"
#include "standin_state.h"

namespace ovrtc {
namespace standin {
namespace {

using internal::Engine;
using internal::StandinState;
using internal::State;

// Written over a delivered buffer once the callback is done. A handler must copy what it wants to
// keep, as the buffer itself is gone when the event ends.
constexpr uint8_t kPoison = 0xDD;

using Event = std::function<void(IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver*)>;

// True means queued, not delivered. The event runs later on the event thread without this mutex,
// so it may use the controls itself. The mutex is not recursive: nothing that PostEvent does on
// the calling thread may take it again, RecordCall included.
bool Post(Event event) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);  // the engine stays live while posting
  return state.live_engine && state.live_engine->PostEvent(std::move(event));
}

// Delivers `items` as the engine would: from its own buffer, poisoned once the handler returns.
template <typename T, typename Deliver>
bool PostList(const std::vector<T>& items, Deliver deliver) {
  // The list is captured by value because the caller's vector may be gone before the event runs.
  return Post(
      [items, deliver](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver* observer) {
        // The captured list is const inside the lambda, while the callback gets a T* and the
        // poisoning writes, hence this second copy. An empty list still reaches the handler, with
        // a count of 0.
        std::vector<T> buffer = items;
        deliver(handler, observer, buffer.data(), static_cast<unsigned int>(buffer.size()));
        // T must be a plain struct: its bytes are overwritten before the vector destroys the
        // elements, which would break a type that owns memory.
        std::memset(static_cast<void*>(buffer.data()), kPoison, buffer.size() * sizeof(T));
      });
}

// A text handed to the handler from the engine's buffer, poisoned afterwards.
template <typename Deliver>
bool PostText(const std::string& text, Deliver deliver) {
  return Post([text, deliver](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // The null check sits here, so the callers' lambdas may use the handler unchecked; lambdas
    // given to Post or PostList must check for themselves.
    if (handler) deliver(handler, buffer.data());
    // The terminator is spared: "hi" takes three bytes and ends as DD DD 00.
    std::memset(buffer.data(), kPoison, buffer.size() - 1);
  });
}

// Lenient by field: a missing or wrongly typed value falls back to its default instead of failing
// the load. {"id": "cam-2"} becomes a device with an empty name, type 0, available and not the
// default. The entry must be an object, which LoadDevices checks first.
DeviceFixture ReadDevice(const Json::Value& entry) {
  DeviceFixture device;
  device.id = entry.get("id", "").isString() ? entry.get("id", "").asString() : "";
  device.name = entry.get("name", "").isString() ? entry.get("name", "").asString() : "";
  device.type = entry.get("type", 0).isInt() ? entry.get("type", 0).asInt() : 0;
  // With the key missing, the default passes isBool and the const lookup then yields a null value,
  // which asBool reads as false.
  device.unavailable = entry.get("unavailable", false).isBool() && entry["unavailable"].asBool();
  device.isDefault = entry.get("default", false).isBool() && entry["default"].asBool();
  return device;
}

}  // namespace

// Hands out a copy, so the caller can walk the record without the lock while other threads add to
// it.
std::vector<Call> Calls() {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.calls;
}

std::vector<Call> CallsNamed(const std::string& name) {
  std::vector<Call> named;
  // Calls() takes the lock itself and returns a private copy, so the entries can be moved out
  // without touching the record.
  for (Call& call : Calls())
    if (call.name == name) named.push_back(std::move(call));
  return named;
}

void ClearCalls() {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.calls.clear();
}

// The code holds for each later call of that name until it is set to 0, which removes it. A
// one-shot result from SetNextResult still comes first.
void SetResult(const std::string& operation, int code) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (code == 0)
    state.sticky_results.erase(operation);
  else
    state.sticky_results[operation] = code;
}

// Used up by the next call of that name. A 0 is stored too, so one call can succeed under a
// standing failure: with SetResult at 30001 and a next result of 0, RecordCall returns 0 and then
// 30001. Setting it twice before a call keeps only the later code.
void SetNextResult(const std::string& operation, int code) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.next_results[operation] = code;
}

// Separate from the scripted results: joinChannel can return 0 while the join event that follows
// carries this code.
void SetJoinEventResult(int result) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.join_event_result = result;
}

// Stores the list as given, with no check of lengths, duplicates or the number of defaults; a test
// relies on this to put overlong ids in.
void SetDevices(DeviceKind kind, const std::vector<DeviceFixture>& devices) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.devices[static_cast<int>(kind)] = devices;
}

std::vector<DeviceFixture> Devices(DeviceKind kind) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.devices[static_cast<int>(kind)];
}

// Replaces the lists as a whole or not at all: the three are read into locals first, and a bad
// entry returns before anything is stored.
bool LoadDevices(const std::string& json_text) {
  Json::Value root;
  if (!internal::ReadJsonObject(json_text.data(), json_text.size(), &root)) return false;
  // The order must match the values of DeviceKind, because the index is cast to the kind below.
  const char* keys[] = {"record", "playout", "capture"};
  std::vector<DeviceFixture> lists[3];
  for (int kind = 0; kind < 3; ++kind) {
    const Json::Value& list = root[keys[kind]];
    // A missing key and an explicit null both mean that the current list is kept, whereas an empty
    // array clears it.
    if (list.isNull()) {
      // Devices and SetDevices lock for themselves, so this function must not hold the state's
      // mutex.
      lists[kind] = Devices(static_cast<DeviceKind>(kind));
      continue;
    }
    if (!list.isArray()) return false;
    for (const Json::Value& entry : list) {
      if (!entry.isObject()) return false;
      lists[kind].push_back(ReadDevice(entry));
    }
  }
  for (int kind = 0; kind < 3; ++kind) SetDevices(static_cast<DeviceKind>(kind), lists[kind]);
  return true;
}

// Clears the record and the scripts and restores the default devices. The parameters, the last
// context and the live engine are left as they are.
void Reset() {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.calls.clear();
  state.sticky_results.clear();
  state.next_results.clear();
  state.join_event_result = 0;
  for (int kind = 0; kind < 3; ++kind)
    state.devices[kind] = internal::DefaultDevices(static_cast<DeviceKind>(kind));
}

std::string Parameters() {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.parameters;
}

// False before a context has been recorded, with the outputs untouched. Each output may be null,
// and the two texts are copies of the state's own strings.
bool LastContext(RtcEngineContext* context, std::string* app_key, std::string* log_dir) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (!state.has_context) return false;
  if (context) *context = state.context;
  if (app_key) *app_key = state.app_key;
  if (log_dir) *log_dir = state.log_dir;
  return true;
}

int LiveEngines() {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.live_engines;
}

// The event may be given a null handler or observer and has to check before using them.
bool RunOnEventThread(
    std::function<void(IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver*)> event) {
  return Post(std::move(event));
}

bool InjectError(int code, const std::string& message) {
  return PostText(message, [code](IRtcEngineEventHandlerEx* handler, const char* text) {
    handler->onError(code, text);
  });
}

bool InjectUserJoined(uid_t uid, const std::string& name) {
  return PostText(name, [uid](IRtcEngineEventHandlerEx* handler, const char* text) {
    handler->onUserJoined(uid, text);
  });
}

bool InjectUserLeft(uid_t uid, int reason) {
  return Post([uid, reason](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    if (handler) handler->onUserLeft(uid, reason);
  });
}

bool InjectUserVideoStart(uid_t uid, int profile) {
  return Post([uid, profile](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    if (handler) handler->onUserVideoStart(uid, profile);
  });
}

bool InjectUserVideoStop(uid_t uid) {
  return Post([uid](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    if (handler) handler->onUserVideoStop(uid);
  });
}

bool InjectLocalAudioVolume(int volume) {
  return Post([volume](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*) {
    if (handler) handler->onLocalAudioVolume(volume);
  });
}

bool InjectRemoteAudioVolumes(const std::vector<AudioVolumeInfo>& speakers, int total_volume) {
  return PostList(speakers,
                  [total_volume](IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver*,
                                 AudioVolumeInfo* data, unsigned int count) {
                    if (handler) handler->onRemoteAudioVolumes(data, count, total_volume);
                  });
}

// Goes to the stats observer rather than the handler; with none set the event is dropped on the
// event thread, though this call has returned true.
bool InjectRemoteAudioStats(const std::vector<RemoteAudioStats>& stats) {
  return PostList(stats, [](IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver* observer,
                            RemoteAudioStats* data, unsigned int count) {
    if (observer) observer->onRemoteAudioStats(data, count);
  });
}

bool InjectLocalVideoStats(const std::vector<LocalVideoLayerStats>& layers) {
  return PostList(layers, [](IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver* observer,
                             LocalVideoLayerStats* data, unsigned int count) {
    if (observer) observer->onLocalVideoStats(data, count);
  });
}

bool InjectRemoteVideoStats(const std::vector<RemoteVideoUser>& users) {
  return Post([users](IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver* observer) {
    // One writable copy of the layers for each user. It is filled before the entries are built,
    // because those hold pointers into it and it must not change afterwards. Two users with three
    // layers each give two layer buffers and two entries with a count of 3.
    std::vector<std::vector<RemoteVideoLayerStats>> layers;
    std::vector<RemoteVideoStats> entries;
    for (const RemoteVideoUser& user : users) layers.push_back(user.layers);
    for (size_t i = 0; i < users.size(); ++i)
      entries.push_back({users[i].uid, layers[i].data(), static_cast<uint32_t>(layers[i].size())});
    if (observer) observer->onRemoteVideoStats(entries.data(), entries.size());
    // Both levels are overwritten, since a handler could have kept a pointer to an entry or to its
    // layers.
    for (auto& user_layers : layers)
      std::memset(static_cast<void*>(user_layers.data()), kPoison,
                  user_layers.size() * sizeof(RemoteVideoLayerStats));
    std::memset(static_cast<void*>(entries.data()), kPoison,
                entries.size() * sizeof(RemoteVideoStats));
  });
}

bool InjectNetworkQuality(const std::vector<NetworkQualityInfo>& infos) {
  return PostList(infos, [](IRtcEngineEventHandlerEx*, IRtcMediaStatsObserver* observer,
                            NetworkQualityInfo* data, unsigned int count) {
    if (observer) observer->onNetworkQuality(data, count);
  });
}

// Only sends the event: the device list is not changed, and the id need not be in it.
bool InjectAudioDeviceStateChanged(const std::string& id, int type, int state) {
  return PostText(id, [type, state](IRtcEngineEventHandlerEx* handler, const char* text) {
    handler->onAudioDeviceStateChanged(text, type, state);
  });
}

bool InjectDefaultAudioDeviceChanged(const std::string& id, int type) {
  return PostText(id, [type](IRtcEngineEventHandlerEx* handler, const char* text) {
    handler->onDefaultAudioDeviceChanged(text, type);
  });
}

bool InjectVideoDeviceStateChanged(const std::string& id, int type, int state) {
  return PostText(id, [type, state](IRtcEngineEventHandlerEx* handler, const char* text) {
    handler->onVideoDeviceStateChanged(text, type, state);
  });
}

bool Flush() {
  Engine* engine;
  {
    // The lock ends before the wait, because queued events may call controls that take it; waiting
    // with it held would then deadlock.
    StandinState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    engine = state.live_engine;
  }
  // A release racing with this flush drains the queue itself; the test owns the engine's life.
  return engine && engine->FlushEvents();
}

// Without a live engine this is the default id, which equals no running thread's id.
std::thread::id EventThreadId() {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.live_engine ? state.live_engine->EventThreadId() : std::thread::id();
}

void FillTestPattern(int width, int height, int frame_index, std::vector<uint8_t>* i420) {
  size_t luma = static_cast<size_t>(width) * height;
  // Halves are rounded up so that odd sizes keep their last row and column: 4 by 2 gives 8 luma
  // bytes and two planes of 2, 12 in all, and 5 by 3 gives 15 and two planes of 6, 27 in all.
  size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  i420->resize(luma + 2 * chroma);
  uint8_t* y_plane = i420->data();
  // The luma is a diagonal ramp that shifts with the frame index and wraps at 256: column 200, row
  // 50, frame 10 sums to 260 and is stored as 4.
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      y_plane[static_cast<size_t>(row) * width + column] =
          static_cast<uint8_t>(column + row + frame_index);
  // The two chroma planes are flat but differ, so swapping them would show.
  std::memset(y_plane + luma, 64, chroma);
  std::memset(y_plane + luma + chroma, 192, chroma);
}

// Calls the handler on the caller's thread and returns the frame as the handler left it, so
// in-place changes can be checked. The result is empty without a handler or with a size that is
// not positive. The handler runs after the lock is dropped and may use the controls.
std::vector<uint8_t> DeliverCapturedFrame(int width, int height, int frame_index) {
  IRtcEngineEventHandlerEx* handler = nullptr;
  {
    StandinState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (state.live_engine) handler = state.live_engine->handler();
  }
  std::vector<uint8_t> frame;
  if (!handler || width <= 0 || height <= 0) return frame;
  FillTestPattern(width, height, frame_index, &frame);
  Engine::HandFrame(handler, &frame, width, height);
  return frame;
}

bool StartFrameSource(int width, int height, int fps) {
  StandinState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.live_engine && state.live_engine->StartFrameSource(width, height, fps);
}

uint64_t StopFrameSource() {
  // The engine is used outside the lock, as stopping may have to wait for a frame whose handler
  // wants one of the controls.
  Engine* engine;
  {
    StandinState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    engine = state.live_engine;
  }
  return engine ? engine->StopFrameSource() : 0;
}

}  // namespace standin
}  // namespace ovrtc
