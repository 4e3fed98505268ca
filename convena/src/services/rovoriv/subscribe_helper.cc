/*
 * Decides when the media engine is asked for a remote member's video or audio. For video, the
 * host's request and the member's video state may come in either order; both meet in one record
 * per uid, and whichever completes the pair triggers the engine call. The record's timestamp
 * carries the request through its life, from pending to dated to withdrawn, and the sweep acts on
 * the withdrawn ones. Audio is kept apart, in two uid lists under a lock of its own, and follows
 * explicit requests only.
 */
#include "services/rovoriv/subscribe_helper.h"

#include <algorithm>
#include <utility>

#include "base/location.h"
#include "base/thread_task_runner_handle.h"
#include "kit/borrowed_callback.h"
#include "kit/kit_lock.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"

namespace ovroom {

namespace {

// Equals the default quality of VideoSubscription, so a record that has it holds no request of the
// host.
constexpr int32_t kNoQuality = 2;

int64_t SystemMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Contains(const std::list<uint64_t>& uids, uint64_t uid) {
  return std::find(uids.begin(), uids.end(), uid) != uids.end();
}

}  // namespace

SubscribeHelper::SubscribeHelper(const Lendable& owner, std::chrono::milliseconds sweepDelay,
                                 Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&SystemMilliseconds)) {
  if (!base::ThreadTaskRunnerHandle::IsSet()) return;  // no loop here: no sweep
  sweepTimer_.Start(
      FROM_HERE, base::TimeDelta::FromMilliseconds(sweepDelay.count()),
      base::MakeClosure(OwnThreadCallback(&owner, [this] { unsubscribeExpiredVideo(); })));
}

SubscribeHelper::~SubscribeHelper() { sweepTimer_.Stop(); }

int64_t SubscribeHelper::now() const { return clock_(); }

// A request for an unknown uid is only noted and returns 0; onUserVideoStateChanged subscribes
// with the noted quality once the video starts. For a known uid the result is the engine's, or 0
// when no engine call was needed.
int32_t SubscribeHelper::subscribeVideo(uint64_t uid, int32_t quality) {
  std::lock_guard<KitRecursiveMutex> hold(videoLock_);
  auto found = videos_.find(uid);
  if (found == videos_.end()) {
    videos_[uid] = VideoSubscription{quality, false, -1};
    return 0;
  }
  VideoSubscription& record = found->second;
  KIT_LOG(ALOG_LEVEL_INFO) << "Ready to subscribe, uid: " << uid
                           << ", video started: " << record.videoStarted
                           << ", current quality: " << record.quality
                           << ", subscribe quality: " << quality
                           << ", timestamp: " << record.timestamp << ALOGEnd();
  int32_t result = 0;
  // The engine is called for a running video when the quality changes or no subscription is in
  // force. Example: quality 0 withdrawn (timestamp 0) and asked for again at 0 before the sweep
  // makes no call; the new timestamp alone cancels the withdrawal.
  if (record.videoStarted && (quality != record.quality || record.timestamp == -1)) {
    result = RtcManager::GetInstance()->subscribeRemoteVideoStream(uid, quality);
    KIT_LOG(ALOG_LEVEL_INFO) << "Subscribe remote user video data, uid: " << uid
                             << ", quality: " << quality << ", timestamp: " << record.timestamp
                             << ALOGEnd();
  }
  record.timestamp = now();
  record.quality = quality;
  return result;
}

int32_t SubscribeHelper::unsubscribeVideo(uint64_t uid) {
  std::lock_guard<KitRecursiveMutex> hold(videoLock_);
  auto found = videos_.find(uid);
  // No engine call here: the stream stays subscribed and 0 marks it for the sweep. A record at -1
  // has no dated request to withdraw and is left alone.
  if (found != videos_.end() && found->second.timestamp > 0) {
    found->second.timestamp = 0;
    KIT_LOG(ALOG_LEVEL_DEBUG) << "Unsubscribe restore user info, uid: " << uid
                              << ", quality: " << found->second.quality << ALOGEnd();
  }
  return 0;
}

