/*
 * Turns each engine callback except the captured frame into a closure that owns its data, and
 * queues it for another thread. The callbacks wrap the matching handler call in a lambda and pass
 * it to PostToChannel or PostToDevices, which differ in the runner they use and in the target they
 * hand the lambda at run time. A queued event checks the weak flag first, then looks up its
 * target, so one that outlives the notifier or finds no target does nothing. One recursive mutex
 * covers the channel handler and its runner, a shared mutex the frame handler, and both are held
 * during the handler's call.
 */
#include "manager/rtc_event_notifier.h"

#include <string>
#include <utility>
#include <vector>

#include "kit/kit_lock.h"
#include "kit/kit_thread.h"

namespace ovroom {
namespace {

// Null becomes an empty text, so the c_str() passed on later is never null.
std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

// Null items or a zero count give an empty list, and callers pass on list.size() instead of the
// engine's count: null with a count of 3 arrives as 0 entries. Elements are copied as they are, so
// a pointer inside one would still lead to the engine's memory; RemoteVideoStats therefore has its
// own copy function below.
template <typename T>
std::vector<T> CopyList(const T* items, unsigned int count) {
  return items && count ? std::vector<T>(items, items + count) : std::vector<T>();
}

// Remote video statistics with the per-layer records the entries point to, owned here. The
// entries point into `layers`; moving the copy keeps that buffer, so the pointers stay good.
struct RemoteVideoStatsCopy {
  std::vector<ovrtc::RemoteVideoLayerStats> layers;
  std::vector<ovrtc::RemoteVideoStats> entries;
};

// Flattens all layer records into one buffer and points each entry at its slice. With layer counts
// 2, 4 (but null layers) and 3, the total is 5 and the slices start at 0, 2 and 2 with lengths 2,
// 0 and 3.
RemoteVideoStatsCopy CopyRemoteVideoStats(const ovrtc::RemoteVideoStats* stats,
                                          unsigned int count) {
  RemoteVideoStatsCopy copy;
  if (!stats) return copy;
  size_t total = 0;
  for (unsigned int i = 0; i < count; ++i) total += stats[i].layers ? stats[i].layerCount : 0;
  // Must cover every record before the first insert: growth during the loop would move the buffer
  // and leave the pointers in earlier entries dangling.
  copy.layers.reserve(total);
  copy.entries.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    const uint32_t layer_count = stats[i].layers ? stats[i].layerCount : 0;
    // The current end of the buffer, where this entry's records are about to land. An entry
    // without layers gets this position too, with a count of 0, so the pointer means nothing
    // without the count.
    ovrtc::RemoteVideoLayerStats* first = copy.layers.data() + copy.layers.size();
    copy.layers.insert(copy.layers.end(), stats[i].layers, stats[i].layers + layer_count);
    copy.entries.push_back({stats[i].uid, first, layer_count});
  }
  return copy;
}

}  // namespace

RtcEventNotifier::RtcEventNotifier() : dispatcher_(std::make_unique<DeviceEventDispatcher>()) {
  GetWeakFlag();
}

// The dispatcher goes while the mutexes and the base's weak flag still exist. reset() stores null
// before it deletes, and null is what the check in PostToDevices looks for.
RtcEventNotifier::~RtcEventNotifier() { dispatcher_.reset(); }

void RtcEventNotifier::setChannelEventHandler(
    IRtcChannelEventHandler* handler, base::scoped_refptr<base::SingleThreadTaskRunner> runner) {
  // The same mutex is held while a channel handler runs, hence the wait. Being recursive, it lets
  // a handler call this setter from inside its own event.
  std::lock_guard<KitRecursiveMutex> hold(channel_mutex_);
  channel_handler_ = handler;
  // Without a handler the runner is let go too, so no reference to that thread's runner is kept.
  channel_runner_ = handler ? std::move(runner) : nullptr;
}

void RtcEventNotifier::setFrameEventHandler(IRtcFrameEventHandler* handler) {
  // Exclusive, against the shared hold during onFrame. Do not call this from inside onFrame: it
  // would wait for its own caller.
  std::unique_lock<KitSharedMutex> hold(frame_mutex_);
  frame_handler_ = handler;
}

void RtcEventNotifier::removeFrameEventHandler(IRtcFrameEventHandler* handler) {
  std::unique_lock<KitSharedMutex> hold(frame_mutex_);
  if (frame_handler_ == handler) frame_handler_ = nullptr;
}

