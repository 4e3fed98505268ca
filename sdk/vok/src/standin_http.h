// The stand-in's HTTP exchanges with the fake meeting server (libcurl, one transfer at a time on
// a multi handle, so that another thread can end it at once).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vok {
namespace internal {

// Ends the exchanges that carry it, from any thread: one under way is woken and ends at once
// (not at libcurl's next progress call), and a later one does not start. Stays aborted.
class TransferAbort {
 public:
  void Abort();
  bool aborted() const { return aborted_.load(); }

 private:
  friend class HttpClient;
  // Registers the multi handle an exchange waits on; false when already aborted.
  bool Watch(void* multi);
  void Unwatch();

  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  void* watched_ = nullptr;  // CURLM* of the exchange under way
};

// The largest reply body an exchange keeps, as the kit's REST transfers have it: a length
// announced above it fails before any byte, an unannounced one once it passes.
constexpr size_t kDefaultMaxBodyBytes = 64u << 20;
// For every exchange started after the call; 0 restores the default.
void SetMaxBodyBytes(size_t bytes);

struct HttpExchange {
  std::string url;
  bool post = true;
  std::vector<std::string> header_lines;  // "Name: value"
  std::string body;
  long timeout_ms = 15000;
  // Ends the exchange early (it then fails with status 0).
  TransferAbort* abort = nullptr;
};

struct HttpResult {
  // 0: no whole reply came (the server was not reached, the exchange was aborted, or the body
  // passed the cap)
  int status = 0;
  std::string body;
  std::string error;
  bool body_too_large = false;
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
  // Drives the added transfer to its end; CURLE_ABORTED_BY_CALLBACK when aborted.
  int Perform(TransferAbort* abort);

  void* handle_;  // CURL*
  void* multi_;   // CURLM*
};

// One exchange on a handle of its own.
HttpResult RunHttpExchange(const HttpExchange& exchange);

}  // namespace internal
}  // namespace vok
