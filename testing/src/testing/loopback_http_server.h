#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace ov_testing {

struct RecordedHttpRequest {
  std::string method;
  std::string target;  // path with query, as sent
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  int peer_port = 0;  // the client's end of the connection

  // The first header of that name (any case), or empty.
  std::string Header(const std::string& name) const;
  int HeaderCount(const std::string& name) const;
};

struct ScriptedHttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Held back before the status line (ends early when the server stops).
  int delay_ms = 0;
  // Closes the connection without sending anything.
  bool close_without_answer = false;
  // Sends the headers and only part of the announced body, then closes.
  bool truncate_body = false;
  // Held before the status line until ReleaseHeld lets it go (or the server stops, or the client
  // hangs up).
  bool hold = false;
  // Sends the headers and the first half of the body, then stalls this long before the rest;
  // -1 stalls until the server stops.
  int stall_ms = 0;
  // Sends no Content-Length: the body ends when the server closes the connection.
  bool unannounced_length = false;
  // Sends no Content-Length and the body again and again, until the client hangs up or the
  // server stops: a reply without end.
  bool endless_body = false;
};

using HttpHandler = std::function<ScriptedHttpReply(const RecordedHttpRequest&)>;

// Certificates made at run time by a throw-away test CA: the server certificate names
// "steadi.test", "localhost", 127.0.0.1 and ::1.
struct TestCertificates {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  // Made once per process in a folder of its own under $TMPDIR.
  static const TestCertificates& Get();
  // A TLS server context that presents the server certificate; throws when it cannot be made.
  SSL_CTX* NewServerContext() const;
};

// A small threaded HTTP/1.1 server on loopback (plain or TLS) with scripted answers per path,
// recording every request. One request per connection unless `keep_alive` is set.
//
// A process that exits with servers still running (a test child that calls exit() on purpose)
// stops each of them first, before the exit handlers of the C library and OpenSSL run: its
// connection threads would otherwise run on into freed OpenSSL state and destroyed statics.
// Statics first made after the first server are destroyed before that stop.
class LoopbackHttpServer {
 public:
  struct Options {
    bool tls = false;
    bool ipv6 = false;
    // Answers without "Connection: close" and reads further requests on the connection.
    bool keep_alive = false;
    // 0 takes a free port.
    int port = 0;
  };

  LoopbackHttpServer();
  explicit LoopbackHttpServer(const Options& options);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Runs when the server stops (destroyed, or at the exit), before it waits for its connections:
  // ends the waits of handlers that the server's own stop does not reach.
  void OnStop(std::function<void()> wake);

  // Handler for one path (without query); the default answers 404.
  void Handle(const std::string& path, HttpHandler handler);
  void HandleDefault(HttpHandler handler);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https, or [::1]).
  std::string BaseUrl() const;

  std::vector<RecordedHttpRequest> Requests();
  size_t RequestCount();
  // Waits (bounded) until at least `count` requests were recorded.
  bool WaitForRequests(size_t count, int timeout_ms = 10000);

  // Lets `count` held replies go, in no particular order; those not yet held take the rest.
  void ReleaseHeld(size_t count);
  // Lets every held reply go, now and later.
  void ReleaseAllHeld();
  // Replies waiting in `hold` now.
  size_t HeldCount();
  // The most replies ever held at once: the client's concurrency, seen from the server (a reply
  // leaves the count before it is sent).
  size_t MaxHeldCount();
  // Waits (bounded) until at least `count` replies are held.
  bool WaitForHeld(size_t count, int timeout_ms = 10000);

  // Connections accepted and not yet closed by the server, and the most there ever were. A
  // connection leaves the count only after the server closed it, so a client that opens the next
  // one as soon as it has its answer may briefly be counted twice.
  size_t ActiveConnections();
  size_t MaxActiveConnections();
  // Connections accepted since the start.
  size_t AcceptedConnections();
  // TLS handshakes that resumed an earlier session (of this server's session cache or tickets).
  size_t ResumedTlsSessions();
  bool WaitForActiveConnections(size_t count, int timeout_ms = 10000);
  bool WaitForActiveConnectionsAtMost(size_t count, int timeout_ms = 10000);

 private:
  struct TlsContext;
  // Ends the accept loop and every connection and waits for their threads; once, whoever comes
  // first of the destructor and the exit.
  void Stop();
  static void StopEveryServerAtExit();
  void AcceptLoop();
  void Serve(int fd);
  // False when the connection cannot carry another request.
  bool ServeOneRequest(int fd, SSL* ssl);
  bool WaitUnlessStopping(int delay_ms);
  // False when the server stopped or the client hung up first.
  bool WaitForRelease(int fd);

  Options options_;
  std::unique_ptr<TlsContext> tls_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  // Held through a stop, so a second one returns only after the first ended.
  std::mutex stop_mutex_;
  std::thread accept_thread_;
  std::mutex mutex_;
  std::vector<std::function<void()>> on_stop_;
  std::condition_variable changed_;
  std::map<std::string, HttpHandler> handlers_;
  HttpHandler default_handler_;
  std::vector<RecordedHttpRequest> requests_;
  struct ConnectionThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Joins the connection threads that have ended, so a long run keeps few of them.
  void ReapFinishedThreads();

  std::vector<ConnectionThread> connection_threads_;
  size_t release_tokens_ = 0;
  bool release_all_ = false;
  size_t held_ = 0;
  size_t max_held_ = 0;
  size_t active_connections_ = 0;
  size_t max_active_connections_ = 0;
  size_t accepted_connections_ = 0;
  size_t resumed_tls_sessions_ = 0;
  std::set<int> open_fds_;
};

}  // namespace ov_testing
