/*
 * Drains an I/O completion port on the loop's thread, alternating completions with the delegate's
 * posted, delayed and idle work. ScheduleWork posts a packet that carries the pump's own address,
 * which ends a blocking wait; WaitForIOCompletion recognises it, while other packets go to the
 * handler in their completion key. The loop blocks when a full pass found nothing to do, for as
 * long as the recorded due time permits.
 */
#include "setup_base/message_loop/win_io_message_pump.h"

#include <algorithm>

namespace obase {
inline namespace vokinst {

WinIOMessagePump::WinIOMessagePump()
    : port_(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {}

WinIOMessagePump::~WinIOMessagePump() {
  completed_io_.clear();
  if (port_) CloseHandle(port_);
}

void WinIOMessagePump::ScheduleWork() {
  // The caller that turns 0 into 1 posts the packet, so a burst of tasks costs one wake-up.
  if (have_work_.exchange(1)) return;
  PostQueuedCompletionStatus(port_, 0, reinterpret_cast<ULONG_PTR>(this),
                             reinterpret_cast<OVERLAPPED*>(this));
}

void WinIOMessagePump::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

void WinIOMessagePump::AddIOObserver(IOObserver* observer) { observers_.push_back(observer); }

void WinIOMessagePump::RemoveIOObserver(IOObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void WinIOMessagePump::WorkLoop() {
  bool more_work_is_plausible = state_->delegate->RunWork();
  while (!state_->should_quit) {
    // The |= evaluates its right side even when work was already found, so neither completions nor
    // delayed tasks are skipped.
    more_work_is_plausible |= WaitForIOCompletion(0);
    if (state_->should_quit) break;
    more_work_is_plausible |= state_->delegate->RunDelayedWork(&delayed_work_time_);
    if (state_->should_quit) break;
    if (!more_work_is_plausible) {
      bool idle_work = state_->delegate->RunIdleWork();
      if (state_->should_quit) break;
      if (!idle_work) WaitForIOCompletion(WaitTimeout());
    }
    more_work_is_plausible = state_->delegate->RunWork();
  }
}

bool WinIOMessagePump::WaitForIOCompletion(DWORD timeout) {
  IOItem item;
  if (!completed_io_.empty()) {
    item = completed_io_.front();
    completed_io_.pop_front();
  } else if (!GetIOItem(timeout, &item)) {
    return false;
  }
  if (item.handler == reinterpret_cast<IOHandler*>(this) &&
      item.context == reinterpret_cast<IOContext*>(this)) {
    have_work_.exchange(0);  // Our own wake-up.
    return true;
  }
  if (item.context && item.context->handler) {
    for (IOObserver* observer : std::vector<IOObserver*>(observers_))
      observer->WillProcessIOEvent();
    item.handler->OnIOCompleted(item.context, item.bytes_transfered, item.error);
    for (IOObserver* observer : std::vector<IOObserver*>(observers_)) observer->DidProcessIOEvent();
  } else {
    // The pump owns such an orphaned context, so it must have been allocated with new.
    delete item.context;  // Its handler is gone.
  }
  return true;
}

bool WinIOMessagePump::GetIOItem(DWORD timeout, IOItem* item) {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  BOOL ok = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, timeout);
  if (!ok && !overlapped) return false;  // Nothing arrived.
  item->handler = reinterpret_cast<IOHandler*>(key);
  item->context = reinterpret_cast<IOContext*>(overlapped);
  // A failed call that still returns an overlapped has dequeued a failed I/O, which is passed on
  // with 0 bytes and its error.
  item->bytes_transfered = ok ? bytes : 0;
  item->error = ok ? 0 : GetLastError();
  return true;
}

}  // namespace vokinst
}  // namespace obase
