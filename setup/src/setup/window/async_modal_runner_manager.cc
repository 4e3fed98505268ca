#include "setup/window/async_modal_runner_manager.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

#include "setup/misc_thread.h"
#include "setup_base/thread/framework_thread.h"
#include "setup_base/util/at_exit.h"

namespace {

// 0: none; 1: being created; otherwise the instance.
std::atomic<uintptr_t> g_instance_word{0};
constexpr uintptr_t kBeingCreated = 1;
// Held while a posted removal uses the instance and while the instance is unpublished, so that a
// removal still queued on thread 1 at exit finds no manager instead of a deleted one.
std::mutex g_removal_lock;

}  // namespace

AsyncModalRunnerManager* AsyncModalRunnerManager::GetInstance() {
  uintptr_t word = g_instance_word.load(std::memory_order_acquire);
  if (word == 0 && g_instance_word.compare_exchange_strong(word, kBeingCreated)) {
    auto* manager = new AsyncModalRunnerManager();
    obase::AtExitManager::RegisterCallback(&AsyncModalRunnerManager::DeleteInstance, nullptr);
    g_instance_word.store(reinterpret_cast<uintptr_t>(manager), std::memory_order_release);
    return manager;
  }
  while ((word = g_instance_word.load(std::memory_order_acquire)) == kBeingCreated)
    std::this_thread::yield();
  return reinterpret_cast<AsyncModalRunnerManager*>(word);
}

void AsyncModalRunnerManager::DeleteInstance(void*) {
  uintptr_t word;
  {
    std::lock_guard<std::mutex> lock(g_removal_lock);
    word = g_instance_word.exchange(0);
  }
  delete reinterpret_cast<AsyncModalRunnerManager*>(word);
}

AsyncModalRunnerManager::~AsyncModalRunnerManager() { CancelAllThreads(); }

bool AsyncModalRunnerManager::DoModal(std::unique_ptr<ModalWndBase> dialog) {
  if (!dialog) return false;
  auto runner = std::make_shared<AsyncModalRunner>(this);
  {
    std::lock_guard<std::mutex> lock(lock_);
    runners_.push_back(runner);
  }
  runner->SetDialog(std::move(dialog));
  return runner->StartAndWait();
}

void AsyncModalRunnerManager::OnThreadWillExit(AsyncModalRunner* runner) {
  obase::ThreadManager::PostTask(kThreadUI, [runner] {
    std::lock_guard<std::mutex> lock(g_removal_lock);
    const uintptr_t word = g_instance_word.load();
    if (word != 0 && word != kBeingCreated)
      reinterpret_cast<AsyncModalRunnerManager*>(word)->RemoveRunner(runner);
  });
}

size_t AsyncModalRunnerManager::RunnerCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return runners_.size();
}

void AsyncModalRunnerManager::RemoveRunner(AsyncModalRunner* runner) {
  std::shared_ptr<AsyncModalRunner> removed;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = runners_.begin(); it != runners_.end(); ++it) {
      if (it->get() != runner) continue;
      removed = std::move(*it);
      runners_.erase(it);
      break;
    }
  }
  // The last reference goes outside the lock: the runner's destructor waits for its thread.
  removed.reset();
}

void AsyncModalRunnerManager::CancelAllThreads() {
  std::list<std::shared_ptr<AsyncModalRunner>> runners;
  {
    std::lock_guard<std::mutex> lock(lock_);
    runners.swap(runners_);
  }
  // Every dialog is asked to close before the first wait, so they all close together.
  for (auto& runner : runners) runner->RequestQuit();
  for (auto& runner : runners) runner->Close();
}
