// The per-thread event buffers: a thread with a message loop fills its own chunk without the main
// lock and exchanges it only when full.
#include "base/strings/stringprintf.h"
#include "base/thread_task_runner_handle.h"
#include "base/threading/platform_thread.h"
#include "base/trace_event/memory_dump_manager.h"
#include "base/trace_event/trace_buffer.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"
#include "base/trace_event/trace_log_internal.h"

namespace base {
namespace trace_event {

namespace trace_log_internal {

namespace {
thread_local TraceLog::ThreadLocalEventBuffer* t_thread_buffer = nullptr;
}  // namespace

TraceLog::ThreadLocalEventBuffer* CurrentThreadBuffer() { return t_thread_buffer; }

void SetCurrentThreadBuffer(TraceLog::ThreadLocalEventBuffer* buffer) { t_thread_buffer = buffer; }

}  // namespace trace_log_internal

// A thread without a message loop gets no buffer, since the end of the loop is what deletes it. A
// second call on the same thread changes nothing.
void TraceLog::EnsureThreadEventBuffer() {
  if (!MessageLoop::current() || trace_log_internal::CurrentThreadBuffer()) return;
  trace_log_internal::SetCurrentThreadBuffer(new ThreadLocalEventBuffer(this));
}

TraceLog::ThreadLocalEventBuffer::ThreadLocalEventBuffer(TraceLog* trace_log)
    : trace_log_(trace_log) {
  if (MessageLoop* loop = MessageLoop::current()) loop->AddDestructionObserver(this);
  // Given the thread's task runner, dumps run on the owning thread, where OnMemoryDump can read
  // chunk_ without a lock.
  MemoryDumpManager::GetInstance()->RegisterDumpProvider(
      this, "ThreadLocalEventBuffer",
      ThreadTaskRunnerHandle::IsSet() ? ThreadTaskRunnerHandle::Get() : nullptr);
}

// Unregistering comes before the chunk is given up, so that no dump is asked of a buffer half torn
// down. A partly filled chunk is handed back under lock_ to keep its events.
TraceLog::ThreadLocalEventBuffer::~ThreadLocalEventBuffer() {
  if (MessageLoop* loop = MessageLoop::current()) loop->RemoveDestructionObserver(this);
  MemoryDumpManager::GetInstance()->UnregisterDumpProvider(this);
  {
    AutoLock lock(trace_log_->lock_);
    ReturnChunkWhileLocked();
  }
  if (trace_log_internal::CurrentThreadBuffer() == this) {
    trace_log_internal::SetCurrentThreadBuffer(nullptr);
  }
}

// Takes lock_ only to exchange a chunk; the events in between go into this thread's own chunk.
// Returns null, with the handle left unwritten, when no chunk is to be had.
TraceEvent* TraceLog::ThreadLocalEventBuffer::AddTraceEvent(TraceEventHandle* handle) {
  if (chunk_ && chunk_->IsFull()) {
    AutoLock lock(trace_log_->lock_);
    // Moving out of chunk_ empties it, which leads into the next block for a fresh chunk.
    trace_log_->logged_events_->ReturnChunk(chunk_index_, std::move(chunk_));
  }
  if (!chunk_) {
    AutoLock lock(trace_log_->lock_);
    chunk_ = trace_log_->logged_events_->GetChunk(&chunk_index_);
    trace_log_->CheckIfBufferIsFullWhileLocked();
  }
  if (!chunk_) return nullptr;
  size_t event_index = 0;
  TraceEvent* trace_event = chunk_->AddTraceEvent(&event_index);
  if (handle) *handle = TraceEventHandle::Make(chunk_->seq(), chunk_index_, event_index);
  return trace_event;
}

TraceEvent* TraceLog::ThreadLocalEventBuffer::GetEventByHandle(TraceEventHandle handle) {
  // Only events in the chunk held now can be found. The sequence number tells apart two uses of
  // the same chunk index, so a handle into an exchanged chunk gives null.
  if (!chunk_ || handle.chunk_seq != chunk_->seq() || handle.chunk_index() != chunk_index_) {
    return nullptr;
  }
  return chunk_->GetEventAt(handle.event_index());
}

// The caller holds lock_. With no chunk there is nothing to do.
void TraceLog::ThreadLocalEventBuffer::ReturnChunkWhileLocked() {
  if (chunk_) trace_log_->logged_events_->ReturnChunk(chunk_index_, std::move(chunk_));
}

void TraceLog::ThreadLocalEventBuffer::WillDestroyCurrentMessageLoop() { delete this; }

bool TraceLog::ThreadLocalEventBuffer::OnMemoryDump(const MemoryDumpArgs&,
                                                    ProcessDump* process_dump) {
  if (!chunk_) return true;
  TraceEventMemoryOverhead overhead;
  chunk_->EstimateTraceMemoryOverhead(&overhead);
  overhead.DumpInto(StringPrintf("tracing/thread_%d", PlatformThread::CurrentId()).c_str(),
                    process_dump);
  return true;
}

}  // namespace trace_event
}  // namespace base
