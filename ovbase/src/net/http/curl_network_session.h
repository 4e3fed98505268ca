#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>

namespace net {

// One transfer as the transfer driver sees it. Always owned through a shared pointer.
class CurlNetworkSession : public std::enable_shared_from_this<CurlNetworkSession> {
 public:
  // libcurl's code for a failed initialisation: the result of a transfer that never ran.
  static constexpr int kResultNeverStarted = 2;

  CurlNetworkSession();
  virtual ~CurlNetworkSession();
  CurlNetworkSession(const CurlNetworkSession&) = delete;
  CurlNetworkSession& operator=(const CurlNetworkSession&) = delete;

  // Sets the easy handle's options.
  virtual bool Init() { return true; }
  // The transfer ended with libcurl's result 0.
  virtual void OnSuccess() {}
  // It ended otherwise.
  virtual void OnFailure() {}
  // Right after the easy handle was cleaned up.
  virtual void OnRemoved() {}
  // Once, when the transfer enters the driver's queue.
  virtual void OnQueued() {}

  // Creates the easy handle with the low-speed abort and runs Init; false when either fails.
  bool CreateHandle();
  // Cleans up the easy handle, then OnRemoved.
  void ReleaseHandle();
  // Releases the handle at teardown: the owner hears nothing.
  void Abandon();

  CURL* handle() const { return handle_; }
  int result() const { return result_; }
  void set_result(int result) { result_ = result; }
  uint32_t id() const { return id_; }
  bool abandoned() const { return abandoned_; }

 protected:
  // Low-speed abort: below 10 bytes per second for 60 seconds.
  long low_speed_limit_ = 10;
  long low_speed_time_ = 60;

 private:
  int result_ = kResultNeverStarted;
  CURL* handle_ = nullptr;
  bool abandoned_ = false;
  const uint32_t id_;
};

}  // namespace net