// An event on its way to a thread: the call with the copies it carries, made once. The task
// closure that carries it holds only a shared pointer, so its copies on the way into the queue
// copy no event data (and fit the closure's inline storage). Skipped once the notifier is gone.
template <typename Call>
struct RtcEventNotifier::PendingEvent {
  std::weak_ptr<obase::WeakCallbackFlag> flag;
  // Not owning: valid only after `flag` has been found unexpired.
  RtcEventNotifier* notifier;
  Call call;
};

template <typename Call>
void RtcEventNotifier::PostToChannel(Call&& call) {
  auto event = std::make_shared<PendingEvent<std::decay_t<Call>>>(
      PendingEvent<std::decay_t<Call>>{GetWeakFlag(), this, std::forward<Call>(call)});
  // The runner is copied under the lock and used after its release, so posting does not hold the
  // mutex and a handler change meanwhile cannot free the runner. Taking the lock can still wait
  // for a handler call in progress, so a slow channel handler delays the thread that reports the
  // event.
  base::scoped_refptr<base::SingleThreadTaskRunner> runner;
  {
    std::lock_guard<KitRecursiveMutex> hold(channel_mutex_);
    runner = channel_runner_;
  }
  PostToKitThread(runner, [event] {
    // Has to come before any use of the notifier pointer, the mutex included, since the notifier
    // may already be destroyed.
    if (event->flag.expired()) return;
    RtcEventNotifier* notifier = event->notifier;
    // Held through the call, so a handler that has just been replaced is no longer running when
    // the setter returns. The handler is read now, not at posting: events queued before it was
    // unset are dropped.
    std::lock_guard<KitRecursiveMutex> hold(notifier->channel_mutex_);
    if (notifier->channel_handler_) event->call(notifier->channel_handler_);
  });
}

// Needs no lock, unlike PostToChannel: the dispatcher is created in the constructor and stays the
// same until the destructor.
template <typename Call>
void RtcEventNotifier::PostToDevices(Call&& call) {
  auto event = std::make_shared<PendingEvent<std::decay_t<Call>>>(
      PendingEvent<std::decay_t<Call>>{GetWeakFlag(), this, std::forward<Call>(call)});
  PostToKitThread(dispatcher_->runner(), [event] {
    if (event->flag.expired()) return;
    if (event->notifier->dispatcher_) event->call(event->notifier->dispatcher_.get());
  });
}

void RtcEventNotifier::onError(int code, const char* message) {
  PostToChannel([code, text = CopyText(message)](IRtcChannelEventHandler* handler) {
    handler->onRtcError(code, text.c_str());
  });
}

void RtcEventNotifier::onJoinChannel(uint64_t cid, ovrtc::uid_t uid, int result, uint64_t elapsed) {
  // The capture takes plain values only. No member is named in the lambda, so `this` is not
  // captured and the notifier is reached only through the checked event.
  PostToChannel(
      [=](IRtcChannelEventHandler* handler) { handler->onJoinChannel(cid, uid, result, elapsed); });
}

void RtcEventNotifier::onRejoinChannel(uint64_t cid, ovrtc::uid_t uid, int result,
                                       uint64_t elapsed) {
  PostToChannel([=](IRtcChannelEventHandler* handler) {
    handler->onRejoinChannel(cid, uid, result, elapsed);
  });
}

void RtcEventNotifier::onLeaveChannel(int result) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onLeaveChannel(result); });
}

void RtcEventNotifier::onDisconnect(int reason) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onDisconnect(reason); });
}

void RtcEventNotifier::onUserJoined(ovrtc::uid_t uid, const char* user_name) {
  PostToChannel([uid, name = CopyText(user_name)](IRtcChannelEventHandler* handler) {
    handler->onUserJoined(uid, name.c_str());
  });
}

void RtcEventNotifier::onUserLeft(ovrtc::uid_t uid, int reason) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserLeft(uid, reason); });
}

void RtcEventNotifier::onUserVideoStart(ovrtc::uid_t uid, int profile) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserVideoStart(uid, profile); });
}

void RtcEventNotifier::onUserVideoStop(ovrtc::uid_t uid) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserVideoStop(uid); });
}

void RtcEventNotifier::onUserAudioMute(ovrtc::uid_t uid, bool mute) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserAudioMute(uid, mute); });
}

void RtcEventNotifier::onUserSubStreamVideoStart(ovrtc::uid_t uid, int profile) {
  PostToChannel(
      [=](IRtcChannelEventHandler* handler) { handler->onUserSubStreamVideoStart(uid, profile); });
}

void RtcEventNotifier::onUserSubStreamVideoStop(ovrtc::uid_t uid) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserSubStreamVideoStop(uid); });
}

