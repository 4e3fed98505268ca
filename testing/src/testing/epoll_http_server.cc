/*
 * Runs a one-thread HTTP server that answers requests with one prebuilt reply. The constructor
 * listens and starts the thread; Loop waits on epoll and passes each ready connection to OnReady,
 * which moves the handshake on, sends what is left of a reply, or reads, answers and writes. A
 * step returns false to have Loop close the connection. Connections belong to that thread until
 * the destructor has joined it, while the counters are atomic and the first request has a lock, so
 * that other threads can read them.
 */
#include "testing/epoll_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "testing/loopback_http_server.h"

namespace ov_testing {
namespace {

// The Content-Length of the head that ends at `end` in `data` (0 without one).
size_t BodyLength(const std::string& data, size_t end) {
  size_t body = 0;
  // The first CRLF ends the request line, so each pass looks at the header after `line`; the CRLF
  // at `end` stops the loop. If the header is repeated, the last one counts.
  for (size_t line = data.find("\r\n"); line < end; line = data.find("\r\n", line + 2)) {
    static const char kName[] = "content-length:";
    if (strncasecmp(data.c_str() + line + 2, kName, sizeof(kName) - 1) == 0) {
      body = std::strtoul(data.c_str() + line + 2 + sizeof(kName) - 1, nullptr, 10);
    }
  }
  return body;
}

// The length of the first complete request in `data` (headers and a Content-Length body), or 0.
size_t CompleteRequestLength(const std::string& data) {
  const size_t end = data.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  // For "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n" `end` is 34, so the request is complete at
  // 34 + 4 + 5 = 43 bytes.
  const size_t total = end + 4 + BodyLength(data, end);
  return data.size() >= total ? total : 0;
}

}  // namespace

struct EpollHttpServer::TlsContext {
  SSL_CTX* context = nullptr;
  ~TlsContext() {
    if (context) SSL_CTX_free(context);
  }
};

// One client's state. `in` gathers whole requests, or with discard_bodies only a head that has not
// ended yet; `out` holds reply bytes not yet sent.
struct EpollHttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshaken = false;
  std::string in;
  std::string out;
  // With discard_bodies: the requests taken whole (their heads), the head of the one whose body
  // is coming, and that body's bytes still to come.
  std::deque<std::string> complete;
  std::string head;
  size_t body_left = 0;
  bool close_after_out = false;
};

EpollHttpServer::EpollHttpServer(const Options& options) : options_(options) {
  ::signal(SIGPIPE, SIG_IGN);
  if (options_.tls) {
    tls_ = std::make_unique<TlsContext>();
    tls_->context = TestCertificates::Get().NewServerContext();
  }
  // Built once and only copied afterwards, so answering costs little; its Content-Length lets a
  // client find the end of the body on a kept connection.
  reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
           std::string(options_.close_each ? "Connection: close\r\n" : "") +
           "Content-Length: " + std::to_string(options_.body.size()) + "\r\n\r\n" + options_.body;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port in `address` is 0, so the system picks a free one and getsockname reads it back.
  // Clients can connect as soon as listen succeeds, before the thread runs.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_, 1024) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("epoll server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  // The pointer tells Loop what is ready: null for the listening socket, &stop_fd_ for the stop
  // signal, otherwise a Connection.
  event.data.ptr = nullptr;  // the listening socket
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event);
  event.data.ptr = &stop_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, stop_fd_, &event);
  // Started last, because Loop uses the descriptors and the reply set up above.
  thread_ = std::thread([this] { Loop(); });
}

EpollHttpServer::~EpollHttpServer() {
  const uint64_t one = 1;
  // An eventfd takes exactly eight bytes. Without this wake-up the thread could stay in epoll_wait
  // and the join below would never return.
  if (::write(stop_fd_, &one, sizeof(one)) != sizeof(one)) std::abort();
  // After the join nothing else touches connections_, so the rest can be closed here without a
  // lock.
  thread_.join();
  while (!connections_.empty()) Close(connections_.begin()->second.get());
  ::close(stop_fd_);
  ::close(epoll_fd_);
  ::close(listen_fd_);
}

