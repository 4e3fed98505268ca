#include "net/message_pump_uv.h"

#include "base/logging.h"
#include "base/threading/exit_stop.h"

namespace net {

namespace {

thread_local base::MessageLoop* t_uv_loop = nullptr;
// The pump whose Run is on this thread's stack, if any.
thread_local MessagePumpForUV* t_running_pump = nullptr;

void DoNothingOnAsync(uv_async_t*) {}
// The loop's cached clock may lag a millisecond, so the wake-up timer can already be due when the
// blocking pass starts: libuv then runs it before polling and would still poll without a timeout.
// Stopping the pass keeps it from sleeping after the timer has fired.
void EndPassOnTimer(uv_timer_t* timer) { uv_stop(timer->loop); }

}  // namespace

// Watcher ---------------------------------------------------------------------

MessagePumpForUV::Watcher::Watcher(int target, bool is_socket)
    : target_(target), is_socket_(is_socket) {}

MessagePumpForUV::Watcher::~Watcher() {
  if (poll_ && !uv_is_closing(reinterpret_cast<uv_handle_t*>(poll_))) {
    uv_poll_stop(poll_);
    poll_->data = nullptr;  // the close callback only frees the handle
    uv_close(reinterpret_cast<uv_handle_t*>(poll_), &OnPollClosed);
  }
}

void MessagePumpForUV::Watcher::Stop() {
  if (stopping_.exchange(true)) return;
  if (poll_) {
    if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(poll_))) {
      uv_poll_stop(poll_);
      uv_close(reinterpret_cast<uv_handle_t*>(poll_), &OnPollClosed);
    }
    return;
  }
  OnClosed();
  delete this;
}

void MessagePumpForUV::Watcher::OnPoll(uv_poll_t* handle, int status, int events) {
  // The pump's thread stops here at the exit, before the event.
  const base::ExitStop::ScopedWork work(true);
  Watcher* watcher = static_cast<Watcher*>(handle->data);
  if (watcher) watcher->OnEvent(watcher->target_, events, status < 0);
}

void MessagePumpForUV::Watcher::OnPollClosed(uv_handle_t* handle) {
  Watcher* watcher = static_cast<Watcher*>(handle->data);
  delete reinterpret_cast<uv_poll_t*>(handle);
  if (watcher) {
    watcher->poll_ = nullptr;
    watcher->OnClosed();
    delete watcher;
  }
}

// Pump ------------------------------------------------------------------------

MessagePumpForUV::MessagePumpForUV()
    : loop_(new uv_loop_t), wakeup_(new uv_async_t), timer_(new uv_timer_t) {
  uv_loop_init(loop_.get());
  uv_async_init(loop_.get(), wakeup_.get(), &DoNothingOnAsync);
  uv_timer_init(loop_.get(), timer_.get());
}

MessagePumpForUV::~MessagePumpForUV() {
  uv_close(reinterpret_cast<uv_handle_t*>(wakeup_.get()), nullptr);
  uv_close(reinterpret_cast<uv_handle_t*>(timer_.get()), nullptr);
  // Let the closes complete without blocking on handles still active (watchers never stopped).
  uv_run(loop_.get(), UV_RUN_NOWAIT);
  uv_stop(loop_.get());
  uv_loop_close(loop_.get());
}

void MessagePumpForUV::Run(Delegate* delegate) {
  bool saved_keep_running = keep_running_;
  keep_running_ = true;
  MessagePumpForUV* const outer_pump = t_running_pump;
  t_running_pump = this;
  bool did_work = delegate->DoWork();
  while (keep_running_) {
    uv_run(loop_.get(), UV_RUN_NOWAIT);
    if (!keep_running_) break;
    did_work |= delegate->DoDelayedWork(&delayed_work_time_);
    if (!keep_running_) break;
    if (!did_work) {
      did_work = delegate->DoIdleWork();
      if (!keep_running_) break;
      // The no-wait pass may have swallowed the wake-up of a task posted after the last DoWork:
      // look again before blocking. Work found here is followed by another no-wait pass, as all
      // work is, so closes and socket events keep their turn between tasks.
      if (!did_work && delegate->DoWork()) {
        did_work = true;
        continue;
      }
      if (!keep_running_) break;
      if (!did_work) {
        if (delayed_work_time_.is_null()) {
          uv_run(loop_.get(), UV_RUN_ONCE);
        } else {
          base::TimeDelta remaining = delayed_work_time_ - base::TimeTicks::Now();
          if (remaining > base::TimeDelta()) {
            // Rounded up from a fresh loop clock; a slightly early wake-up just arms it again.
            uv_update_time(loop_.get());
            uv_timer_start(timer_.get(), &EndPassOnTimer,
                           static_cast<uint64_t>(remaining.InMillisecondsRoundedUp()), 0);
            uv_run(loop_.get(), UV_RUN_ONCE);
            uv_timer_stop(timer_.get());
          } else {
            delayed_work_time_ = base::TimeTicks();
          }
        }
      }
    }
    did_work = delegate->DoWork();
  }
  t_running_pump = outer_pump;
  keep_running_ = saved_keep_running;
}

void MessagePumpForUV::Quit() {
  if (!keep_running_) return;
  keep_running_ = false;
  ScheduleWork();
}

void MessagePumpForUV::ScheduleWork() {
  // Work posted from inside Run on this thread is seen before Run blocks again: every turn ends
  // with DoWork, and the blocking pass looks once more. Only other threads must wake it.
  if (t_running_pump == this) return;
  uv_async_send(wakeup_.get());
}

void MessagePumpForUV::ScheduleDelayedWork(const base::TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
  if (t_running_pump == this) return;  // Run reads the time before it blocks
  uv_async_send(wakeup_.get());
}

// MessageLoopCurrentForUV -------------------------------------------------------

MessageLoopCurrentForUV::MessageLoopCurrentForUV()
    : loop_(base::MessageLoop::current()),
      pump_(loop_ ? dynamic_cast<MessagePumpForUV*>(loop_->pump()) : nullptr) {
  CHECK(pump_ != nullptr);
  task_runner_ = loop_->task_runner();
  t_uv_loop = loop_;
}

base::MessageLoop* MessageLoopCurrentForUV::CurrentLoop() { return t_uv_loop; }

bool MessageLoopCurrentForUV::Watch(MessagePumpForUV::Watcher* watcher, int events) {
  if (watcher->attached_pump_ && watcher->attached_pump_ != pump_) return false;
  if (!watcher->poll_) {
    auto* poll = new uv_poll_t;
    int result = watcher->is_socket_ ? uv_poll_init_socket(pump_->uv_loop(), poll, watcher->target_)
                                     : uv_poll_init(pump_->uv_loop(), poll, watcher->target_);
    if (result != 0) {
      delete poll;
      return false;
    }
    poll->data = watcher;
    watcher->poll_ = poll;
  }
  if (uv_poll_start(watcher->poll_, events, &MessagePumpForUV::Watcher::OnPoll) != 0) return false;
  watcher->attached_pump_ = pump_;
  return true;
}

}  // namespace net
