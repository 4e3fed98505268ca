// SIGINT and SIGTERM for the fake-server programs: blocked before any server thread starts, so
// only the main thread's wait takes them; a signal handled on a server's thread would leave the
// main thread waiting for good.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace ov_testing {

class StopSignals {
 public:
  // Blocks both signals in the calling thread and every thread it starts afterwards.
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }

  // Returns once either signal arrives.
  void Wait() const {
    int received = 0;
    sigwait(&signals_, &received);
  }

 private:
  sigset_t signals_;
};

}  // namespace ov_testing
