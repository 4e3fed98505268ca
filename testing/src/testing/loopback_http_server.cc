/*
 * Runs an HTTP/1.1 server on the loopback address, with optional TLS from certificates made on
 * first use. One thread accepts connections and gives each its own thread, which reads a request,
 * asks the handler for its path, records the request and sends the reply as scripted: held,
 * delayed, cut short, stalled or endless. mutex_ guards the handlers, the record and the counters,
 * and changed_ wakes the waiters when they move. Stop() ends the threads in a fixed order, from
 * the destructor or at process exit, whichever comes first.
 */
#include "testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"

namespace ov_testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  Check(key != nullptr, "key generation");
  return key;
}

// The context names both issuer and subject, because values such as "hash" and "keyid" are
// computed from those certificates. X509_add_ext stores a copy, so the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Returns an unsigned certificate that the caller owns, self-issued when issuer is null.
// Extensions must be added before signing, since the signature covers them.
X509* NewCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, long serial) {
  X509* cert = X509_new();
  // Version numbers count from 0, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starting an hour back tolerates small clock differences, and the certificate lasts a week from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Writes whichever of the two is not null. The key goes out unencrypted, so loading it needs no
// passphrase.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "open pem");
  if (cert) PEM_write_X509(file, cert);
  if (key) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

// Sends everything or returns false, over TLS when ssl is set and over the bare socket otherwise.
// A partial write just moves the offset on.
bool SendAll(int fd, SSL* ssl, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // The 1 MiB cap keeps the length within the int that SSL_write takes.
    const int chunk = static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 20));
    const int result = ssl ? SSL_write(ssl, data.data() + sent, chunk)
                           : static_cast<int>(::send(fd, data.data() + sent, chunk, MSG_NOSIGNAL));
    if (result <= 0) return false;
    sent += static_cast<size_t>(result);
  }
  return true;
}

int Receive(int fd, SSL* ssl, char* buffer, int size) {
  return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, size, 0));
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Reads one request; false when the peer closed or sent something unreadable.
bool ReadRequest(int fd, SSL* ssl, RecordedHttpRequest& request) {
  std::string data;
  char buffer[16384];
  size_t header_end;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int got = Receive(fd, ssl, buffer, sizeof(buffer));
    if (got <= 0) return false;
    data.append(buffer, got);
  }
  const std::string head = data.substr(0, header_end);
  // The last read may have gone past the blank line, so the start of the body can already be here.
  std::string body = data.substr(header_end + 4);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return false;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  const size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  size_t content_length = 0;
  // head excludes the blank line's CRLF, so the last header line has no "\r\n" after it. line_end
  // is then npos, and the loop ends once that line is handled.
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    if (strcasecmp(request.headers.back().first.c_str(), "Content-Length") == 0) {
      content_length = std::strtoul(request.headers.back().second.c_str(), nullptr, 10);
    }
  }
  while (body.size() < content_length) {
    const int got = Receive(fd, ssl, buffer, sizeof(buffer));
    if (got <= 0) return false;
    body.append(buffer, got);
  }
  // The body is cut to the announced length, so it is empty when no Content-Length was sent.
  request.body = body.substr(0, content_length);
  return true;
}

// The servers not yet destroyed, for the stop at exit, with the process that runs their threads (a
// forked child has none of them). Never destroyed itself: a server may be destroyed during the
// exit, after the static destructors ran.
struct LiveServers {
  std::mutex mutex;
  std::map<LoopbackHttpServer*, pid_t> servers;
};

LiveServers& TheLiveServers() {
  static LiveServers* const live = new LiveServers();
  return *live;
}

// A thread that exits the process (a handler that calls exit()) never resumes: it is left as is.
void JoinUnlessThisThread(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace

// Names compare without regard to case, and the first match wins. A missing header and an empty
// one both give "", which HeaderCount() can tell apart.
std::string RecordedHttpRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  }
  return std::string();
}

int RecordedHttpRequest::HeaderCount(const std::string& name) const {
  int count = 0;
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) ++count;
  }
  return count;
}

