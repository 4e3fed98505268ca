#pragma once

// The installer's two framework threads by identifier, and its worker thread.

#include "setup_base/thread/framework_thread.h"

// Identifiers the installer's threads are registered under.
enum SetupThreadId : int {
  kThreadUI = 1,    // windows, controls and everything they touch
  kThreadMisc = 2,  // the install steps' file work
};

// The worker thread "misc thread (global)": registered as kThreadMisc while its loop runs.
class MiscThread : public obase::FrameworkThread {
 public:
  MiscThread();
  ~MiscThread() override;

 private:
  void Init() override;
  void Cleanup() override;

  const int identifier_ = kThreadMisc;
};