std::string EpollHttpServer::FirstRequest() const {
  std::lock_guard<std::mutex> hold(first_request_lock_);
  return first_request_;
}

std::string EpollHttpServer::BaseUrl() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void EpollHttpServer::Loop() {
  epoll_event events[64];
  for (;;) {
    const int count = ::epoll_wait(epoll_fd_, events, 64, -1);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return;
    for (int i = 0; i < count; ++i) {
      void* source = events[i].data.ptr;
      if (source == &stop_fd_) return;
      if (source == nullptr) {
        Accept();
        continue;
      }
      auto* connection = static_cast<Connection*>(source);
      // One epoll_wait reports a descriptor at most once, so closing this connection leaves no
      // stale pointer to it later in `events`.
      if (!OnReady(connection)) Close(connection);
    }
  }
}

void EpollHttpServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Normally this means that no client is left waiting. The listening socket is watched
    // level-triggered, so later ones wake Loop again.
    if (fd < 0) return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    if (tls_) {
      connection->ssl = SSL_new(tls_->context);
      SSL_set_fd(connection->ssl, fd);
    } else {
      // A plain connection has no handshake, so OnReady goes straight to its requests.
      connection->handshaken = true;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = connection.get();
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    connections_[fd] = std::move(connection);
    // Counts TCP connections, including those whose TLS handshake fails later.
    accepted_.fetch_add(1);
  }
}

bool EpollHttpServer::OnReady(Connection* connection) {
  if (!connection->handshaken && !Handshake(connection)) return false;
  if (!connection->handshaken) return true;  // waits for more of the handshake
  // Nothing is read while a reply is unsent, so `out` does not change between tries; SSL_write
  // needs the same data when it is repeated. It also keeps a slow reader from piling up replies.
  if (!connection->out.empty()) return WritePending(connection);
  // Runs right after a finished handshake too, since OpenSSL may already hold request bytes that
  // epoll would not report.
  if (!ReadAvailable(connection)) return false;
  AnswerComplete(connection);
  return WritePending(connection);
}

// Called again on each event until SSL_accept finishes. True means only that the connection stays
// open; `handshaken` tells whether it is done.
bool EpollHttpServer::Handshake(Connection* connection) {
  const int result = SSL_accept(connection->ssl);
  if (result == 1) {
    connection->handshaken = true;
    if (SSL_session_reused(connection->ssl)) resumed_.fetch_add(1);
    WatchFor(connection, false);
    return true;
  }
  const int error = SSL_get_error(connection->ssl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    WatchFor(connection, error == SSL_ERROR_WANT_WRITE);
    return true;
  }
  return false;
}

bool EpollHttpServer::ReadAvailable(Connection* connection) {
  char buffer[16384];
  // Reads until nothing is left. For TLS this is needed, because bytes already inside the SSL
  // object do not make the socket readable again.
  for (;;) {
    int n;
    if (connection->ssl) {
      n = SSL_read(connection->ssl, buffer, sizeof(buffer));
      if (n <= 0) {
        const int error = SSL_get_error(connection->ssl, n);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
      }
    } else {
      n = static_cast<int>(::read(connection->fd, buffer, sizeof(buffer)));
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN means that all available bytes were taken, so the connection stays open; other
      // errors close it.
      if (n < 0) return errno == EAGAIN;
      if (n == 0) return false;
    }
    Take(connection, buffer, static_cast<size_t>(n));
  }
}

