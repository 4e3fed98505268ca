#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "base/lock.h"
#include "base/time.h"
#include "extension/thread/framework_thread.h"

namespace obase {

// The framework threads registered by identifier.
struct ThreadMap {
  base::Lock lock;
  std::map<int64_t, FrameworkThread*> threads;
};

// The process-wide registry of framework threads: posts closures by identifier, to the calling
// thread, or after a delay. Created on first use, never destroyed.
class ThreadManager {
 public:
  static ThreadManager* GetInstance();

  // Binds the calling framework thread to `identifier` (again, when it already holds it).
  static bool RegisterThread(int64_t identifier);
  // Drops one registration of the calling thread; the last one removes the identifier.
  static bool UnregisterThread();

  // False, without queuing anything, when no running thread holds `identifier`; otherwise the
  // runner's own answer.
  static bool PostTask(int64_t identifier, const StdClosure& closure);
  // To the calling thread, which must run a message loop.
  static bool PostTask(const StdClosure& closure);
  static bool PostDelayedTask(const StdClosure& closure, base::TimeDelta delay);

  virtual ~ThreadManager();

 private:
  ThreadManager();

  std::shared_ptr<ThreadMap> map_;
};

}  // namespace obase
