// The one road by which the kit sends a meeting REST request: the request becomes one POST
// transfer on "http_trans_thread", and when it ends the matching reply is built, parsed and
// handed to the caller's completion on that thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "extension/callback/weak_callback.h"
#include "http/http_session_protocol_base.h"
#include "net/http/curl_http_request.h"
#include "net/http/url_session_manager.h"

namespace ovroom {

template <typename Request, typename Response>
using HttpRequestCompletion =
    std::function<void(const std::shared_ptr<Request>&, const std::shared_ptr<Response>&)>;

class HttpController : public obase::SupportWeakCallback {
 public:
  static constexpr int kRequestTimeoutMs = 15000;
  // The code a request gets when the transfer layer is not running: it never went out.
  static constexpr int kNotSentCode = 2;

  // The process-wide controller, created on first use; its teardown is registered with the
  // shared at-exit manager held by the kit root, after which a new call creates a new one.
  static HttpController* GetInstance();
  // Builds and publishes a controller (GetInstance calls it under its lock).
  static HttpController* CreateInstance();
  // The at-exit callback: unpublishes and deletes the controller, which stops the transfer
  // thread and drops the requests in flight without their completions.
  static void DestroyInstance(void* unused);

  // Starts the transfer and returns at once, from any thread. The completion runs later on
  // "http_trans_thread" (never inside this call), unless the controller is torn down first.
  template <typename Request, typename Response>
  void postRequest(const std::shared_ptr<Request>& request,
                   const HttpRequestCompletion<Request, Response>& completion) {
    net::HttpCompletionCallback on_done = obase::WeakCallback(
        GetWeakFlag(),
        [request, completion](std::shared_ptr<std::string> headers,
                              std::shared_ptr<std::string> body, bool success, int code) {
          HttpController::onResponse<Request, Response>(headers, body, success, code, request,
                                                        completion);
        });
    postTransfer(request, std::move(on_done));
  }

  // Builds the reply, lets it parse the code and the body (up to its first zero byte), and calls
  // the completion when there is one. Touches no controller state.
  template <typename Request, typename Response>
  static void onResponse(const std::shared_ptr<std::string>& /*headers*/,
                         const std::shared_ptr<std::string>& body, bool /*success*/, int code,
                         const std::shared_ptr<Request>& request,
                         const HttpRequestCompletion<Request, Response>& completion) {
    auto reply = std::make_shared<Response>();
    reply->parse(code, body ? std::string(body->c_str()) : std::string());
    if (completion) completion(request, reply);
  }

  // Shortens the whole-transfer limit of later requests; 0 restores 15000 ms.
  static void SetRequestTimeoutForTesting(int milliseconds);
  // Makes the next controller start without a transfer layer, as when its thread cannot start.
  static void SetNoTransferLayerForTesting(bool on);

  HttpController(const HttpController&) = delete;
  HttpController& operator=(const HttpController&) = delete;

 private:
  friend struct std::default_delete<HttpController>;

  HttpController();
  ~HttpController() override;

  void postTransfer(const std::shared_ptr<IHttpSessionRequest>& request,
                    net::HttpCompletionCallback completion);
  // Reports a request that cannot be sent, on the caller's task runner or a helper thread.
  static void CompleteUnsent(net::HttpCompletionCallback completion);

  // Set once at creation; empty when the transfer layer could not start.
  std::shared_ptr<net::IURLSessionManager> session_manager_;
  // Once per controller, so once in each kit's log.
  std::atomic<bool> plainHttpWarned_{false};
};

}  // namespace ovroom
