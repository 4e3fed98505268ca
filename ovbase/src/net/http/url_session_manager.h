#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "base/lock.h"
#include "extension/callback/weak_callback.h"
#include "extension/thread/framework_thread.h"
#include "net/http/curl_http_request.h"
#include "net/message_pump_uv.h"

namespace net {

class CurlNetworkSessionManager;

class IURLSessionManager {
 public:
  virtual bool Init(int limit) = 0;
  // Hands the request to the transfer thread; returns its id at once.
  virtual uint32_t PostRequest(const std::shared_ptr<CurlHttpRequest>& request) = 0;
  // Ends a running request early (its completion reports the never-started code 2, or the status
  // already read); an unknown id does nothing.
  virtual void RemoveRequest(uint32_t id) = 0;
  // The posted request of that id while it is alive; empty otherwise.
  virtual std::shared_ptr<CurlHttpRequest> GetRequest(uint32_t id) = 0;
  virtual ~IURLSessionManager() = default;
};

// Runs the HTTP transfers of the process on one thread, "http_trans_thread", whose message loop
// is driven by libuv. At most 63 transfers (or the limit given) run at once; the rest wait first
// in, first out. Completions run as tasks on that thread. Destroying the manager stops the thread
// and drops the transfers still in flight without their completions; it must therefore not be
// destroyed on its own transfer thread (that would wait for itself, a fatal check).
class URLSessionManager : public IURLSessionManager, public obase::SupportWeakCallback {
 public:
  static constexpr char kThreadName[] = "http_trans_thread";

  // A running manager, or empty when its thread could not start. -1 and anything above 63 mean 63.
  static std::shared_ptr<IURLSessionManager> Create(int limit);

  URLSessionManager();
  ~URLSessionManager() override;

  bool Init(int limit) override;
  uint32_t PostRequest(const std::shared_ptr<CurlHttpRequest>& request) override;
  void RemoveRequest(uint32_t id) override;
  std::shared_ptr<CurlHttpRequest> GetRequest(uint32_t id) override;

  // The number of ids the manager still keeps.
  size_t RequestTableSize();

 private:
  struct RequestTable;

  // The transfer thread's loop while the thread runs; empty otherwise.
  std::shared_ptr<MessageLoopCurrentForUV> TransferLoop();
  void OnThreadInit();
  void OnThreadCleanUp();

  std::shared_ptr<RequestTable> table_;
  std::unique_ptr<obase::FrameworkThread> thread_;
  std::mutex loop_lock_;
  std::shared_ptr<MessageLoopCurrentForUV> loop_;
  // Lives on the transfer thread only.
  std::unique_ptr<CurlNetworkSessionManager> driver_;
  int limit_ = -1;
};

}  // namespace net
