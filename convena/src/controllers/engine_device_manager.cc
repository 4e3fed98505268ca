/*
 * Fetches an engine device manager by interface id on first use and keeps the pointer until the
 * engine is released. The release callback clears it under the controller's lock, which callers of
 * obtain() must already hold, so the pointer is not dropped between their check and their engine
 * call.
 */
#include "controllers/engine_device_manager.h"

#include <utility>

#include "kit/kit_lock.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"

namespace ovroom {

template <typename Manager>
EngineDeviceManager<Manager>::EngineDeviceManager(Names names, KitRecursiveMutex* lock,
                                                  std::function<void()> onReleased)
    : names_(names), lock_(lock) {
  registrations_.add(RtcManager::GetInstance()->addEngineReleasedCallback(
      [this, onReleased = std::move(onReleased)] {
        std::lock_guard<KitRecursiveMutex> hold(*lock_);
        manager_ = nullptr;
        if (onReleased) onReleased();
      }));
}

template <typename Manager>
EngineDeviceManager<Manager>::~EngineDeviceManager() {
  // The callback captures `this`, so it has to be unregistered while the members it touches still
  // exist.
  registrations_.runAll();
}

template <typename Manager>
Manager* EngineDeviceManager<Manager>::obtain(int* code) {
  *code = 0;
  if (!turn_.come()) {
    *code = RtcManager::kNoEngine;
    return nullptr;
  }
  // Only a found manager is kept: after a failed query the next call asks the engine again.
  if (manager_) return manager_;
  void* handle = nullptr;
  *code = RtcManager::GetInstance()->queryInterface(names_.interfaceId, &handle);
  if (*code != 0 && names_.queryFailureLog) {
    KIT_LOG(ALOG_LEVEL_INFO) << names_.queryFailureLog << *code << "." << ALOGEnd();
  }
  manager_ = *code == 0 ? static_cast<Manager*>(handle) : nullptr;
  if (!manager_) {
    KIT_LOG(ALOG_LEVEL_WARN) << names_.missingLog << ALOGEnd();
  }
  return manager_;
}

template class EngineDeviceManager<ovrtc::IAudioDeviceManager>;
template class EngineDeviceManager<ovrtc::IVideoDeviceManager>;

}  // namespace ovroom
