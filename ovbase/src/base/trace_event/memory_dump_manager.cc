/*
 * Turns memory dump requests into calls on a delegate, and keeps the dump thread and periodic
 * timer running while tracing with the memory category is on. OnTraceLogEnabled sets up the
 * thread, the shared dump state and, in the coordinator, the timer; OnTraceLogDisabled takes them
 * down. Timer ticks and direct callers both go through RequestGlobalDump, which brackets each
 * accepted request with begin and end trace events. lock_ guards the providers, delegate, thread
 * and state, and is released before calling a provider or delegate or joining a thread.
 */
#include "base/trace_event/memory_dump_manager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/at_exit.h"
#include "base/callback.h"
#include "base/command_line.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/time.h"
#include "base/trace_event/memory_dump_provider.h"
#include "base/trace_event/pseudo_stack.h"
#include "base/trace_event/stack_frame_deduplicator.h"
#include "base/trace_event/trace_event.h"
#include "base/trace_event/type_name_deduplicator.h"

namespace base {
namespace trace_event {

namespace {

const char kMemoryInfraCategory[] = "disabled-by-default-memory-infra";
const char kGlobalDumpEventName[] = "GlobalMemoryDump";
constexpr uint32_t kGlobalDumpEventFlags = 6;  // copy off, id mangled

LazyInstance::StateWord g_dump_manager_instance{0};
std::atomic<int32_t> g_dump_sequence{0};
// Position within the current cycle of periodic dumps; g_heavy_dumps_rate is the cycle's length,
// with 0 meaning that no periodic dump is detailed.
std::atomic<int32_t> g_periodic_dumps_count{0};
std::atomic<int32_t> g_heavy_dumps_rate{0};

bool MemoryInfraEnabled() {
  // The flag's address is looked up once, but the flag itself is read on every call, so turning
  // the category on or off is noticed.
  static const unsigned char* category = TraceLog::GetCategoryGroupEnabled(kMemoryInfraCategory);
  return LoadCategoryFlags(category) != 0;
}

bool CommandLineHasSwitch(const char* name) {
  // The first test lets the manager be created before the command line is set up; the switch then
  // counts as absent.
  return CommandLine::InitializedForCurrentProcess() &&
         CommandLine::ForCurrentProcess()->HasSwitch(name);
}

void AddGlobalDumpEvent(char phase, uint64_t id, int num_args, const char* const* arg_names,
                        const unsigned char* arg_types, const uint64_t* arg_values) {
  static const unsigned char* category = TraceLog::GetCategoryGroupEnabled(kMemoryInfraCategory);
  TraceLog::GetInstance()->AddTraceEvent(phase, category, kGlobalDumpEventName, id, 0,
                                         PlatformThread::CurrentId(),
                                         TimeTicks::Now().ToInternalValue(), num_args, arg_names,
                                         arg_types, arg_values, nullptr, kGlobalDumpEventFlags);
}

// The end event is written only if the category is still on when the dump finishes, but the
// caller's callback runs either way.
void OnGlobalDumpDone(const GlobalMemoryDumpCallback& callback, uint64_t dump_guid, bool success) {
  if (MemoryInfraEnabled()) {
    const char* arg_names[1] = {"success"};
    const unsigned char arg_types[1] = {kTraceValueTypeBool};
    const uint64_t arg_values[1] = {success ? 1u : 0u};
    AddGlobalDumpEvent('e', dump_guid, 1, arg_names, arg_types, arg_values);
  }
  if (callback) callback(dump_guid, success);
}

}  // namespace

// The name is kept as a pointer, not copied, so the string must live as long as the entry.
MemoryDumpManager::DumpProviderEntry::DumpProviderEntry(
    MemoryDumpProvider* provider, const char* provider_name,
    scoped_refptr<SingleThreadTaskRunner> runner)
    : dump_provider(provider), name(provider_name), task_runner(std::move(runner)) {}

MemoryDumpManager::DumpProviderEntry::~DumpProviderEntry() = default;

MemoryDumpManager::MemoryDumpState::MemoryDumpState(
    scoped_refptr<StackFrameDeduplicator> stack_frames,
    scoped_refptr<TypeNameDeduplicator> type_names)
    : stack_frame_deduplicator(std::move(stack_frames)),
      type_name_deduplicator(std::move(type_names)) {}

MemoryDumpManager::MemoryDumpState::~MemoryDumpState() = default;

// The name is not part of the key: the same provider and runner registered twice is a duplicate,
// whatever the name. std::greater is used because it gives a total order even for unrelated
// pointers, which the built-in operator does not promise.
bool MemoryDumpManager::EntryOrder::operator()(const scoped_refptr<DumpProviderEntry>& a,
                                               const scoped_refptr<DumpProviderEntry>& b) const {
  // Descending by (task runner, provider): entries without a runner come last.
  if (a->task_runner.get() != b->task_runner.get()) {
    return std::greater<const void*>()(a->task_runner.get(), b->task_runner.get());
  }
  return std::greater<const void*>()(a->dump_provider, b->dump_provider);
}

// static
MemoryDumpManager* MemoryDumpManager::GetInstance() {
  // The acquire load makes the constructor's writes visible to a thread that sees the finished
  // pointer. Values up to kBeingCreated are states, not pointers; one thread then creates the
  // instance and the others wait for it.
  uintptr_t value = g_dump_manager_instance.load(std::memory_order_acquire);
  if (value > LazyInstance::kBeingCreated) return reinterpret_cast<MemoryDumpManager*>(value);
  if (LazyInstance::NeedsInstance(&g_dump_manager_instance)) {
    auto* instance = new MemoryDumpManager;
    LazyInstance::Complete(&g_dump_manager_instance, instance, nullptr);
    return instance;
  }
  return reinterpret_cast<MemoryDumpManager*>(WaitForLazyInstance(&g_dump_manager_instance));
}

MemoryDumpManager::MemoryDumpManager() {
  g_dump_sequence.fetch_add(1);  // the first request uses 1
  // Read once here; provider registration and OnTraceLogEnabled later rely on the stored answer.
  heap_profiling_enabled_ = CommandLineHasSwitch("enable-heap-profiling");
  if (heap_profiling_enabled_) PseudoStack::SetCaptureEnabled(true);
}

MemoryDumpManager::~MemoryDumpManager() {
  TraceLog::GetInstance()->RemoveEnabledStateObserver(this);
}

void MemoryDumpManager::RegisterDumpProvider(MemoryDumpProvider* provider, const char* name,
                                             scoped_refptr<SingleThreadTaskRunner> task_runner) {
  scoped_refptr<DumpProviderEntry> entry =
      new DumpProviderEntry(provider, name, std::move(task_runner));
  bool inserted;
  {
    AutoLock lock(lock_);
    inserted = dump_providers_.insert(entry).second;
  }
  // A duplicate is not notified again. The call is made after lock_ is released, so the provider's
  // handler may call back into the manager.
  if (inserted && heap_profiling_enabled_) provider->OnHeapProfilingEnabled(true);
}

void MemoryDumpManager::UnregisterDumpProvider(MemoryDumpProvider* provider) {
  AutoLock lock(lock_);
  // A linear search is needed because the set is ordered by runner first, and the caller gives
  // only the provider. The entry is marked disabled before it is erased, so that code still
  // holding a reference to it can tell.
  auto found = std::find_if(dump_providers_.begin(), dump_providers_.end(),
                            [provider](const scoped_refptr<DumpProviderEntry>& e) {
                              return e->dump_provider == provider;
                            });
  if (found == dump_providers_.end()) return;
  (*found)->disabled = true;
  dump_providers_.erase(found);
}

void MemoryDumpManager::RequestGlobalDump(int32_t dump_type, int32_t level_of_detail,
                                          const GlobalMemoryDumpCallback& callback) {
  MemoryDumpDelegate* delegate = nullptr;
  if (IsMemoryTracingEnabled()) {
    AutoLock lock(lock_);
    // Only the pointer is read under the lock. The delegate is called after release, so it must
    // outlive requests in progress.
    delegate = delegate_;
  }
  // Off, or nobody to carry the request out: it fails at once.
  if (!delegate) {
    if (callback) callback(0, false);
    return;
  }
  // The cast through uint32_t stops sign extension once the counter wraps: -1 becomes 0xFFFFFFFF
  // rather than 64 set bits.
  uint64_t guid = TraceLog::GetInstance()->MangleEventId(
      static_cast<uint64_t>(static_cast<uint32_t>(g_dump_sequence.fetch_add(1))));
  if (MemoryInfraEnabled()) AddGlobalDumpEvent('b', guid, 0, nullptr, nullptr, nullptr);
  // The caller's callback is wrapped so that completion also writes the end event matching the
  // begin event above, under the same guid.
  GlobalMemoryDumpCallback done = [callback](uint64_t dump_guid, bool success) {
    OnGlobalDumpDone(callback, dump_guid, success);
  };
  delegate->RequestGlobalDump(GlobalDumpRequest{guid, dump_type, level_of_detail}, done);
}

// static
void MemoryDumpManager::RequestPeriodicGlobalDump() {
  int32_t level = kMemoryDumpLevelLight;
  int32_t rate = g_heavy_dumps_rate.load();
  if (rate != 0) {
    // With a rate of 4 the count runs 0, 1, 2, 3 and back to 0, giving one detailed dump followed
    // by three light ones. A rate of 1 makes every periodic dump detailed.
    int32_t count = g_periodic_dumps_count.load();
    if (count == 0) level = kMemoryDumpLevelDetailed;
    g_periodic_dumps_count.store(count + 1 >= rate ? 0 : count + 1);
  }
  GetInstance()->RequestGlobalDump(kMemoryDumpTypePeriodic, level, GlobalMemoryDumpCallback());
}

void MemoryDumpManager::OnTraceLogEnabled() {
  if (!MemoryInfraEnabled()) return;
  TraceLog::GetInstance()->EnsureThreadEventBuffer();

  // Started before anything is changed, so a failure here leaves the existing thread, state and
  // enabled flag as they were.
  auto dump_thread = std::make_unique<Thread>("MemoryInfra");
  if (!dump_thread->Start()) {
    LOG(ERROR) << "Failed to start the memory-infra thread for tracing";
    return;
  }
  std::unique_ptr<Thread> previous_thread;
  {
    AutoLock lock(lock_);
    scoped_refptr<StackFrameDeduplicator> stack_frames;
    scoped_refptr<TypeNameDeduplicator> type_names;
    // The metadata events and the dump state share the same two deduplicators. Without heap
    // profiling both pointers stay null and the state is built with nulls.
    if (heap_profiling_enabled_) {
      stack_frames = new StackFrameDeduplicator;
      type_names = new TypeNameDeduplicator;
      const char* arg_names[1] = {"stackFrames"};
      const unsigned char arg_types[1] = {kTraceValueTypeConvertable};
      ConvertableToTraceFormat* stack_value[1] = {stack_frames.get()};
      TraceLog::GetInstance()->AddMetadataEvent("stackFrames", 1, arg_names, arg_types, nullptr,
                                                stack_value, 0);
      arg_names[0] = "typeNames";
      ConvertableToTraceFormat* type_value[1] = {type_names.get()};
      TraceLog::GetInstance()->AddMetadataEvent("typeNames", 1, arg_names, arg_types, nullptr,
                                                type_value, 0);
    }
    // The previous thread is joined below, outside the lock: a task on it may wait for the lock.
    previous_thread = std::move(dump_thread_);
    dump_thread_ = std::move(dump_thread);
    dump_state_ = new MemoryDumpState(stack_frames, type_names);
    // Set after the thread and state are in place, so the flag is not raised ahead of what it
    // announces.
    memory_tracing_enabled_.store(1);
    if (is_coordinator_ && !CommandLineHasSwitch("enable-memory-benchmarking")) {
      StartPeriodicDumpsWhileLocked();
    }
  }
  // Null, and so a no-op, when no thread was running before.
  previous_thread.reset();
}

// Called with lock_ held. It reduces the configured triggers to one timer at the shortest interval
// and a rate saying how often a tick is detailed.
void MemoryDumpManager::StartPeriodicDumpsWhileLocked() {
  g_periodic_dumps_count.store(0);
  TraceConfig::MemoryDumpTriggers triggers =
      TraceLog::GetInstance()->GetCurrentTraceConfig().memory_dump_config();
  // The maximum doubles as the mark for "no usable trigger", in which case the timer is not
  // started.
  uint32_t min_period = std::numeric_limits<uint32_t>::max();
  uint32_t heavy_period = 0;
  for (const TraceConfig::MemoryDumpTrigger& trigger : triggers) {
    // A zero interval would divide by zero and spin the timer: it is ignored.
    if (trigger.periodic_interval_ms == 0) continue;
    min_period = std::min(min_period, trigger.periodic_interval_ms);
    if (trigger.level_of_detail == kMemoryDumpLevelDetailed) {
      heavy_period = trigger.periodic_interval_ms;
    }
  }
  if (min_period == std::numeric_limits<uint32_t>::max()) return;
  // Intervals of 250 ms light and 2000 ms detailed give 8, so the first tick and every eighth
  // after it are detailed. The division truncates: 1000 over 300 gives 3, a detailed dump every
  // 900 ms. With no detailed trigger the result is 0.
  g_heavy_dumps_rate.store(static_cast<int32_t>(heavy_period / min_period));
  periodic_dump_timer_.Start(Location("base::trace_event::MemoryDumpManager::OnTraceLogEnabled",
                                      __FILE__, __LINE__, nullptr),
                             TimeDelta::FromMilliseconds(min_period),
                             MakeClosure(&MemoryDumpManager::RequestPeriodicGlobalDump));
}

void MemoryDumpManager::OnTraceLogDisabled() {
  // Cleared first, so that new requests fail at once while the rest is taken down.
  memory_tracing_enabled_.store(0);
  std::unique_ptr<Thread> dump_thread;
  {
    AutoLock lock(lock_);
    dump_thread = std::move(dump_thread_);
    dump_state_ = nullptr;
  }
  periodic_dump_timer_.Stop();
  // Stopped outside the lock, since a task on the thread may be waiting for it. The pointer is
  // null if the memory category was not part of the trace.
  if (dump_thread) dump_thread->Stop();
}

// Names come out in EntryOrder, not in order of registration, and are the providers' own pointers.
std::vector<const char*> MemoryDumpManager::ProviderNamesForTesting() {
  AutoLock lock(lock_);
  std::vector<const char*> names;
  for (const auto& entry : dump_providers_) names.push_back(entry->name);
  return names;
}

void MemoryDumpManager::SetDelegateForTesting(MemoryDumpDelegate* delegate, bool is_coordinator) {
  AutoLock lock(lock_);
  delegate_ = delegate;
  // Read when tracing is enabled, so a change made during a trace does not start or stop the
  // periodic timer.
  is_coordinator_ = is_coordinator;
}

}  // namespace trace_event
}  // namespace base
