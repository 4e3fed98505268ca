/*
 * Runs a loopback HTTP server, one thread and one request per connection, that meters the body
 * bytes of requests whose path starts with a given prefix. Such a request is treated as an upload
 * when it announces a body, metered as it is read, and otherwise as a download, metered as it is
 * sent. Both draw on one budget shared by all connections: a transfer blocks until the allowed
 * total exceeds the moved total, then reports what it moved. Other paths run unmetered, get a
 * fixed JSON reply and are recorded.
 */
#include "testing/paced_http_peer.h"

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ov_testing {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
// Kept small because the kernel takes in upload bytes before they are read here: a client can have
// sent more than Moved() counts, by about what the socket buffers hold.
constexpr int kReceiveBufferBytes = 64 * 1024;
constexpr char kOtherReply[] = R"({"code":200,"msg":"success","ret":{}})";

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a hung-up client into a
// false return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool SendReply(int fd, const std::string& body) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return SendAll(fd, head.data(), head.size()) && SendAll(fd, body.data(), body.size());
}

// The request's head, read a byte at a time so that no byte of its body is taken with it.
bool ReadHead(int fd, std::string* head) {
  char byte;
  while (head->size() < 65536) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    head->push_back(byte);
    if (head->size() >= 4 && head->compare(head->size() - 4, 4, "\r\n\r\n") == 0) return true;
  }
  return false;
}

// The path of the request line, without its query.
std::string PathOf(const std::string& head) {
  const size_t start = head.find(' ');
  if (start == std::string::npos) return "";
  // "GET /a/b?x=1 HTTP/1.1" has its first space at 3 and the '?' at 8, so 4 characters from 4 give
  // "/a/b".
  const size_t end = head.find_first_of(" ?", start + 1);
  return head.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

// Matches the name in any case, but only right after a line break, so the same text inside a
// header value does not count. A missing header gives 0, which Serve takes as no body.
size_t ContentLength(const std::string& head) {
  static const std::string kName = "\r\ncontent-length:";
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    if (strncasecmp(head.c_str() + at, kName.c_str(), kName.size()) == 0)
      return std::strtoull(head.c_str() + at + kName.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

PacedHttpPeer::PacedHttpPeer(std::string paced_prefix, std::string download_body,
                             std::string upload_reply)
    : paced_prefix_(std::move(paced_prefix)),
      download_body_(std::move(download_body)),
      upload_reply_(std::move(upload_reply)) {
  // The port stays 0 in the address, so bind picks a free one and getsockname reads it back. The
  // accept thread starts last, once the listening socket and port are set.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  const int buffer = kReceiveBufferBytes;  // taken over by each accepted connection
  if (listen_fd_ < 0 ||
      ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer)) != 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("paced peer: no loopback socket");
  }
  port_ = ntohs(address.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

PacedHttpPeer::~PacedHttpPeer() {
  {
    // AcceptLoop adds connections under the same lock, so each one is either shut down here or
    // seen there with stopping_ set.
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the accept
  // Only the accept thread adds to threads_, so it must end before that list is walked.
  // Descriptors are closed after the joins, lest a number be reused while a thread still works on
  // it.
  accept_thread_.join();
  for (std::thread& thread : threads_) thread.join();
  for (const int fd : connections_) ::close(fd);
  ::close(listen_fd_);
}

std::string PacedHttpPeer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void PacedHttpPeer::Allow(size_t bytes) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Adds without wrapping: with 10 allowed, AllowAll gives min(10, 0) + max = max, and later
    // calls leave it there.
    allowed_ = std::min(allowed_, std::numeric_limits<size_t>::max() - bytes) + bytes;
  }
  changed_.notify_all();
}

void PacedHttpPeer::AllowAll() { Allow(std::numeric_limits<size_t>::max()); }

size_t PacedHttpPeer::Moved() {
  std::lock_guard<std::mutex> hold(mutex_);
  return moved_;
}

bool PacedHttpPeer::WaitForMoved(size_t bytes, std::chrono::milliseconds limit) {
  return WaitUntil([&] { return Moved() >= bytes; }, limit);
}

std::vector<std::string> PacedHttpPeer::AnsweredPaths() {
  std::lock_guard<std::mutex> hold(mutex_);
  return answered_paths_;
}

void PacedHttpPeer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    connections_.push_back(fd);
    if (stopping_) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void PacedHttpPeer::Serve(int fd) {
  std::string head;
  if (!ReadHead(fd, &head)) return;
  const std::string path = PathOf(head);
  const size_t body_bytes = ContentLength(head);
  const bool paced = path.compare(0, paced_prefix_.size(), paced_prefix_) == 0;
  if (!ReadBody(fd, body_bytes, paced)) return;
  if (!paced) {
    {
      // Recorded before the reply goes out, so a client that has its answer already finds the path
      // in AnsweredPaths().
      std::lock_guard<std::mutex> hold(mutex_);
      answered_paths_.push_back(path);
    }
    SendReply(fd, kOtherReply);
  } else if (body_bytes > 0) {
    SendReply(fd, upload_reply_);
  } else {
    SendPaced(fd, download_body_);
  }
  ::shutdown(fd, SHUT_WR);
}

bool PacedHttpPeer::ReadBody(int fd, size_t length, bool paced) {
  char buffer[kChunkBytes];
  while (length > 0) {
    const size_t wanted = std::min(length, sizeof(buffer));
    const size_t allowed = paced ? AwaitAllowance(wanted) : wanted;
    if (allowed == 0) return false;
    const ssize_t got = ::read(fd, buffer, allowed);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    // Counts what read returned, which may be less than the allowance.
    if (paced) NoteMoved(static_cast<size_t>(got));
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool PacedHttpPeer::SendPaced(int fd, const std::string& body) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // The head is sent unmetered; only body bytes use up the budget.
  if (!SendAll(fd, head.data(), head.size())) return false;
  for (size_t sent = 0; sent < body.size();) {
    const size_t allowed = AwaitAllowance(std::min(body.size() - sent, kChunkBytes));
    if (allowed == 0) return false;
    const ssize_t got = ::send(fd, body.data() + sent, allowed, MSG_NOSIGNAL);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    NoteMoved(static_cast<size_t>(got));
    sent += static_cast<size_t>(got);
  }
  return true;
}

// Blocks until there is budget or the peer stops. With 100000 allowed, 65536 moved and 65536
// wanted it returns 34464. Callers never ask for 0, so a result of 0 means stopping.
size_t PacedHttpPeer::AwaitAllowance(size_t wanted) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || allowed_ > moved_; });
  return stopping_ ? 0 : std::min(wanted, allowed_ - moved_);
}

// Wakes nobody: a higher moved_ cannot end a wait in AwaitAllowance.
void PacedHttpPeer::NoteMoved(size_t bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  moved_ += bytes;
}

}  // namespace ov_testing
