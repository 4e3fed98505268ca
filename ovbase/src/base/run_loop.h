/*
 * Declares an object for one run of a message loop, linked to the run it interrupts so that runs
 * can nest.
 */
#pragma once

namespace base {

class MessageLoop;

// One (possibly nested) run of the current thread's loop.
class RunLoop {
 public:
  RunLoop();
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  void Run();
  void Quit();
  void QuitWhenIdle();

  bool running() const { return running_; }

 private:
  friend class MessageLoop;

  bool BeforeRun();
  void AfterRun();

  MessageLoop* loop_;
  RunLoop* previous_run_loop_ = nullptr;
  // Is 1 for an outermost run and one more per nesting level; stays 0 until BeforeRun sets it.
  int run_depth_ = 0;
  bool run_called_ = false;
  bool quit_called_ = false;
  bool running_ = false;
  bool quit_when_idle_received_ = false;
};

}  // namespace base
