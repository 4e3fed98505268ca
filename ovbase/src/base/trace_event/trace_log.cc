#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {
const unsigned char kCategoryDisabled = 0;
}  // namespace

TraceLog* TraceLog::GetInstance() {
  static TraceLog* const instance = new TraceLog;
  return instance;
}

const unsigned char* TraceLog::GetCategoryGroupEnabled(const char* /*category_group*/) {
  return &kCategoryDisabled;
}

const char* TraceLog::GetCategoryGroupName(const unsigned char* /*category_group_enabled*/) {
  return "";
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
