// An Xvfb of a test's own, for tests that must do to a display what they cannot do to the shared
// one (kill it while windows are on it).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ov_testing {

// Where a server listens on the machine.
enum class XListening {
  kAbstractAndFile,  // the abstract socket "@/tmp/.X11-unix/X<n>" and the socket file, as by
                     // default
  kSocketFileOnly,   // "-nolisten local": the socket file alone, as hardened setups run it
  kTcpOnly,          // its TCP port 6000 + <n> on every address alone, no socket of its own
};

class PrivateXServer {
 public:
  // Starts Xvfb with a 1280x800 screen on a free display number (it picks one and reports it),
  // run by `user` (from root; ourselves when none), listening as `listening` says; `ok()` tells
  // whether it came up.
  explicit PrivateXServer(std::optional<uid_t> user = std::nullopt,
                          XListening listening = XListening::kAbstractAndFile);
  // Ends the server as Kill does.
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  // ":N".
  const std::string& display() const { return display_; }
  // Ends the server now and reaps it: its clients lose the display at once. It is asked to end
  // (SIGTERM), so that it removes its socket (/tmp/.X11-unix/X<n>) and lock file (/tmp/.X<n>-lock),
  // and killed only when it has not ended within a few seconds. Only the process that started the
  // server ends it: a forked copy of that process (a death test's child) leaves it alone.
  void Kill();

 private:
  pid_t pid_ = -1;
  pid_t starter_ = -1;
  std::string display_;
};

}  // namespace ov_testing
