// The local side's wishes about remote media in the current media channel, turned into media
// engine subscriptions at the right moment. Video: a member's stream is subscribed only while the
// host asked for it and the member's video runs; a withdrawn request is only marked, and one
// sweep after the helper's creation unsubscribes what is still marked. Audio: the members
// explicitly subscribed and unsubscribed, and a subscribe-all flag.
//
// Created and destroyed on the meeting thread, or destroyed once that thread ended: the sweep runs
// there, and the helper's timer drops it when the helper goes first. The meeting service owns the
// helper and the thread; the sweep also stops when the kit lets that service go, the one switch
// for what runs on the service's own thread (OwnThreadCallback). The other operations may come
// from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "base/timer/timer.h"
#include "kit/kit_lock.h"
#include "kit/lent_service.h"

namespace ovroom {

struct VideoSubscription {
  int32_t quality = 2;  // engine stream type: 0 or 1 as asked; 2 none
  bool videoStarted = false;
  // -1 nothing pending or reset; 0 withdrawn; > 0 milliseconds of the last request or restart.
  int64_t timestamp = -1;
};

class SubscribeHelper {
 public:
  static constexpr std::chrono::milliseconds kSweepDelay{10000};
  using Clock = std::function<int64_t()>;  // milliseconds since 1970

  // Starts the sweep on the calling thread's loop, a thread `owner` owns and joins. Tests
  // shorten the delay or give a clock.
  explicit SubscribeHelper(const Lendable& owner,
                           std::chrono::milliseconds sweepDelay = kSweepDelay,
                           Clock clock = nullptr);
  ~SubscribeHelper();
  SubscribeHelper(const SubscribeHelper&) = delete;
  SubscribeHelper& operator=(const SubscribeHelper&) = delete;

  int32_t subscribeVideo(uint64_t uid, int32_t quality);
  int32_t unsubscribeVideo(uint64_t uid);
  void onUserVideoStateChanged(uint64_t uid, bool started);
  bool removeUser(uint64_t uid);
  // The sweep: unsubscribes the withdrawn requests.
  void unsubscribeExpiredVideo();

  void applyAudioSubscription(const std::list<uint64_t>& uids, bool subscribe, bool force);
  void getSubscribedAudioList(std::list<uint64_t>& uids);
  void setSubscribeAllAudio(bool subscribeAll);
  bool isSubscribeAllAudio();
  bool isAudioUnsubscribed(uint64_t uid);

  // A copy of the uid's record; false when there is none.
  bool videoRecordForTesting(uint64_t uid, VideoSubscription* record);

 private:
  int64_t now() const;

  Clock clock_;
  KitRecursiveMutex videoLock_;
  std::map<uint64_t, VideoSubscription> videos_;
  base::OneShotTimer sweepTimer_;
  KitRecursiveMutex audioLock_;
  std::list<uint64_t> subscribedAudio_;
  bool subscribeAllAudio_ = true;
  std::list<uint64_t> unsubscribedAudio_;
};

}  // namespace ovroom
