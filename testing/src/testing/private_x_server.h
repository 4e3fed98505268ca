// An Xvfb of a test's own, for tests that must do to a display what they cannot do to the shared
// one (kill it while windows are on it).
#pragma once

#include <sys/types.h>

#include <string>

namespace ov_testing {

class PrivateXServer {
 public:
  // Starts Xvfb with a 1280x800 screen on a free display number (it picks one and reports it);
  // `ok()` tells whether it came up.
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  // ":N".
  const std::string& display() const { return display_; }
  // Kills the server at once and reaps it, as a crash would.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace ov_testing
