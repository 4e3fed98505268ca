#include "kit/kit_thread.h"

#include <utility>

#include "base/location.h"
#include "extension/thread/thread_manager.h"
#include "kit/kit_lifetime.h"

namespace ovroom {

KitThread::KitThread(int64_t identifier, const std::string& name)
    : obase::FrameworkThread(name),
      identifier_(identifier),
      // The jobs before it joined the threads that held its identifier.
      lastJobBefore_(KitLifetime::LastJob()) {
  SetInitHook([this] {
    if (!KitLifetime::WaitForJobsUpTo(lastJobBefore_, stopping_)) return;
    obase::ThreadManager::RegisterThread(identifier_);
    began_ = true;
  });
  SetCleanupHook([] { obase::ThreadManager::UnregisterThread(); });
  // With no job before it left, it takes its identifier before it is made, as any framework
  // thread does.
  if (Start() && KitLifetime::EndedUpTo(lastJobBefore_)) WaitUntilThreadStarted();
}

KitThread::~KitThread() { Stop(); }

void KitThread::Stop() {
  stopping_ = true;
  KitLifetime::WakeJobWaiters();
  obase::FrameworkThread::Stop();
}

void KitThread::Run(base::MessageLoop* message_loop) {
  if (began_) obase::FrameworkThread::Run(message_loop);
}

void PostToKitThread(const base::scoped_refptr<base::SingleThreadTaskRunner>& runner,
                     obase::StdClosure task) {
  if (runner) obase::PostTaskToRunner(runner, FROM_HERE, task);
}

}  // namespace ovroom
