// In-process control of the media engine stand-in for tests and demos: a record of the calls
// made, scripted results, and events delivered on the live engine's event thread exactly as the
// engine would raise them. Buffers handed to a handler are overwritten (0xDD) once it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ovrtc/ovrtc_engine.h"

namespace ovrtc {
namespace standin {

struct Call {
  std::string name;
  std::string args;  // the arguments as "a, b, c"
  std::thread::id thread;
};

// Every engine and device-manager call since the last reset, in order.
std::vector<Call> Calls();
std::vector<Call> CallsNamed(const std::string& name);
void ClearCalls();

// Every later call of `operation` returns `code` (0 restores success).
void SetResult(const std::string& operation, int code);
// Only the next call of `operation` returns `code`.
void SetNextResult(const std::string& operation, int code);
// The result a successful joinChannel reports through onJoinChannel (0 by default).
void SetJoinEventResult(int result);

struct DeviceFixture {
  std::string id;
  std::string name;
  int type = 0;
  bool unavailable = false;
  bool isDefault = false;
};
enum class DeviceKind { kRecord, kPlayout, kCapture };
void SetDevices(DeviceKind kind, const std::vector<DeviceFixture>& devices);
std::vector<DeviceFixture> Devices(DeviceKind kind);
// Reads the three lists from JSON text {"record": [...], "playout": [...], "capture": [...]},
// each entry {"id", "name", "type", "unavailable", "default"}; false (lists unchanged) when the
// text is not such an object.
bool LoadDevices(const std::string& json_text);

// Forgets calls and scripts, restores the default devices.
void Reset();

// The merged parameters the live (or last) engine received, as JSON text; "null" when none.
std::string Parameters();
// The context of the last successful initialize.
bool LastContext(RtcEngineContext* context, std::string* app_key, std::string* log_dir);
// Number of engines created and not destroyed.
int LiveEngines();

// Events: queued to the live engine's event thread; false when there is no engine or no handler
// to receive them.
bool RunOnEventThread(
    std::function<void(IRtcEngineEventHandlerEx* handler, IRtcMediaStatsObserver* observer)> event);
bool InjectError(int code, const std::string& message);
bool InjectUserJoined(uid_t uid, const std::string& name);
bool InjectUserLeft(uid_t uid, int reason);
bool InjectUserVideoStart(uid_t uid, int profile);
bool InjectUserVideoStop(uid_t uid);
bool InjectLocalAudioVolume(int volume);
bool InjectRemoteAudioVolumes(const std::vector<AudioVolumeInfo>& speakers, int total_volume);
bool InjectRemoteAudioStats(const std::vector<RemoteAudioStats>& stats);
bool InjectLocalVideoStats(const std::vector<LocalVideoLayerStats>& layers);
struct RemoteVideoUser {
  uid_t uid = 0;
  std::vector<RemoteVideoLayerStats> layers;
};
bool InjectRemoteVideoStats(const std::vector<RemoteVideoUser>& users);
bool InjectNetworkQuality(const std::vector<NetworkQualityInfo>& infos);
bool InjectAudioDeviceStateChanged(const std::string& id, int type, int state);
bool InjectDefaultAudioDeviceChanged(const std::string& id, int type);
bool InjectVideoDeviceStateChanged(const std::string& id, int type, int state);
// Waits until every event queued so far has been delivered; false when there is no engine.
bool Flush();
// The event thread's id (default id when there is no engine).
std::thread::id EventThreadId();

// Captured frames: I420 test pattern (Y = (x + y + frame) & 0xff, U = 64, V = 192).
void FillTestPattern(int width, int height, int frame_index, std::vector<uint8_t>* i420);
// Delivers one frame on the calling thread through onCapturedVideoFrame and returns the buffer
// as the handler left it; empty when there is no engine or handler.
std::vector<uint8_t> DeliverCapturedFrame(int width, int height, int frame_index);
// Starts the capture thread: frames at `fps` (0: as fast as the handler takes them).
bool StartFrameSource(int width, int height, int fps);
// Stops it; returns the frames delivered.
uint64_t StopFrameSource();

}  // namespace standin
}  // namespace ovrtc
