#pragma once

#include <uv.h>

#include <atomic>
#include <memory>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump.h"
#include "base/task_runner.h"

namespace net {

// A message pump over a libuv loop it owns: one thread runs the loop's tasks and waits on
// sockets, timers and cross-thread wake-ups in libuv.
class MessagePumpForUV : public base::MessagePump {
 public:
  // Watches one socket or descriptor on a pump's loop. Ends with Stop(), after which it deletes
  // itself (once libuv has released its poll handle).
  class Watcher {
   public:
    Watcher(int target, bool is_socket);
    // `events`: UV_READABLE (1) and/or UV_WRITABLE (2); `error`: libuv reported a failure.
    virtual void OnEvent(int target, int events, bool error) = 0;
    virtual void OnClosed() {}
    void Stop();

    int target() const { return target_; }

   protected:
    virtual ~Watcher();

   private:
    friend class MessagePumpForUV;
    friend class MessageLoopCurrentForUV;

    static void OnPoll(uv_poll_t* handle, int status, int events);
    static void OnPollClosed(uv_handle_t* handle);

    int target_;
    std::atomic<bool> stopping_{false};
    bool is_socket_;
    uv_poll_t* poll_ = nullptr;
    MessagePumpForUV* attached_pump_ = nullptr;
  };

  MessagePumpForUV();
  ~MessagePumpForUV() override;

  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const base::TimeTicks& delayed_work_time) override;

  uv_loop_t* uv_loop() { return loop_.get(); }

 private:
  bool keep_running_ = true;
  base::TimeTicks delayed_work_time_;
  std::unique_ptr<uv_loop_t> loop_;
  std::unique_ptr<uv_async_t> wakeup_;
  std::unique_ptr<uv_timer_t> timer_;
};

// The handle through which other code reaches a libuv-pumped loop: its task runner, and
// watchers attached to its pump.
class MessageLoopCurrentForUV {
 public:
  // Captures the calling thread's loop, which must run a MessagePumpForUV.
  MessageLoopCurrentForUV();

  // The thread's loop for code running on it (null elsewhere).
  static base::MessageLoop* CurrentLoop();

  const base::scoped_refptr<base::SingleThreadTaskRunner>& task_runner() const {
    return task_runner_;
  }

  // The pump's libuv loop, for handles of code that runs on the loop's thread.
  uv_loop_t* uv_loop() const { return pump_->uv_loop(); }
  // Whether the calling thread is the one that runs this loop.
  bool IsCurrentThread() const { return CurrentLoop() == loop_; }

  // Starts (or changes) watching `events`; false when the watcher belongs to another pump or
  // libuv refuses.
  bool Watch(MessagePumpForUV::Watcher* watcher, int events);

 private:
  base::MessageLoop* loop_;
  MessagePumpForUV* pump_;
  base::scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
};

}  // namespace net
