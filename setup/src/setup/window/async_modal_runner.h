// A thread that shows one modal dialog and ends, so that the UI thread keeps painting while a
// system chooser is open.
#pragma once

#include <atomic>
#include <memory>

#include "setup/window/modal_wnd_base.h"
#include "setup_base/synchronization/waitable_event.h"
#include "setup_base/thread/thread.h"

class AsyncModalRunner : public obase::Thread {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // On the runner's thread, just before it ends.
    virtual void OnThreadWillExit(AsyncModalRunner* runner) = 0;
  };

  explicit AsyncModalRunner(Delegate* delegate);
  // Ends a dialog still open, waits for the thread, then deletes the dialog.
  ~AsyncModalRunner() override;

  // Takes the dialog (a dialog held before is deleted).
  void SetDialog(std::unique_ptr<ModalWndBase> dialog);
  // Starts the thread and waits until it runs; false when it could not start.
  bool StartAndWait();
  // Asks the dialog to close unless that was asked already; any thread.
  void RequestQuit();

 protected:
  void Run() override;

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_posted_{false};
  Delegate* delegate_;
  obase::WaitableEvent started_event_;
  std::unique_ptr<ModalWndBase> dialog_;
};
