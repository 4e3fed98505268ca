// The stand-in's HTTP exchanges with the fake meeting server (libcurl, one transfer at a time on
// a multi handle, so that another thread can end it at once).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

// A file's body moves in pieces this large, read or written between two waits for the socket (at
// each of which the process's exit may stop the thread), so memory stays bounded whatever the
// size. Once the process's exit began, an exchange keeps no further piece of a reply.
constexpr long kFilePieceBytes = 512 * 1024;

// The largest reply body an exchange keeps, as the kit's REST transfers have it: a length
// announced above it fails before any byte, an unannounced one once it passes.
constexpr size_t kDefaultMaxBodyBytes = 64u << 20;
// For every exchange started after the call; 0 restores the default.
void SetMaxBodyBytes(size_t bytes);
// Runs on the exchange's thread before each piece of a reply body is kept (in memory or in its
// file); null: none. A test holds the memory or the disk there.
void SetReplyPieceHookForTesting(void (*hook)());

struct HttpExchange {
  std::string url;
  bool post = true;
  std::vector<std::string> header_lines;  // "Name: value"
  std::string body;
  // A posted body read as it is sent from this open file, positioned at its start, `upload_bytes`
  // long (in place of `body`); -1: none. A file that ends sooner or cannot be read fails the
  // exchange.
  int upload_fd = -1;
  int64_t upload_bytes = 0;
  // The reply body written to this open file as it comes, with no cap but the disk's (in place of
  // HttpResult::body); -1: none.
  int download_fd = -1;
  // The longest the exchange may take; 0: no limit, for a body of any size (the transfer is still
  // given up once no piece of a body was read or kept for kStalledSeconds). Both are judged on
  // base::TimeTicks, which tests drive.
  long timeout_ms = 15000;
  // Ends the exchange early (it then fails with status 0).
  TransferAbort* abort = nullptr;
};

// An exchange without a time limit is given up once no byte moved for this long.
constexpr long kStalledSeconds = 15;

struct HttpResult {
  // 0: no whole reply came (the server was not reached, the exchange was aborted, or the body
  // passed the cap)
  int status = 0;
  std::string body;
  std::string error;
  bool body_too_large = false;
  // The file given for the request or reply body could not be read or written.
  bool file_failed = false;
};

// The codes of an exchange that brought no whole reply: the server was not reached (or the exchange
// was ended early), or what came could not be read or kept (a body past the cap, a file that
// failed).
constexpr int kUnreachableCode = 408;
constexpr int kUnreadableCode = 500;
// The code of an exchange that brought no whole reply, else its HTTP status.
int TransportCode(const HttpResult& result);

class ExchangeLimits;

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
  // Drives the added transfer to its end; CURLE_ABORTED_BY_CALLBACK when aborted,
  // CURLE_OPERATION_TIMEDOUT past a limit.
  int Perform(TransferAbort* abort, const ExchangeLimits& limits);

  void* handle_;  // CURL*
  void* multi_;   // CURLM*
};

// One exchange on a handle of its own.
HttpResult RunHttpExchange(const HttpExchange& exchange);

}  // namespace internal
}  // namespace vok
