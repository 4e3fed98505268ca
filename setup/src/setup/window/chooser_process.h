// A chooser program run as our child: its standard output is collected until it exits, and
// another thread can end it early. One run per object.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

class ChooserProcess {
 public:
  // What keeps Run from starting `program`, found as Run finds it (platform::OpenProgram): a name
  // with a '/' as it is, any other as an executable file in PATH (as root in the system's folders).
  struct Obstacle {
    std::string missing;  // `program` when there is no such program to start, else empty
    // Why, found, it is not started (as root: another user can change it or a folder on its way),
    // else empty.
    std::string refused;
  };
  static Obstacle Check(const std::string& program);

  ChooserProcess();
  ~ChooserProcess();
  ChooserProcess(const ChooserProcess&) = delete;
  ChooserProcess& operator=(const ChooserProcess&) = delete;

  // Runs argv[0] (found and opened by platform::OpenProgram, that very file started: as root only
  // one no other user can change) with standard input and error on /dev/null, in a process group
  // of its own, and waits for it; it is killed if this thread ends first (the process's end). Its
  // window is shown with the rights and environment of the X server's owner
  // (platform::RightsForDisplayProgram): as root on another user's display, theirs, never root's;
  // not at all where the display's owner is not known. A program not run is logged. True when it
  // exited with
  // status 0; `output` gets what it wrote (at most 1 MiB). False when it could not start, failed,
  // wrote more, was killed or was cancelled.
  bool Run(const std::vector<std::string>& argv, std::string* output);
  // Ends the run from any thread: the child's group gets SIGTERM and Run returns false. A cancel
  // before Run makes Run return false at once.
  void Cancel();

 private:
  // Reads the child's output until it ends or a cancel arrives; false on a cancel or when it
  // writes more than an answer holds.
  bool ReadOutput(int fd, std::string* output);

  // Waits until the child exits; false when a cancel came first.
  bool WaitForExitOrCancel(pid_t pid);

  int cancel_pipe_[2] = {-1, -1};
  std::atomic<bool> cancelled_{false};
};
