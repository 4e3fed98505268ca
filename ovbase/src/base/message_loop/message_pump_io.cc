/*
 * Alternates between a delegate's tasks and finished operations, both of which reach the loop
 * through one completion queue. ScheduleWork posts a packet that carries the pump itself as key
 * and context, while PostCompletion posts the handler and its context; WaitForIOCompletion tells
 * them apart and calls the handler. Completions that a filtered wait does not want are parked in
 * completed_io_ for a later wait.
 */
#include "base/message_loop/message_pump_io.h"

#include "base/message_loop/message_pump_default.h"

namespace base {

MessagePumpForIO::MessagePumpForIO() = default;

MessagePumpForIO::~MessagePumpForIO() = default;

void MessagePumpForIO::ScheduleWork() {
  if (have_work_.exchange(1)) return;  // a wake-up is already in flight
  CompletionQueue::Packet packet;
  packet.key = reinterpret_cast<uintptr_t>(this);
  packet.context = this;
  // Posting to the in-process queue cannot fail, so there is no failure to count.
  port_.Post(packet);
}

void MessagePumpForIO::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

void MessagePumpForIO::PostCompletion(IOHandler* handler, IOContext* context,
                                      uint32_t bytes_transferred, uint32_t error) {
  CompletionQueue::Packet packet;
  // Handlers are aligned, so the low bit of their address is free to mean "no context": handler
  // 0x1000 without one gives key 0x1001, which GetIOItem masks back to 0x1000.
  packet.key = reinterpret_cast<uintptr_t>(handler) | (context ? 0 : 1);
  packet.context = context;
  packet.bytes_transferred = bytes_transferred;
  packet.error = error;
  port_.Post(packet);
}

void MessagePumpForIO::DoRunLoop() {
  for (;;) {
    bool more_work_is_plausible = state_->delegate->DoWork();
    if (state_->should_quit) break;
    // A zero time-out only polls, and |= makes the call even after DoWork reported work, so busy
    // tasks cannot starve completions.
    more_work_is_plausible |= WaitForIOCompletion(0, nullptr);
    if (state_->should_quit) break;
    more_work_is_plausible |= state_->delegate->DoDelayedWork(&delayed_work_time_);
    if (state_->should_quit) break;
    if (more_work_is_plausible) continue;
    more_work_is_plausible = state_->delegate->DoIdleWork();
    if (state_->should_quit) break;
    if (more_work_is_plausible) continue;
    WaitForWork();
  }
}

bool MessagePumpForIO::WaitForWork() {
  int timeout = GetCurrentDelay(delayed_work_time_, TimeTicks::Now());
  return WaitForIOCompletion(timeout, nullptr);
}

bool MessagePumpForIO::WaitForIOCompletion(int timeout_ms, IOHandler* filter) {
  IOItem item;
  if (completed_io_.empty() || !MatchCompletedIOItem(filter, &item)) {
    if (!GetIOItem(timeout_ms, &item)) return false;
    // Must come before the context is used: a wake-up packet's context is the pump, not an
    // IOContext.
    if (ProcessInternalIOItem(item)) return true;
  }
  // The validity flag is tested first because a packet posted without a context holds null here.
  if (item.has_valid_io_context && item.context->handler == nullptr) {
    delete item.context;  // its handler is gone
  } else if (filter && item.handler != filter) {
    completed_io_.push_back(item);
  } else {
    item.handler->OnIOCompleted(item.context, item.bytes_transferred, item.error);
  }
  return true;
}

bool MessagePumpForIO::GetIOItem(int timeout_ms, IOItem* item) {
  CompletionQueue::Packet packet;
  if (!port_.Get(timeout_ms, &packet)) return false;
  item->handler = reinterpret_cast<IOHandler*>(packet.key & ~static_cast<uintptr_t>(1));
  item->context = static_cast<IOContext*>(packet.context);
  item->bytes_transferred = packet.bytes_transferred;
  item->error = packet.error;
  item->has_valid_io_context = (packet.key & 1) == 0;
  return true;
}

bool MessagePumpForIO::ProcessInternalIOItem(const IOItem& item) {
  if (reinterpret_cast<void*>(item.handler) == this &&
      static_cast<void*>(item.context) == static_cast<void*>(this)) {
    // Cleared before the loop gets back to DoWork, so work scheduled during that call posts a
    // fresh wake-up.
    have_work_.store(0);  // the next ScheduleWork may post again
    return true;
  }
  return false;
}

// Takes the oldest parked item that fits; a null filter fits the first one.
bool MessagePumpForIO::MatchCompletedIOItem(IOHandler* filter, IOItem* item) {
  for (auto it = completed_io_.begin(); it != completed_io_.end(); ++it) {
    if (!filter || it->handler == filter) {
      *item = *it;
      completed_io_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace base
