// The framework threads of the kit's services (and of what they own): made and started at once,
// so a service exists the moment a getter asks for it, while the service's work waits for the
// teardowns before it on that very thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "extension/thread/framework_thread.h"

namespace ovroom {

// A started framework thread that takes `identifier` and runs the tasks posted to it only once
// every job made before it ended (the teardowns of the kits and services let go before, its kit's
// start; see KitLifetime): the service starts on the process-wide parts (log, IM session, media
// engine, thread identifiers) they left. Only this thread waits for them; with none left it has
// taken its identifier when it is made. Until then no post by identifier reaches it, so its owner
// posts to the thread's runner (PostToKitThread).
//
// No job waits for a thread made after it: stopping the thread while it still waits (a teardown
// made before it that joins it, as one that lets its owner go before it began) ends that wait,
// and the thread ends without taking its identifier or running a task; what was posted to it is
// dropped with its owner.
class KitThread final : public obase::FrameworkThread {
 public:
  KitThread(int64_t identifier, const std::string& name);
  ~KitThread() override;

  // Stops the thread; see above for one that still waits.
  void Stop();
  // True once the jobs before the thread ended and it took its identifier.
  bool began() const { return began_.load(); }

 protected:
  void Run(base::MessageLoop* message_loop) override;

 private:
  const int64_t identifier_;
  const uint64_t lastJobBefore_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> began_{false};
};

// Queues `task` on the loop of `runner` (a kit thread's, kept by its owner from the start: any
// thread may post to it, even once the thread is gone, when the task is dropped).
void PostToKitThread(const base::scoped_refptr<base::SingleThreadTaskRunner>& runner,
                     obase::StdClosure task);

}  // namespace ovroom