// Makes a CA and a server certificate signed by it, once per process, and writes them as PEM
// files. Static initialisation lets concurrent first callers wait for the one that is making them.
// If a step throws, the next call tries again.
const TestCertificates& TestCertificates::Get() {
  static const TestCertificates* certificates = [] {
    static TempDir folder;
    auto* made = new TestCertificates();
    made->ca_file = folder.Child("test-ca.pem");
    made->cert_file = folder.Child("server-cert.pem");
    made->key_file = folder.Child("server-key.pem");
    EVP_PKEY* ca_key = NewKey();
    X509* ca = NewCertificate(ca_key, "ov test CA", nullptr, 1);
    AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needed before the server's "keyid" extension below, which copies this identifier from the
    // CA.
    AddExtension(ca, ca, NID_subject_key_identifier, "hash");
    Check(X509_sign(ca, ca_key, EVP_sha256()) > 0, "sign CA");
    EVP_PKEY* server_key = NewKey();
    X509* server = NewCertificate(server_key, "steadi.test", ca, 2);
    AddExtension(server, ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server, ca, NID_ext_key_usage, "serverAuth");
    // Clients check the address they connected to against this list, so it names both loopback
    // addresses besides the host names.
    AddExtension(server, ca, NID_subject_alt_name,
                 "DNS:steadi.test,DNS:localhost,IP:127.0.0.1,IP:::1");
    AddExtension(server, ca, NID_authority_key_identifier, "keyid");
    Check(X509_sign(server, ca_key, EVP_sha256()) > 0, "sign server");
    WritePem(made->ca_file, ca, nullptr);
    WritePem(made->cert_file, server, nullptr);
    WritePem(made->key_file, nullptr, server_key);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return made;
  }();
  return *certificates;
}

struct LoopbackHttpServer::TlsContext {
  SSL_CTX* context = nullptr;
  ~TlsContext() {
    if (context) SSL_CTX_free(context);
  }
};

// Returns a context that the caller must free. On failure it frees the context itself before
// throwing.
SSL_CTX* TestCertificates::NewServerContext() const {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_file(context, cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (context) SSL_CTX_free(context);
    throw std::runtime_error("loopback server: TLS set-up failed");
  }
  return context;
}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options()) {}

LoopbackHttpServer::LoopbackHttpServer(const Options& options) : options_(options) {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] {
    // OpenSSL registers its cleanup when it is first set up: set up first, it cleans up after
    // the servers stopped.
    OPENSSL_init_ssl(0, nullptr);
    std::atexit(&LoopbackHttpServer::StopEveryServerAtExit);
  });
  // A client that hangs up (a rejected certificate, a time-out) must not kill the test process
  // through a TLS write.
  ::signal(SIGPIPE, SIG_IGN);
  if (options_.tls) {
    tls_ = std::make_unique<TlsContext>();
    tls_->context = TestCertificates::Get().NewServerContext();
  }
  listen_fd_ = ::socket(options_.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("loopback server: socket failed");
  const int reuse = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  const uint16_t port = htons(static_cast<uint16_t>(options_.port));
  int bound;
  // errno is kept because the getsockname call that follows may overwrite it before the error is
  // reported.
  int bind_error;
  if (options_.ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = port;
    bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    bind_error = errno;
    socklen_t length = sizeof(address);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // When the requested port is 0, the kernel picks a free one, and this reads back which.
    port_ = ntohs(address.sin6_port);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = port;
    bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    bind_error = errno;
    socklen_t length = sizeof(address);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  if (bound != 0 || ::listen(listen_fd_, 64) != 0) {
    const int error = bound != 0 ? bind_error : errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::string("loopback server: cannot listen on ") +
                             (options_.ipv6 ? "[::1]:" : "127.0.0.1:") +
                             std::to_string(options_.port) + ": " + std::strerror(error));
  }
  // The socket is already listening, so a client can connect as soon as the constructor returns,
  // even if the thread has yet to run.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  LiveServers& live = TheLiveServers();
  std::lock_guard<std::mutex> hold(live.mutex);
  // The process id lets the stop at exit pass over servers that a forked child merely inherited.
  live.servers.emplace(this, ::getpid());
}

// The listening descriptor is closed after Stop(), so that its number can't be reused for
// something else while the accept loop still uses it.
LoopbackHttpServer::~LoopbackHttpServer() {
  // An exit under way waits for this stop before it goes on.
  Stop();
  {
    LiveServers& live = TheLiveServers();
    std::lock_guard<std::mutex> hold(live.mutex);
    live.servers.erase(this);
  }
  ::close(listen_fd_);
}

void LoopbackHttpServer::StopEveryServerAtExit() {
  LiveServers& live = TheLiveServers();
  // Held through all the stops, so a destructor on another thread waits at its erase and the
  // server stays alive until its stop is done.
  std::lock_guard<std::mutex> hold(live.mutex);
  for (const auto& [server, process] : live.servers) {
    // After a fork the child has none of the server's threads, and joining them there could wait
    // forever.
    if (process == ::getpid()) server->Stop();
  }
}

