// The category registry: names and flag bytes in append-only slots, looked up without a lock.
#include <atomic>
#include <cstring>

#include "base/trace_event/trace_event_etw_export.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/trace_log_internal.h"

namespace base {
namespace trace_event {

namespace {

// The order of these names must match the kCategory constants, which index straight into the
// array.
const char* g_category_groups[TraceLog::kMaxCategoryGroups] = {
    "toplevel",
    "tracing already shutdown",
    "tracing categories exhausted; must increase MAX_CATEGORY_GROUPS",
    "__metadata",
};

// A flag's offset in this array is also its index into the names, and callers hold the address, so
// a slot can't be moved or reused.
unsigned char g_category_group_enabled[TraceLog::kMaxCategoryGroups] = {0};

// Slots below this count hold a name; the name is written before the count is raised.
std::atomic<int> g_category_index{TraceLog::kFirstRegisteredCategory};

const unsigned char* FindCategory(const char* category_group, int count) {
  for (int i = 0; i < count; ++i) {
    if (strcmp(g_category_groups[i], category_group) == 0) return &g_category_group_enabled[i];
  }
  return nullptr;
}

}  // namespace

const unsigned char* trace_log_internal::MetadataCategory() {
  return &g_category_group_enabled[TraceLog::kCategoryMetadata];
}

// static
const unsigned char* TraceLog::GetCategoryGroupEnabled(const char* category_group) {
  TraceLog* trace_log = GetInstance();
  if (!trace_log) return &g_category_group_enabled[kCategoryAlreadyShutdown];
  int count = g_category_index.load(std::memory_order_acquire);
  // The usual case ends here without the lock: the acquire load of the count makes the names below
  // it visible.
  if (const unsigned char* found = FindCategory(category_group, count)) return found;

  AutoLock lock(trace_log->lock_);
  // Another thread may have added the same name before this one got the lock; searching again
  // keeps one slot per name.
  count = g_category_index.load(std::memory_order_acquire);
  if (const unsigned char* found = FindCategory(category_group, count)) return found;
  if (count >= kMaxCategoryGroups) return &g_category_group_enabled[kCategoryCategoriesExhausted];
  // Copied because the slot outlives the call and the caller's string may not.
  g_category_groups[count] = strdup(category_group);
  // Computed before the count is raised, so a thread that finds the slot without the lock doesn't
  // meet a flag not yet set.
  trace_log->UpdateCategoryGroupEnabledFlag(count);
  g_category_index.store(count + 1, std::memory_order_release);
  return &g_category_group_enabled[count];
}

// static
const char* TraceLog::GetCategoryGroupName(const unsigned char* category_group_enabled) {
  ptrdiff_t index = category_group_enabled - g_category_group_enabled;
  if (index < 0 || index >= kMaxCategoryGroups) return "";
  return g_category_groups[index];
}

// Rebuilds the byte from zero, so bits of an earlier mode drop out. The export bit doesn't depend
// on the mode: after a disable it can be the one bit left.
void TraceLog::UpdateCategoryGroupEnabledFlag(int category_index) {
  const char* category_group = g_category_groups[category_index];
  unsigned char enabled_flag = 0;
  if (mode_ == RECORDING_MODE && trace_config_.IsCategoryGroupEnabled(category_group)) {
    enabled_flag |= kCategoryEnabledForRecording;
  } else if (mode_ == MONITORING_MODE && trace_config_.IsCategoryGroupEnabled(category_group)) {
    enabled_flag |= kCategoryEnabledForMonitoring;
  }
  if (TraceEventETWExport::IsCategoryGroupEnabled(category_group)) {
    enabled_flag |= kCategoryEnabledForETWExport;
  }
  __atomic_store_n(&g_category_group_enabled[category_index], enabled_flag, __ATOMIC_RELAXED);
}

void TraceLog::UpdateCategoryGroupEnabledFlags() {
  int count = g_category_index.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) UpdateCategoryGroupEnabledFlag(i);
}

}  // namespace trace_event
}  // namespace base
