/*
 * Keeps histograms by name hash, bucket ranges by checksum and sample callbacks by name, all
 * behind one lock. The registry pointer changes only once, from null, so a pointer that has been
 * loaded stays usable without further checks. A callback and its histogram may arrive in either
 * order, because both Register and SetCallbackForTesting bring the histogram's flag into line.
 */
#include "base/metrics/statistics_recorder.h"

#include <atomic>
#include <list>
#include <map>

#include "base/lock.h"
#include "base/metrics/bucket_ranges.h"

namespace base {

namespace {

struct Registry {
  Lock lock;
  // Register files entries under NameHash() and Find looks them up by HashMetricName(name), so the
  // two must agree for every histogram kind.
  std::map<uint64_t, HistogramBase*> histograms;
  std::map<std::string, StatisticsRecorder::OnSampleCallback> callbacks;
  // Unequal ranges can share a checksum, so each one leads to a list that RegisterRanges searches
  // with Equals.
  std::map<uint32_t, std::list<const BucketRanges*>> ranges;
};

// Null for the whole life of a process that never creates the registry.
std::atomic<Registry*> g_registry{nullptr};

// The acquire load pairs with the exchange in InitializeForTesting: a thread that sees the pointer
// also sees the constructed maps.
Registry* GetRegistry() { return g_registry.load(std::memory_order_acquire); }

// Sets kCallbackFlag when a callback is registered for the histogram's name, and clears it when
// an empty one is. Called under the registry's lock.
void UpdateCallbackFlag(const Registry& registry, HistogramBase* histogram) {
  auto callback = registry.callbacks.find(histogram->histogram_name());
  // A name without an entry leaves the flag as it is; a cleared callback keeps an empty entry,
  // which is what switches the flag off.
  if (callback == registry.callbacks.end()) return;
  if (callback->second) {
    histogram->SetFlags(HistogramBase::kCallbackFlag);
  } else {
    histogram->ClearFlags(HistogramBase::kCallbackFlag);
  }
}

}  // namespace

bool StatisticsRecorder::IsActive() { return GetRegistry() != nullptr; }

HistogramBase* StatisticsRecorder::Find(const std::string& name) {
  Registry* registry = GetRegistry();
  if (registry == nullptr) return nullptr;
  AutoLock hold(registry->lock);
  auto found = registry->histograms.find(HistogramBase::HashMetricName(name));
  return found == registry->histograms.end() ? nullptr : found->second;
}

HistogramBase* StatisticsRecorder::Register(HistogramBase* histogram) {
  Registry* registry = GetRegistry();
  if (registry == nullptr) return histogram;
  HistogramBase* to_use;
  {
    AutoLock hold(registry->lock);
    // emplace never overwrites, so the first histogram under a hash wins and later ones receive it
    // in to_use.
    auto inserted = registry->histograms.emplace(histogram->NameHash(), histogram);
    to_use = inserted.first->second;
    if (inserted.second) UpdateCallbackFlag(*registry, histogram);
  }
  // The comparison lets the same object be registered twice without being deleted. The deletion
  // waits until the lock is released, so no destructor runs under it.
  if (to_use != histogram) delete histogram;
  return to_use;
}

const BucketRanges* StatisticsRecorder::RegisterRanges(const BucketRanges* ranges) {
  Registry* registry = GetRegistry();
  if (registry == nullptr) return ranges;
  const BucketRanges* to_use = ranges;
  {
    AutoLock hold(registry->lock);
    std::list<const BucketRanges*>& same_checksum = registry->ranges[ranges->checksum()];
    bool known = false;
    for (const BucketRanges* candidate : same_checksum) {
      if (candidate->Equals(ranges)) {
        to_use = candidate;
        known = true;
        break;
      }
    }
    if (!known) same_checksum.push_back(ranges);
  }
  if (to_use != ranges) delete ranges;
  return to_use;
}

StatisticsRecorder::OnSampleCallback StatisticsRecorder::FindCallback(const std::string& name) {
  Registry* registry = GetRegistry();
  if (registry == nullptr) return OnSampleCallback();
  AutoLock hold(registry->lock);
  auto found = registry->callbacks.find(name);
  return found == registry->callbacks.end() ? OnSampleCallback() : found->second;
}

void StatisticsRecorder::InitializeForTesting() {
  Registry* expected = nullptr;
  auto* registry = new Registry();
  // Succeeds only while the pointer is null; a second call keeps the existing registry with its
  // contents and discards the new one.
  if (!g_registry.compare_exchange_strong(expected, registry, std::memory_order_acq_rel)) {
    delete registry;
  }
}

void StatisticsRecorder::SetCallbackForTesting(const std::string& name,
                                               const OnSampleCallback& callback) {
  Registry* registry = GetRegistry();
  if (registry == nullptr) return;
  AutoLock hold(registry->lock);
  // Stored even when no such histogram exists yet; Register applies it when one arrives.
  registry->callbacks[name] = callback;
  auto found = registry->histograms.find(HistogramBase::HashMetricName(name));
  if (found != registry->histograms.end()) UpdateCallbackFlag(*registry, found->second);
}

}  // namespace base
