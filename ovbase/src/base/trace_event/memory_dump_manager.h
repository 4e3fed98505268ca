#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "base/lock.h"
#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "base/timer/timer.h"
#include "base/trace_event/memory_dump_request.h"
#include "base/trace_event/trace_log.h"

namespace base {

class Thread;

namespace trace_event {

class MemoryDumpProvider;
class StackFrameDeduplicator;
class TypeNameDeduplicator;

// The registered dump providers, and global dump requests while memory tracing is on. Memory
// tracing follows the trace log's enabled state, for the "disabled-by-default-memory-infra"
// category, with a "MemoryInfra" thread; while it is off, every request fails at once.
class MemoryDumpManager : public TraceLog::EnabledStateObserver {
 public:
  // A provider in the set; shared with work in flight.
  struct DumpProviderEntry : RefCountedThreadSafe<DumpProviderEntry> {
    DumpProviderEntry(MemoryDumpProvider* provider, const char* name,
                      scoped_refptr<SingleThreadTaskRunner> task_runner);

    MemoryDumpProvider* const dump_provider;
    const char* const name;
    const scoped_refptr<SingleThreadTaskRunner> task_runner;
    int32_t consecutive_failures = 0;
    int32_t options = 0;
    bool disabled = false;

   private:
    friend class RefCountedThreadSafe<DumpProviderEntry>;
    ~DumpProviderEntry();
  };

  // The heap profiler's writers of one tracing session.
  struct MemoryDumpState : RefCountedThreadSafe<MemoryDumpState> {
    MemoryDumpState(scoped_refptr<StackFrameDeduplicator> stack_frames,
                    scoped_refptr<TypeNameDeduplicator> type_names);

    const scoped_refptr<StackFrameDeduplicator> stack_frame_deduplicator;
    const scoped_refptr<TypeNameDeduplicator> type_name_deduplicator;

   private:
    friend class RefCountedThreadSafe<MemoryDumpState>;
    ~MemoryDumpState();
  };

  static MemoryDumpManager* GetInstance();

  // A provider with a task runner sorts before those without; the same provider with the same
  // runner twice keeps the first entry.
  void RegisterDumpProvider(MemoryDumpProvider* provider, const char* name,
                            scoped_refptr<SingleThreadTaskRunner> task_runner);
  void UnregisterDumpProvider(MemoryDumpProvider* provider);
  // Completes with (0, false) at once while memory tracing is off or nobody carries requests out.
  void RequestGlobalDump(int32_t dump_type, int32_t level_of_detail,
                         const GlobalMemoryDumpCallback& callback);

  void OnTraceLogEnabled() override;
  void OnTraceLogDisabled() override;

  bool IsMemoryTracingEnabled() const { return memory_tracing_enabled_.load() != 0; }
  bool heap_profiling_enabled() const { return heap_profiling_enabled_; }
  // The providers' names in set order.
  std::vector<const char*> ProviderNamesForTesting();
  void SetDelegateForTesting(MemoryDumpDelegate* delegate, bool is_coordinator);

 private:
  struct EntryOrder {
    bool operator()(const scoped_refptr<DumpProviderEntry>& a,
                    const scoped_refptr<DumpProviderEntry>& b) const;
  };

  MemoryDumpManager();
  ~MemoryDumpManager() override;

  // The timer's task: every detailed-dump-rate-th request is detailed, starting with the first.
  static void RequestPeriodicGlobalDump();
  void StartPeriodicDumpsWhileLocked();

  std::set<scoped_refptr<DumpProviderEntry>, EntryOrder> dump_providers_;
  scoped_refptr<MemoryDumpState> dump_state_;
  MemoryDumpDelegate* delegate_ = nullptr;
  bool is_coordinator_ = false;
  Lock lock_;
  std::atomic<int32_t> memory_tracing_enabled_{0};
  RepeatingTimer periodic_dump_timer_;
  std::unique_ptr<Thread> dump_thread_;
  bool heap_profiling_enabled_ = false;
};

}  // namespace trace_event
}  // namespace base
