#include "base/trace_event/trace_log.h"

#include <unistd.h>

#include "base/at_exit.h"

namespace base {
namespace trace_event {

namespace {

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

LazyInstance::StateWord g_trace_log_instance{0};

}  // namespace

// static
TraceLog* TraceLog::GetInstance() {
  uintptr_t value = g_trace_log_instance.load(std::memory_order_acquire);
  if (value > LazyInstance::kBeingCreated) return reinterpret_cast<TraceLog*>(value);
  if (LazyInstance::NeedsInstance(&g_trace_log_instance)) {
    TraceLog* instance = new TraceLog;
    LazyInstance::Complete(&g_trace_log_instance, instance, nullptr);
    return instance;
  }
  return reinterpret_cast<TraceLog*>(WaitForLazyInstance(&g_trace_log_instance));
}

TraceLog::TraceLog() { SetProcessIdForTesting(static_cast<int32_t>(getpid())); }

void TraceLog::SetProcessIdForTesting(int32_t process_id) {
  process_id_ = process_id;
  // One step of 64-bit FNV-1 over the id, sign-extended.
  process_id_hash_ =
      (kFnvOffsetBasis ^ static_cast<uint64_t>(static_cast<int64_t>(process_id))) * kFnvPrime;
}

TraceEventHandle TraceLog::AddTraceEvent(char, const unsigned char*, const char*, uint64_t,
                                         uint64_t, int32_t, int64_t, int, const char* const*,
                                         const unsigned char*, const uint64_t*,
                                         ConvertableToTraceFormat* const*, uint32_t) {
  return TraceEventHandle();
}

void TraceLog::UpdateTraceEventDuration(const unsigned char*, const char*, TraceEventHandle) {}

TraceLog::ThreadLocalEventBuffer::ThreadLocalEventBuffer(TraceLog* trace_log)
    : trace_log_(trace_log) {
  if (MessageLoop* loop = MessageLoop::current()) loop->AddDestructionObserver(this);
}

TraceLog::ThreadLocalEventBuffer::~ThreadLocalEventBuffer() {
  if (MessageLoop* loop = MessageLoop::current()) loop->RemoveDestructionObserver(this);
}

void TraceLog::ThreadLocalEventBuffer::WillDestroyCurrentMessageLoop() { delete this; }

}  // namespace trace_event
}  // namespace base