// Ends the threads in order: set the flag, wake the waiters, stop accepting, then shut the open
// connections. A second caller waits on stop_mutex_ until the first has finished, then returns at
// once.
void LoopbackHttpServer::Stop() {
  std::lock_guard<std::mutex> once(stop_mutex_);
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // The hooks are copied so that they run without mutex_ and may call methods that lock it. A
    // hook added after this point is not called.
    wakes = on_stop_;
  }
  changed_.notify_all();
  for (const auto& wake : wakes) wake();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // With the accept thread gone, no connection can be added behind the steps below.
  JoinUnlessThisThread(accept_thread_);
  {
    // Connections waiting for a client's next request, or in a handshake, end now.
    std::lock_guard<std::mutex> lock(mutex_);
    // Serve() takes a descriptor out of the set before closing it, so a number found here still
    // belongs to this server.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  std::vector<ConnectionThread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads are moved out and joined without the lock, because each needs mutex_ in Serve()
    // to finish.
    threads.swap(connection_threads_);
  }
  for (auto& connection : threads) JoinUnlessThisThread(connection.thread);
}

void LoopbackHttpServer::OnStop(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_stop_.push_back(std::move(wake));
}

void LoopbackHttpServer::Handle(const std::string& path, HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Matches the exact path without its query, and replaces an earlier handler. A request that has
  // already picked its handler keeps the old one.
  handlers_[path] = std::move(handler);
}

void LoopbackHttpServer::HandleDefault(HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_handler_ = std::move(handler);
}

std::string LoopbackHttpServer::BaseUrl() const {
  return std::string(options_.tls ? "https" : "http") + "://" +
         (options_.ipv6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(port_);
}

std::vector<RecordedHttpRequest> LoopbackHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::RequestCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// Counts from the server's start, so requests recorded earlier satisfy it at once. A request is
// counted once its handler has returned, whether or not its reply was sent.
bool LoopbackHttpServer::WaitForRequests(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= count; });
}

void LoopbackHttpServer::ReleaseHeld(size_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tokens add up and don't expire: ReleaseHeld(2) with one request held frees it and lets the
    // next one through without waiting.
    release_tokens_ += count;
  }
  changed_.notify_all();
}

void LoopbackHttpServer::ReleaseAllHeld() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Holds that begin later pass at once too, without using up tokens.
    release_all_ = true;
  }
  changed_.notify_all();
}

size_t LoopbackHttpServer::HeldCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

size_t LoopbackHttpServer::MaxHeldCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_held_;
}

bool LoopbackHttpServer::WaitForHeld(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return held_ >= count; });
}

size_t LoopbackHttpServer::ActiveConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_connections_;
}

size_t LoopbackHttpServer::AcceptedConnections() {
  // Counted at accept, so a connection whose TLS handshake fails is included.
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_connections_;
}

size_t LoopbackHttpServer::ResumedTlsSessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resumed_tls_sessions_;
}

size_t LoopbackHttpServer::MaxActiveConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return max_active_connections_;
}

bool LoopbackHttpServer::WaitForActiveConnections(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return active_connections_ >= count; });
}

bool LoopbackHttpServer::WaitForActiveConnectionsAtMost(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return active_connections_ <= count; });
}

// Blocks a reply until it is released, and returns false when the server stops or the client
// leaves. An abandoned hold uses no token, so the token stays for another request.
bool LoopbackHttpServer::WaitForRelease(int fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++held_;
  max_held_ = std::max(max_held_, held_);
  // Wakes WaitForHeld(), which watches held_.
  changed_.notify_all();
  bool peer_gone = false;
  const auto released = [&] { return stopping_.load() || release_all_ || release_tokens_ > 0; };
  // Looks at the socket now and then: a client that hangs up ends the hold.
  while (!changed_.wait_for(lock, std::chrono::milliseconds(20), released)) {
    // POLLRDHUP reports that the peer closed its sending side, without reading any data. The zero
    // timeout keeps the poll from blocking while mutex_ is held.
    pollfd watched{fd, POLLRDHUP, 0};
    if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      peer_gone = true;
      break;
    }
  }
  --held_;
  if (stopping_ || peer_gone) return false;
  if (!release_all_) --release_tokens_;
  return true;
}

// True when the whole delay has passed, false as soon as Stop() sets its flag. The predicate makes
// other notifications on changed_ go unheeded.
bool LoopbackHttpServer::WaitUnlessStopping(int delay_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(delay_ms),
                            [&] { return stopping_.load(); });
}

void LoopbackHttpServer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Stop() shuts the listening socket down, which makes accept4 fail and brings the loop here.
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Done at each new connection, so finished threads don't pile up in a long test.
    ReapFinishedThreads();
    // A silent client must not hold a connection thread forever.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A connection that arrives during a stop is closed without being counted or given a thread.
      if (stopping_) {
        ::close(fd);
        return;
      }
      ++active_connections_;
      ++accepted_connections_;
      max_active_connections_ = std::max(max_active_connections_, active_connections_);
      open_fds_.insert(fd);
      // Shared between the thread and its list entry, because entries move about within the vector
      // and between vectors while the thread runs.
      auto done = std::make_shared<std::atomic<bool>>(false);
      connection_threads_.push_back(ConnectionThread{std::thread([this, fd, done] {
                                                       Serve(fd);
                                                       *done = true;
                                                     }),
                                                     done});
    }
    changed_.notify_all();
  }
}

