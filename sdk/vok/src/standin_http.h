// The stand-in's blocking HTTP exchanges with the fake meeting server (libcurl easy interface).
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace vok {
namespace internal {

struct HttpExchange {
  std::string url;
  bool post = true;
  std::vector<std::string> header_lines;  // "Name: value"
  std::string body;
  long timeout_ms = 15000;
  // Set from another thread to end the exchange early (it then fails with status 0).
  const std::atomic<bool>* abort = nullptr;
};

struct HttpResult {
  int status = 0;  // 0: the server was not reached or the exchange was aborted
  std::string body;
  std::string error;
};

// One transfer handle used for exchange after exchange, so its connection and name caches stay
// warm (the long poll's loop keeps one). Peer verification stays on; SSL_CERT_FILE and
// SSL_CERT_DIR name the trusted CAs when set.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResult Run(const HttpExchange& exchange);

 private:
  void* handle_;  // CURL*
};

// One exchange on a handle of its own.
HttpResult RunHttpExchange(const HttpExchange& exchange);

}  // namespace internal
}  // namespace vok
