#include "thread.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "alog_util.h"

namespace {
constexpr const char* kThreadSource = "alog/comm/thread/thread";
}  // namespace

Thread::Thread(Runnable* runnable, bool outside_join)
    : runableref_(std::make_shared<ThreadRunState>()), outside_join_(outside_join) {
  runableref_->target.reset(runnable);
}

Thread::~Thread() {
  // The running thread holds its own reference to the run state, so it carries on detached.
  ScopedSpinLock lock(runableref_->lock);
  ALOG_CHECK(kThreadSource, 203, lock.islocked(), "_lock.islocked()");
}

int Thread::Launch(bool delayed, long millis) {
  ThreadRunState& state = *runableref_;
  ScopedSpinLock lock(state.lock);
  if (!state.isended) return 0;  // a running thread is not started again
  state.isended = false;
  state.isjoined = outside_join_;
  if (delayed) {
    state.iscanceldelaystart = false;
    state.afterseconds = millis;
  }
  // An earlier platform thread has ended and was joined or detached.
  state.thread.reset();
  int ret = 0;
  try {
    if (delayed) {
      // Clear the in-advance flag so an old cancel does not cut the new delay short.
      state.condtion.wait(0);
      state.thread = std::make_unique<std::thread>(&Thread::DelayedInit, runableref_);
    } else {
      state.thread = std::make_unique<std::thread>(&Thread::Init, runableref_);
    }
  } catch (const std::system_error& e) {
    ret = e.code().value() ? e.code().value() : EAGAIN;
  }
  if (ret != 0) {
    __ASSERT(kThreadSource, delayed ? 324 : 269, __func__, "thrd_success == ret");
    state.isended = true;
    if (delayed) state.afterseconds = -1;
  }
  return ret;
}

int Thread::start() { return Launch(false, 0); }

int Thread::start_after(long millis) { return Launch(true, millis); }

void Thread::cancel_after() {
  {
    ScopedSpinLock lock(runableref_->lock);
    runableref_->iscanceldelaystart = true;
  }
  runableref_->condtion.notifyAll(true);
}

int Thread::join() {
  ThreadRunState& state = *runableref_;
  ScopedSpinLock lock(state.lock);
  if (!outside_join_) {
    ALOG_CHECK(kThreadSource, 382, !state.isjoined, "!m_runableref->isjoined");
    if (state.isjoined || state.isended) return 0;
    state.isjoined = true;
  }
  std::thread* thread = state.thread.get();
  if (!thread) return 0;
  lock.unlock();
  if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  return 0;
}

bool Thread::isruning() const {
  ScopedSpinLock lock(runableref_->lock);
  return !runableref_->isended;
}

void Thread::Init(std::shared_ptr<ThreadRunState> state) { RunTarget(state, false); }

void Thread::DelayedInit(std::shared_ptr<ThreadRunState> state) { RunTarget(state, true); }

void Thread::RunTarget(const std::shared_ptr<ThreadRunState>& state, bool delayed) {
  {
    ScopedSpinLock lock(state->lock);
    ALOG_CHECK(kThreadSource, 411, state->target != nullptr, "runableref->target != 0");
    ALOG_CHECK(kThreadSource, 412, !state->isinthread, "!runableref->isinthread");
    state->isinthread = true;
  }
  bool run = true;
  if (delayed) {
    long delay = 0;
    {
      ScopedSpinLock lock(state->lock);
      delay = state->afterseconds;
      run = !state->iscanceldelaystart;
    }
    // Wait out the whole delay: an early wake-up without a cancel waits again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    while (run) {
      // Rounded up: a start in less than a millisecond is still waited for.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      state->condtion.wait(static_cast<long>(left.count()));
      ScopedSpinLock lock(state->lock);
      run = !state->iscanceldelaystart;
    }
  }
  if (run && state->target) state->target->run();

  ScopedSpinLock lock(state->lock);
  ALOG_CHECK(kThreadSource, 427, state->target != nullptr, "runableref->target != 0");
  ALOG_CHECK(kThreadSource, 428, state->isinthread, "runableref->isinthread");
  state->isinthread = false;
  state->isended = true;
  if (!state->isjoined && state->thread && state->thread->joinable()) state->thread->detach();
  state->isjoined = false;
}
