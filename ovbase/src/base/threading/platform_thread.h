#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace base {

using PlatformThreadId = pid_t;

enum class ThreadPriority : int {
  BACKGROUND = 0,
  NORMAL = 1,
  DISPLAY = 2,
  REALTIME_AUDIO = 3,
};

// A joinable platform thread; empty when not created.
class PlatformThreadHandle {
 public:
  PlatformThreadHandle() = default;
  explicit PlatformThreadHandle(pthread_t thread) : thread_(thread), valid_(true) {}

  bool is_null() const { return !valid_; }
  pthread_t platform_handle() const { return thread_; }

 private:
  pthread_t thread_{};
  bool valid_ = false;
};

class PlatformThread {
 public:
  // The code a new thread runs.
  class Delegate {
   public:
    virtual void ThreadMain() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // Creates a thread running `delegate->ThreadMain()`. A stack size of 0 takes the default. With
  // a handle the thread is joinable, else detached.
  static bool CreateWithPriority(size_t stack_size, Delegate* delegate,
                                 PlatformThreadHandle* thread_handle, ThreadPriority priority);
  static bool Create(size_t stack_size, Delegate* delegate, PlatformThreadHandle* thread_handle) {
    return CreateWithPriority(stack_size, delegate, thread_handle, ThreadPriority::NORMAL);
  }
  // Waits for the thread to end; a failed wait stops the process.
  static void Join(PlatformThreadHandle thread_handle);
  // Records the name in the thread-name registry, names the thread for the system (the first 15
  // bytes) and gives it a task-tracking context unless the name is "BrokerEvent".
  static void SetName(const std::string& name);
  static const char* GetName();
  static PlatformThreadId CurrentId();
  static void YieldCurrentThread();
};

}  // namespace base