void RtcEventNotifier::onScreenCaptureStatus(int status) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onScreenCaptureStatus(status); });
}

void RtcEventNotifier::onUserValueNotice(ovrtc::uid_t uid, int value) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserValueNotice(uid, value); });
}

void RtcEventNotifier::onUserStatusNotice(ovrtc::uid_t uid, int value) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onUserStatusNotice(uid, value); });
}

void RtcEventNotifier::onChannelNotice(int first, int second) {
  PostToChannel([=](IRtcChannelEventHandler* handler) { handler->onChannelNotice(first, second); });
}

void RtcEventNotifier::onAudioDeviceStateChanged(const char* device_id, int device_type,
                                                 int state) {
  PostToDevices([id = CopyText(device_id), device_type, state](DeviceEventDispatcher* target) {
    target->onAudioDeviceStateChanged(id, device_type, state);
  });
}

void RtcEventNotifier::onDefaultAudioDeviceChanged(const char* device_id, int device_type) {
  PostToDevices([id = CopyText(device_id), device_type](DeviceEventDispatcher* target) {
    target->onDefaultAudioDeviceChanged(id, device_type);
  });
}

void RtcEventNotifier::onVideoDeviceStateChanged(const char* device_id, int device_type,
                                                 int state) {
  PostToDevices([id = CopyText(device_id), device_type, state](DeviceEventDispatcher* target) {
    target->onVideoDeviceStateChanged(id, device_type, state);
  });
}

void RtcEventNotifier::onLocalAudioVolume(int volume) {
  PostToDevices([volume](DeviceEventDispatcher* target) { target->onLocalAudioVolume(volume); });
}

void RtcEventNotifier::onRemoteAudioVolumes(const ovrtc::AudioVolumeInfo* speakers,
                                            unsigned int speaker_count, int total_volume) {
  PostToDevices(
      [list = CopyList(speakers, speaker_count), total_volume](DeviceEventDispatcher* target) {
        // The total is passed on unchanged even when the list is empty.
        target->onRemoteAudioVolumes(list, static_cast<unsigned int>(list.size()), total_volume);
      });
}

void RtcEventNotifier::onCapturedVideoFrame(void** data, int32_t type, int32_t width,
                                            int32_t height, int32_t count, int32_t offset_u,
                                            int32_t offset_v, int32_t rotation) {
  // Frames share this lock, so they do not block each other, while a handler change waits for
  // them. The call is made directly because the handler receives the engine's own pointer by
  // reference and may replace it, which the engine can see only through `data`.
  std::shared_lock<KitSharedMutex> hold(frame_mutex_);
  if (frame_handler_ && data)
    frame_handler_->onFrame(*data, type, width, height, count, offset_u, offset_v, rotation);
}

void RtcEventNotifier::onRemoteAudioStats(const ovrtc::RemoteAudioStats* stats,
                                          unsigned int count) {
  // These statistics reach the handler as onRemoteAudioVolumeIndication, on the channel side; the
  // speaker volumes of onRemoteAudioVolumes take the device path instead.
  PostToChannel([list = CopyList(stats, count)](IRtcChannelEventHandler* handler) {
    handler->onRemoteAudioVolumeIndication(list.data(), static_cast<unsigned int>(list.size()));
  });
}

void RtcEventNotifier::onLocalVideoStats(const ovrtc::LocalVideoLayerStats* layers,
                                         unsigned int count) {
  // For an empty list data() may be null, so the handler has to go by the count.
  PostToChannel([list = CopyList(layers, count)](IRtcChannelEventHandler* handler) {
    handler->onLocalVideoStats(list.data(), static_cast<unsigned int>(list.size()));
  });
}

void RtcEventNotifier::onRemoteVideoStats(const ovrtc::RemoteVideoStats* stats,
                                          unsigned int count) {
  // The entries point into the layers held by the same capture, so this lambda may be moved on its
  // way into the event but not copied: a copy's entries would still point into the original's
  // buffer.
  PostToChannel([copy = CopyRemoteVideoStats(stats, count)](IRtcChannelEventHandler* handler) {
    handler->onRemoteVideoStats(copy.entries.data(),
                                static_cast<unsigned int>(copy.entries.size()));
  });
}

void RtcEventNotifier::onNetworkQuality(const ovrtc::NetworkQualityInfo* infos,
                                        unsigned int count) {
  PostToChannel([list = CopyList(infos, count)](IRtcChannelEventHandler* handler) {
    handler->OnNetworkQuality(list.data(), static_cast<unsigned int>(list.size()));
  });
}

}  // namespace ovroom