void EpollHttpServer::Take(Connection* connection, const char* data, size_t size) {
  if (!options_.discard_bodies) {
    connection->in.append(data, size);
    return;
  }
  // Holds what followed a head while `data` points into it, so it must outlive the pass that fills
  // it.
  std::string rest;
  while (size > 0) {
    if (connection->body_left > 0) {
      // With 100 body bytes due and 30 arrived, 30 are dropped and 70 stay due for the next read.
      // Bytes beyond the body belong to the next request.
      const size_t dropped = std::min(size, connection->body_left);
      connection->body_left -= dropped;
      body_bytes_.fetch_add(dropped);
      data += dropped;
      size -= dropped;
      if (connection->body_left == 0) connection->complete.push_back(std::move(connection->head));
      continue;
    }
    // Copies the bytes before `rest` is replaced below, as `data` may point into `rest`. A head
    // split over several reads is joined here.
    connection->in.append(data, size);
    const size_t end = connection->in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    connection->head = connection->in.substr(0, end + 4);
    connection->body_left = BodyLength(connection->in, end);
    rest = connection->in.substr(end + 4);
    connection->in.clear();
    // A request without a body is complete with its head; otherwise the branch above adds it once
    // the last body byte has come.
    if (connection->body_left == 0) connection->complete.push_back(std::move(connection->head));
    data = rest.data();
    size = rest.size();
  }
}

bool EpollHttpServer::TakeRequest(Connection* connection, std::string* request) {
  if (options_.discard_bodies) {
    if (connection->complete.empty()) return false;
    *request = std::move(connection->complete.front());
    connection->complete.pop_front();
    return true;
  }
  const size_t length = CompleteRequestLength(connection->in);
  if (length == 0) return false;
  request->assign(connection->in, 0, length);
  // Removes only this request, so that others sent close behind it stay for the next call.
  connection->in.erase(0, length);
  return true;
}

void EpollHttpServer::AnswerComplete(Connection* connection) {
  std::string request;
  // Answers all complete requests in order, several in one write if they came together. With
  // close_each only the first is answered.
  while (!connection->close_after_out && TakeRequest(connection, &request)) {
    NoteRequest(request);
    connection->out += reply_;
    connection->close_after_out = options_.close_each;
    // Counted when the reply is queued, which can be before it is sent.
    answered_.fetch_add(1);
  }
}

void EpollHttpServer::NoteRequest(const std::string& request) {
  // Only this thread writes the first request, so it reads it without the lock.
  if (first_request_.empty()) {
    std::lock_guard<std::mutex> hold(first_request_lock_);
    first_request_ = request;
  } else if (first_request_ != request) {
    unlike_first_.fetch_add(1);
  }
}

bool EpollHttpServer::WritePending(Connection* connection) {
  while (!connection->out.empty()) {
    int n;
    if (connection->ssl) {
      n = SSL_write(connection->ssl, connection->out.data(),
                    static_cast<int>(connection->out.size()));
      if (n <= 0) {
        const int error = SSL_get_error(connection->ssl, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
        WatchFor(connection, true);
        return true;
      }
    } else {
      n = static_cast<int>(::write(connection->fd, connection->out.data(), connection->out.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        WatchFor(connection, true);
        return true;
      }
      if (n <= 0) return false;
    }
    // A write may take only part of the reply; the loop goes on with the rest.
    connection->out.erase(0, static_cast<size_t>(n));
  }
  if (connection->close_after_out) {
    if (connection->ssl) SSL_shutdown(connection->ssl);
    // False makes Loop close the connection, now that the whole reply has been handed over.
    return false;
  }
  WatchFor(connection, false);
  return true;
}

// Watches one direction at a time. EPOLL_CTL_MOD replaces the whole registration, so the pointer
// has to be set again.
void EpollHttpServer::WatchFor(Connection* connection, bool want_write) {
  epoll_event event{};
  event.events = want_write ? EPOLLOUT : EPOLLIN;
  event.data.ptr = connection;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, connection->fd, &event);
}

void EpollHttpServer::Close(Connection* connection) {
  // Copied first, since the erase below destroys the connection. SSL_free does not close a
  // descriptor given by SSL_set_fd, so it is closed separately.
  const int fd = connection->fd;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  if (connection->ssl) SSL_free(connection->ssl);
  ::close(fd);
  connections_.erase(fd);
}

}  // namespace ov_testing
