/*
 * Runs the message pump of the current thread's loop, nested runs included. Run makes this object
 * the loop's current one through BeforeRun, stays in the pump until it returns, and AfterRun then
 * restores the one before.
 */
#include "base/run_loop.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/tracked_objects.h"

namespace base {

RunLoop::RunLoop() : loop_(MessageLoop::current()) { CHECK(loop_ != nullptr); }

RunLoop::~RunLoop() = default;

void RunLoop::Run() {
  if (!BeforeRun()) return;
  tracked_objects::TaskStopwatch stopwatch;
  stopwatch.Start();
  loop_->pump_->Run(loop_);
  stopwatch.Stop();
  AfterRun();
}

void RunLoop::Quit() {
  quit_called_ = true;
  // Only the innermost run stops the pump at once; an outer one just keeps its flag, which the run
  // nested directly in it passes on when it ends.
  if (running_ && loop_->run_loop_ == this) loop_->pump_->Quit();
}

void RunLoop::QuitWhenIdle() { quit_when_idle_received_ = true; }

bool RunLoop::BeforeRun() {
  run_called_ = true;
  if (quit_called_) return false;
  previous_run_loop_ = loop_->run_loop_;
  run_depth_ = previous_run_loop_ ? previous_run_loop_->run_depth_ + 1 : 1;
  loop_->run_loop_ = this;
  running_ = true;
  return true;
}

void RunLoop::AfterRun() {
  running_ = false;
  loop_->run_loop_ = previous_run_loop_;
  // A quit that was asked of the outer run while this one was nested.
  if (previous_run_loop_ && previous_run_loop_->quit_called_) loop_->pump_->Quit();
}

}  // namespace base