void SubscribeHelper::onUserVideoStateChanged(uint64_t uid, bool started) {
  std::lock_guard<KitRecursiveMutex> hold(videoLock_);
  auto found = videos_.find(uid);
  if (found == videos_.end()) {
    // A start nobody asked for is remembered, so that a later subscribeVideo finds the video
    // running and calls the engine at once. A stop for an unknown uid needs no record.
    if (started) videos_[uid] = VideoSubscription{kNoQuality, true, -1};
    return;
  }
  VideoSubscription& record = found->second;
  if (started) {
    record.videoStarted = true;
    KIT_LOG(ALOG_LEVEL_DEBUG) << "Ready to subscribe, uid: " << uid
                              << ", video started: " << record.videoStarted
                              << ", current quality: " << record.quality
                              << ", timestamp: " << record.timestamp << ALOGEnd();
    // Example: quality 1 asked before the video ran left {1, not started, -1}; this start
    // subscribes with 1 and dates the record.
    if (record.quality != kNoQuality || record.timestamp == -1) {
      KIT_LOG(ALOG_LEVEL_INFO) << "Subscribe remote user video data, uid: " << uid
                               << ", quality: " << record.quality
                               << ", timestamp: " << record.timestamp << ALOGEnd();
      RtcManager::GetInstance()->subscribeRemoteVideoStream(uid, record.quality);
    }
    record.timestamp = now();
    return;
  }
  record.videoStarted = false;
  // Only a dated request is unsubscribed here; a withdrawn one keeps its 0 and is left to the
  // sweep.
  if (record.quality != kNoQuality && record.timestamp > 0) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Unsubscribe remote user video data, uid: " << uid
                             << ", subscribed quality: " << record.quality << ALOGEnd();
    RtcManager::GetInstance()->unsubscribeRemoteVideoStream(uid);
    record.timestamp = -1;  // the quality stays for the restart
  }
}

// Forgets the record without an engine call; false when the uid had none.
bool SubscribeHelper::removeUser(uint64_t uid) {
  std::lock_guard<KitRecursiveMutex> hold(videoLock_);
  return videos_.erase(uid) > 0;
}

void SubscribeHelper::unsubscribeExpiredVideo() {
  std::lock_guard<KitRecursiveMutex> hold(videoLock_);
  for (auto& [uid, record] : videos_) {
    // Only withdrawn requests that still carry a quality pass. Their record goes back to no
    // quality and -1, so a later request for 0 or 1 differs from it and subscribes again.
    if (record.timestamp != 0 || record.quality == kNoQuality) continue;
    record.timestamp = -1;
    record.quality = kNoQuality;
    KIT_LOG(ALOG_LEVEL_INFO) << "Unsubscribe user video data, uid: " << uid
                             << ", quality: " << record.quality
                             << ", timestamp: " << record.timestamp << ALOGEnd();
    RtcManager::GetInstance()->unsubscribeRemoteVideoStream(uid);
  }
}

// A uid is in at most one of the two lists. Unsubscribing counts only for a uid subscribed here
// before: for any other, neither the engine is called nor the uid listed as unsubscribed. `force`
// matters only when subscribing, where it repeats the engine call for a uid already listed without
// listing it twice.
void SubscribeHelper::applyAudioSubscription(const std::list<uint64_t>& uids, bool subscribe,
                                             bool force) {
  std::lock_guard<KitRecursiveMutex> hold(audioLock_);
  RtcManager* manager = RtcManager::GetInstance();
  for (uint64_t uid : uids) {
    if (subscribe) {
      if (!Contains(subscribedAudio_, uid)) {
        manager->subscribeRemoteAudioStream(uid, true);
        subscribedAudio_.push_back(uid);
      } else if (force) {
        manager->subscribeRemoteAudioStream(uid, true);
      }
      unsubscribedAudio_.remove(uid);
    } else if (Contains(subscribedAudio_, uid)) {
      manager->subscribeRemoteAudioStream(uid, false);
      subscribedAudio_.remove(uid);
      unsubscribedAudio_.push_back(uid);
    }
  }
}

void SubscribeHelper::getSubscribedAudioList(std::list<uint64_t>& uids) {
  std::lock_guard<KitRecursiveMutex> hold(audioLock_);
  uids = subscribedAudio_;
}

// Stores the flag only: the two lists and the engine's subscriptions stay as they are.
void SubscribeHelper::setSubscribeAllAudio(bool subscribeAll) {
  std::lock_guard<KitRecursiveMutex> hold(audioLock_);
  subscribeAllAudio_ = subscribeAll;
}

bool SubscribeHelper::isSubscribeAllAudio() {
  std::lock_guard<KitRecursiveMutex> hold(audioLock_);
  return subscribeAllAudio_;
}

bool SubscribeHelper::isAudioUnsubscribed(uint64_t uid) {
  std::lock_guard<KitRecursiveMutex> hold(audioLock_);
  return Contains(unsubscribedAudio_, uid);
}

bool SubscribeHelper::videoRecordForTesting(uint64_t uid, VideoSubscription* record) {
  std::lock_guard<KitRecursiveMutex> hold(videoLock_);
  auto found = videos_.find(uid);
  if (found == videos_.end()) return false;
  *record = found->second;
  return true;
}

}  // namespace ovroom
