// A device manager of the media engine as a controller holds it: obtained through the media
// engine manager on first use, and dropped, together with what the controller read from it,
// when the engine is released. Every use happens under the controller's lock, which the release
// takes too, so a release never pulls the manager from under a running call.
#pragma once

#include <functional>
#include <mutex>

#include "controllers/engine_turn.h"
#include "kit/kit_lock.h"
#include "manager/unregisted_callback_list.h"
#include "ovrtc/ovrtc_engine.h"

namespace ovroom {

template <typename Manager>
class EngineDeviceManager {
 public:
  struct Names {
    int interfaceId;
    const char* queryFailureLog;  // logged with the query's code when it fails; may be null
    const char* missingLog;       // logged when no manager can be had
  };

  // `onReleased` runs under `lock` when the engine goes, after the manager was dropped.
  EngineDeviceManager(Names names, KitRecursiveMutex* lock, std::function<void()> onReleased);
  // Once it returns the release callback is not running and never runs again.
  ~EngineDeviceManager();
  EngineDeviceManager(const EngineDeviceManager&) = delete;
  EngineDeviceManager& operator=(const EngineDeviceManager&) = delete;

  // Under the lock: the manager, or null with the query's code in `code` (0 when the query
  // succeeded without one); none, as without an engine, before the controller's engine turn.
  Manager* obtain(int* code);

 private:
  const EngineTurn turn_;
  Names names_;
  KitRecursiveMutex* lock_;
  Manager* manager_ = nullptr;
  AutoUnregisterList registrations_;
};

extern template class EngineDeviceManager<ovrtc::IAudioDeviceManager>;
extern template class EngineDeviceManager<ovrtc::IVideoDeviceManager>;

}  // namespace ovroom
