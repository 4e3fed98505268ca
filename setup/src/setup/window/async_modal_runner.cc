#include "setup/window/async_modal_runner.h"

#include <utility>

AsyncModalRunner::AsyncModalRunner(Delegate* delegate)
    : delegate_(delegate), started_event_(true, false) {}

AsyncModalRunner::~AsyncModalRunner() {
  RequestQuit();
  // The thread may still be inside the dialog: the dialog goes only after the thread has ended.
  Close();
}

void AsyncModalRunner::SetDialog(std::unique_ptr<ModalWndBase> dialog) {
  dialog_ = std::move(dialog);
}

bool AsyncModalRunner::StartAndWait() {
  if (!Create()) return false;
  started_event_.Wait();
  running_ = true;
  return true;
}

void AsyncModalRunner::RequestQuit() {
  if (!running_ || quit_posted_.exchange(true)) return;
  if (dialog_) dialog_->EndModal();
}

void AsyncModalRunner::Run() {
  started_event_.Signal();
  if (dialog_) dialog_->SyncShowModal();
  if (delegate_) delegate_->OnThreadWillExit(this);
}
