#include "kit/kit_thread.h"

#include <utility>

#include "base/location.h"
#include "extension/thread/thread_manager.h"
#include "kit/kit_lifetime.h"

namespace ovroom {

std::unique_ptr<obase::FrameworkThread> StartKitThread(int64_t identifier,
                                                       const std::string& name) {
  std::unique_ptr<obase::FrameworkThread> thread = obase::CreateFrameworkThread(identifier, name);
  // The jobs before it joined the threads that held its identifier.
  const uint64_t last_before = KitLifetime::LastJob();
  thread->SetInitHook([identifier, last_before] {
    KitLifetime::WaitForJobsUpTo(last_before);
    obase::ThreadManager::RegisterThread(identifier);
  });
  // With no job before it left, it takes its identifier before this returns, as any framework
  // thread does.
  if (thread->Start() && KitLifetime::EndedUpTo(last_before)) thread->WaitUntilThreadStarted();
  return thread;
}

void PostToKitThread(const base::scoped_refptr<base::SingleThreadTaskRunner>& runner,
                     obase::StdClosure task) {
  if (runner) obase::PostTaskToRunner(runner, FROM_HERE, task);
}

}  // namespace ovroom
