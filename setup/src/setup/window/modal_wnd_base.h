// A dialog that an AsyncModalRunner shows on a thread of its own.
#pragma once

class ModalWndBase {
 public:
  virtual ~ModalWndBase() = default;

  // Shows the dialog and returns once it is closed (on the runner's thread).
  virtual void SyncShowModal() = 0;
  // Asks a dialog that is still open to close, from any thread; SyncShowModal then returns soon.
  // The runners call it where a Windows dialog would be ended by WM_QUIT.
  virtual void EndModal() {}
};