void LoopbackHttpServer::ReapFinishedThreads() {
  std::vector<ConnectionThread> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Puts the running threads first and the finished ones behind them, then moves out that tail.
    auto still_running = std::partition(connection_threads_.begin(), connection_threads_.end(),
                                        [](const ConnectionThread& c) { return !*c.done; });
    std::move(still_running, connection_threads_.end(), std::back_inserter(finished));
    connection_threads_.erase(still_running, connection_threads_.end());
  }
  // Joined outside the lock. Setting the done flag is the last thing such a thread does, so the
  // join returns almost at once.
  for (auto& connection : finished) connection.thread.join();
}

// Runs on the connection's own thread, from the handshake to the close. A failed handshake skips
// the requests but still goes through the clean-up, so the counters stay right.
void LoopbackHttpServer::Serve(int fd) {
  SSL* ssl = nullptr;
  bool handshaken = true;
  if (tls_) {
    ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ssl = nullptr;
      handshaken = false;
    } else if (SSL_session_reused(ssl)) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++resumed_tls_sessions_;
    }
  }
  if (handshaken) {
    // ServeOneRequest() returns true when the connection can carry another request, so the loop
    // body is empty.
    while (ServeOneRequest(fd, ssl) && options_.keep_alive && !stopping_) {
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the close: the kernel may give the number to a new socket, which Stop()
    // would then shut down by mistake.
    open_fds_.erase(fd);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lowered after the close, so that whoever waits for the count to fall finds the socket really
    // closed.
    --active_connections_;
  }
  changed_.notify_all();
}

// Reads, records and answers one request. False means that the connection must end, either because
// something failed or because the scripted reply calls for it.
bool LoopbackHttpServer::ServeOneRequest(int fd, SSL* ssl) {
  RecordedHttpRequest request;
  if (!ReadRequest(fd, ssl, request)) return false;
  // Used for IPv6 peers as well: getpeername cuts the address to fit, and the port sits at the
  // same offset in both structures.
  sockaddr_in peer{};
  socklen_t peer_length = sizeof(peer);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0)
    request.peer_port = ntohs(peer.sin_port);
  HttpHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = handlers_.find(request.path);
    // Copied so that the handler runs without mutex_ and may call the server's own methods.
    handler = found != handlers_.end() ? found->second : default_handler_;
  }
  ScriptedHttpReply reply;
  if (handler) {
    reply = handler(request);
  } else {
    reply.status = 404;
    reply.reason = "Not Found";
    reply.body = "not found";
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded after the handler but before any hold or delay, so a test can wait for the request
    // and then release it. A handler does not find its own request in Requests().
    requests_.push_back(request);
  }
  changed_.notify_all();
  const bool released = !reply.hold || WaitForRelease(fd);
  // The hold comes first, and the delay starts counting once it is released.
  if (!released || (reply.delay_ms > 0 && !WaitUnlessStopping(reply.delay_ms))) return false;
  if (reply.close_without_answer) return false;
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& header : reply.headers) {
    response += header.first + ": " + header.second + "\r\n";
  }
  // Without a Content-Length, closing the connection is what marks the end of the body, so this
  // branch returns false.
  if (reply.unannounced_length || reply.endless_body) {
    response += "Connection: close\r\n\r\n";
    bool sent = SendAll(fd, ssl, response + reply.body);
    // Repeats the body until the client goes away or the server stops. An empty body is left out,
    // as it would loop without sending anything.
    while (sent && reply.endless_body && !reply.body.empty() && !stopping_) {
      sent = SendAll(fd, ssl, reply.body);
    }
    return false;
  }
  response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  response += options_.keep_alive ? "\r\n" : "Connection: close\r\n\r\n";
  if (reply.stall_ms != 0) {
    // Headers and half the body, then silence: the client sees a transfer that stalls.
    const size_t half = reply.body.size() / 2;
    const bool sent = SendAll(fd, ssl, response + reply.body.substr(0, half));
    // A negative stall lasts a day, 86,400,000 ms, which fits in an int. Stop() still ends it
    // early.
    const int stall = reply.stall_ms < 0 ? 24 * 3600 * 1000 : reply.stall_ms;
    // With truncate_body also set, the connection closes right after the first half, without the
    // silence.
    if (!sent || reply.truncate_body || !WaitUnlessStopping(stall)) return false;
    return SendAll(fd, ssl, reply.body.substr(half));
  }
  if (reply.truncate_body) {
    // The header announced the full length, so a 5-byte body that ends after 2 reaches the client
    // as an incomplete transfer.
    SendAll(fd, ssl, response + reply.body.substr(0, reply.body.size() / 2));
    return false;
  }
  return SendAll(fd, ssl, response + reply.body);
}

}  // namespace ov_testing
