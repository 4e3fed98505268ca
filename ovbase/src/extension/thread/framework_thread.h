#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "base/time.h"

namespace obase {

using StdClosure = std::function<void()>;

// A service's worker thread: a base::Thread whose init hook registers it under its identifier
// and whose cleanup hook unregisters it.
class FrameworkThread : public base::Thread {
 public:
  explicit FrameworkThread(const std::string& name);
  ~FrameworkThread() override;

  // Called before the thread starts; each replaces (and destroys) the previous hook.
  void SetInitHook(StdClosure hook);
  void SetCleanupHook(StdClosure hook);

 protected:
  void Init() override;
  void CleanUp() override;

 private:
  StdClosure init_hook_;
  StdClosure cleanup_hook_;
};

// A new, not yet started framework thread that registers itself under `identifier` when it runs.
std::unique_ptr<FrameworkThread> CreateFrameworkThread(int64_t identifier, const std::string& name);

// The bridge from a function object to the loop's task type; an empty one stays empty.
base::Closure WrapStdClosure(const StdClosure& closure);

// Post a copy of `closure` to `task_runner`; true whatever the runner answers.
bool PostTaskToRunner(const base::scoped_refptr<base::SingleThreadTaskRunner>& task_runner,
                      const base::Location& from_here, const StdClosure& closure);
bool PostDelayedTaskToRunner(const base::scoped_refptr<base::SingleThreadTaskRunner>& task_runner,
                             const base::Location& from_here, const StdClosure& closure,
                             base::TimeDelta delay);

namespace internal {

// The per-thread record of a running framework thread.
struct FrameworkThreadTlsData {
  FrameworkThread* thread = nullptr;
  int64_t registration_count = 0;
  int64_t identifier = -1;
};

// The calling thread's record, or null when it is not a framework thread.
FrameworkThreadTlsData* GetFrameworkThreadTlsData();

}  // namespace internal

}  // namespace obase
