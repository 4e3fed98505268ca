// The process-wide owner of the modal runners: starts one per dialog, drops a runner on the UI
// thread once its dialog has closed, and at exit ends the dialogs still open and waits for them.
#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "setup/window/async_modal_runner.h"
#include "setup/window/modal_wnd_base.h"

class AsyncModalRunnerManager : public AsyncModalRunner::Delegate {
 public:
  // Created on first use; deleted by the at-exit manager.
  static AsyncModalRunnerManager* GetInstance();

  ~AsyncModalRunnerManager() override;

  // Shows `dialog` on a thread of its own; true once that thread runs. Takes the dialog (false and
  // nothing happens for a null one). UI thread.
  bool DoModal(std::unique_ptr<ModalWndBase> dialog);
  void OnThreadWillExit(AsyncModalRunner* runner) override;
  // The runners whose threads have not been dropped yet.
  size_t RunnerCount();

 private:
  AsyncModalRunnerManager() = default;
  static void DeleteInstance(void*);

  void RemoveRunner(AsyncModalRunner* runner);
  void CancelAllThreads();

  std::mutex lock_;
  std::list<std::shared_ptr<AsyncModalRunner>> runners_;
};
