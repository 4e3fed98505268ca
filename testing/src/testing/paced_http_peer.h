// A plain HTTP/1.1 peer on 127.0.0.1 that moves the bodies under one path only as far as the test
// lets them: it reads a request's body to a path there, or sends its reply body, no further than
// Allow granted, as a server that stops reading an upload or sending a download partway and goes
// on when told. Its receive buffer is small, so what it did not read stays with the sender. Every
// other request is read whole and answered at once with {"code":200,"msg":"success","ret":{}}.
// One request per connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/wait.h"

namespace ov_testing {

class PacedHttpPeer {
 public:
  // A GET of a path that starts with `paced_prefix` gets `download_body`; a request with a body to
  // one gets `upload_reply` once the whole body came.
  PacedHttpPeer(std::string paced_prefix, std::string download_body, std::string upload_reply);
  // Ends every connection where it stands.
  ~PacedHttpPeer();
  PacedHttpPeer(const PacedHttpPeer&) = delete;
  PacedHttpPeer& operator=(const PacedHttpPeer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // Lets `bytes` more of the paced bodies move.
  void Allow(size_t bytes);
  // Lets every paced body move to its end, now and later.
  void AllowAll();
  // The bytes of paced bodies read or sent so far.
  size_t Moved();
  // Waits (bounded) until at least `bytes` moved.
  bool WaitForMoved(size_t bytes, std::chrono::milliseconds limit = kWaitLimit);
  // The paths of the other requests, in the order they were answered.
  std::vector<std::string> AnsweredPaths();

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Reads `length` body bytes, paced or not; false when the connection ended first.
  bool ReadBody(int fd, size_t length, bool paced);
  bool SendPaced(int fd, const std::string& body);
  // The bytes that may move now, at most `wanted`; 0 once stopping.
  size_t AwaitAllowance(size_t wanted);
  void NoteMoved(size_t bytes);

  const std::string paced_prefix_;
  const std::string download_body_;
  const std::string upload_reply_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  size_t allowed_ = 0;
  size_t moved_ = 0;
  std::vector<std::string> answered_paths_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

}  // namespace ov_testing
