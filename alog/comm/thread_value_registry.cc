/*
 * Maps each slot to its release function and to one value per thread id. Registering stores the
 * caller's value and, when a sweep is due, releases the values of threads absent from
 * /proc/self/task. One mutex covers it all, the release calls included, so a release function must
 * not call back into the registry.
 */
#include "thread_value_registry.h"

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "alog_util.h"

namespace {

constexpr uint64_t kSweepIntervalMs = 1800000;

struct SlotValues {
  ALogReleaseFunction release = nullptr;
  std::map<int64_t, void*> by_thread;
};

struct Registry {
  std::mutex mutex;
  std::map<const void*, SlotValues> slots;
  uint64_t last_sweep = 0;
  bool swept_once = false;
};

Registry& GetRegistry() {
  // Kept for the life of the process: thread exits may reach it during shutdown.
  static Registry* registry = new Registry;
  return *registry;
}

// The identifiers of this process's living threads; false when they cannot be listed.
bool LivingThreads(std::set<int64_t>* tids) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return false;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long long tid = std::strtoll(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers.
    if (end != entry->d_name && *end == '\0') tids->insert(tid);
  }
  closedir(dir);
  return true;
}

void SweepDeadThreads(Registry& registry) {
  std::set<int64_t> living;
  // Without the list every thread would look dead and lose a value still in use.
  if (!LivingThreads(&living)) return;
  for (auto& [slot, values] : registry.slots) {
    for (auto it = values.by_thread.begin(); it != values.by_thread.end();) {
      if (living.count(it->first) == 0) {
        values.release(it->second);
        it = values.by_thread.erase(it);
      } else {
        ++it;
      }
    }
  }
}

}  // namespace

void alog_register_thread_value(const void* slot, ALogReleaseFunction release, void* value) {
  if (!slot || !release) return;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  SlotValues& values = registry.slots[slot];
  values.release = release;
  // A value this thread registered earlier under the slot is replaced without being released.
  values.by_thread[alog_tid()] = value;

  const uint64_t now = alog_tick_count();
  if (!registry.swept_once) {
    registry.swept_once = true;
    registry.last_sweep = now;
    return;
  }
  // With a tick count behind the last sweep, the unsigned difference would wrap to a huge number
  // and start a sweep early.
  if (now < registry.last_sweep || now - registry.last_sweep < kSweepIntervalMs) return;
  registry.last_sweep = now;
  SweepDeadThreads(registry);
}

void alog_unregister_thread_value(const void* slot) {
  if (!slot) return;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.slots.find(slot);
  if (it != registry.slots.end()) it->second.by_thread.erase(alog_tid());
}
