#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace ov_testing {

// A keep-alive HTTP/1.1 server on 127.0.0.1 (plain or TLS with the test certificates) that
// answers every request with one fixed body, from one thread waiting on epoll. It spends far less
// per request than an HTTP client does, so a client measured against it is what is measured.
// Counts the connections it accepted, the requests it answered and the TLS handshakes that
// resumed an earlier session.
class EpollHttpServer {
 public:
  struct Options {
    bool tls = false;
    // Answers with "Connection: close" and closes after each answer, so that every request comes
    // on a new connection (with TLS: a new handshake, which may resume a session).
    bool close_each = false;
    std::string body = "{\"code\":200}";
    // Takes request bodies without keeping them, so a body of any size costs no memory: only their
    // bytes are counted (BodyBytes), and a request is kept and compared without its body.
    bool discard_bodies = false;
  };

  explicit EpollHttpServer(const Options& options);
  ~EpollHttpServer();
  EpollHttpServer(const EpollHttpServer&) = delete;
  EpollHttpServer& operator=(const EpollHttpServer&) = delete;

  // "http://127.0.0.1:<port>" or "https://...".
  std::string BaseUrl() const;
  size_t AcceptedConnections() const { return accepted_.load(); }
  size_t AnsweredRequests() const { return answered_.load(); }
  size_t ResumedTlsSessions() const { return resumed_.load(); }
  // The bytes of request bodies taken, with discard_bodies.
  size_t BodyBytes() const { return body_bytes_.load(); }
  // The first request it answered, byte for byte, and how many answered after it differed from
  // it: a client that sends one request over and over puts the same bytes on the wire each time.
  std::string FirstRequest() const;
  size_t RequestsUnlikeFirst() const { return unlike_first_.load(); }

 private:
  struct Connection;
  struct TlsContext;

  void Loop();
  void Accept();
  // False when the connection is to be closed.
  bool OnReady(Connection* connection);
  bool Handshake(Connection* connection);
  bool ReadAvailable(Connection* connection);
  // Adds bytes read to the connection's requests, a discarded body left out.
  void Take(Connection* connection, const char* data, size_t size);
  // The next complete request out of what came; false when none is.
  bool TakeRequest(Connection* connection, std::string* request);
  void AnswerComplete(Connection* connection);
  void NoteRequest(const std::string& request);
  bool WritePending(Connection* connection);
  void WatchFor(Connection* connection, bool want_write);
  void Close(Connection* connection);

  Options options_;
  std::unique_ptr<TlsContext> tls_;
  std::string reply_;
  int listen_fd_ = -1;
  int epoll_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> answered_{0};
  std::atomic<size_t> resumed_{0};
  std::atomic<size_t> unlike_first_{0};
  std::atomic<size_t> body_bytes_{0};
  // Written once by the server's thread; read by others under the lock.
  mutable std::mutex first_request_lock_;
  std::string first_request_;
  // Owned and used by the server's thread alone.
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::thread thread_;
};

}  // namespace ov_testing
