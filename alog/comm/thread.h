// The log writer's own thread wrapper: runs a Runnable at once or after a delay. A Thread
// destroyed while its thread runs leaves that thread running detached.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "condition.h"
#include "spin_lock.h"

class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void run() = 0;
};

class RunnableFunctor : public Runnable {
 public:
  explicit RunnableFunctor(std::function<void()> call) : call_(std::move(call)) {}
  void run() override {
    if (call_) call_();
  }

 private:
  std::function<void()> call_;
};

// Shared by the Thread object and its running thread; the last owner frees it.
struct ThreadRunState {
  ~ThreadRunState() {
    // Whoever frees the state last lets go of a thread nobody joined.
    if (thread && thread->joinable()) thread->detach();
  }
  std::unique_ptr<Runnable> target;
  std::unique_ptr<std::thread> thread;
  bool isjoined = false;
  bool isended = true;
  long afterseconds = -1;  // delay in milliseconds, -1 when none
  bool iscanceldelaystart = false;
  Condition condtion;
  SpinLock lock;
  bool isinthread = false;
};

class Thread {
 public:
  explicit Thread(Runnable* runnable, bool outside_join = false);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  int start();
  // Runs the target after `millis`; returns 0 on success.
  int start_after(long millis);
  // Cancels a delayed start that has not run yet; the thread then ends without running it.
  void cancel_after();
  // Waits for the thread to end. With outside join the thread never detaches itself, so this
  // waits until it has left the log writer's code entirely.
  int join();
  bool isruning() const;

 private:
  static void Init(std::shared_ptr<ThreadRunState> state);
  static void DelayedInit(std::shared_ptr<ThreadRunState> state);
  static void RunTarget(const std::shared_ptr<ThreadRunState>& state, bool delayed);
  int Launch(bool delayed, long millis);

  std::shared_ptr<ThreadRunState> runableref_;
  bool outside_join_;
};
