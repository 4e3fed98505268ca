#include "testing/epoll_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "testing/loopback_http_server.h"
#include "testing/wait.h"

namespace ov_testing {
namespace {

int ConnectTo(const std::string& base_url) {
  const int port = std::stoi(base_url.substr(base_url.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{10, 0};  // a server that never answers fails the test instead of hanging it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

void Send(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
}

// Reads until `count` answers with `body` arrived, or the peer closed, or the time-out.
std::string ReadAnswers(int fd, SSL* ssl, const std::string& body, int count) {
  std::string data;
  char buffer[4096];
  auto answers = [&] {
    int found = 0;
    for (size_t at = data.find(body); at != std::string::npos; at = data.find(body, at + 1)) {
      ++found;
    }
    return found;
  };
  while (answers() < count) {
    const int got = ssl ? SSL_read(ssl, buffer, sizeof(buffer))
                        : static_cast<int>(::recv(fd, buffer, sizeof(buffer), 0));
    if (got <= 0) break;
    data.append(buffer, static_cast<size_t>(got));
  }
  return data;
}

TEST(EpollHttpServerTest, AnswersRequestsSentInPiecesAndBackToBackOnOneConnection) {
  EpollHttpServer server({false, false, "pong"});
  const int fd = ConnectTo(server.BaseUrl());
  Send(fd, "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nbo");
  Send(fd, "dy!!GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string answers = ReadAnswers(fd, nullptr, "pong", 2);
  EXPECT_EQ(answers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answers;
  EXPECT_EQ(answers.find("Connection: close"), std::string::npos);
  EXPECT_NE(answers.find("pongHTTP/1.1 200 OK\r\n"), std::string::npos) << answers;
  ::close(fd);
  EXPECT_EQ(server.AcceptedConnections(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return server.AnsweredRequests() == 2; }));
}

TEST(EpollHttpServerTest, ClosesAfterEachAnswerWhenAsked) {
  EpollHttpServer server({false, true, "once"});
  const int fd = ConnectTo(server.BaseUrl());
  Send(fd, "GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n");
  const std::string answers = ReadAnswers(fd, nullptr, "once", 2);  // ends at the close
  ::close(fd);
  EXPECT_NE(answers.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(answers.find("once"), answers.rfind("once"));  // one answer only
  EXPECT_EQ(server.AnsweredRequests(), 1u);
}

// The first request is kept byte for byte; a later one counts as unlike it for any byte of its
// head or body, on any connection.
TEST(EpollHttpServerTest, KeepsTheFirstRequestAndCountsThoseUnlikeIt) {
  EpollHttpServer server({false, false, "pong"});
  const std::string first = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi";
  const std::string requests[] = {
      first,
      first,                                                         // the same again
      "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi",  // the target
      "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nho",  // the body
      "POST /a HTTP/1.1\r\nHost: x\r\nUser-Agent: y\r\nContent-Length: 2\r\n\r\nhi",
      "POST /a HTTP/1.1\r\nhost: x\r\nContent-Length: 2\r\n\r\nhi",  // a name's case
  };
  const int fd = ConnectTo(server.BaseUrl());
  for (const std::string& request : requests) Send(fd, request);
  ReadAnswers(fd, nullptr, "pong", 6);
  ::close(fd);
  const int other = ConnectTo(server.BaseUrl());
  Send(other, first);
  ReadAnswers(other, nullptr, "pong", 1);
  ::close(other);
  EXPECT_EQ(server.AnsweredRequests(), 7u);
  EXPECT_EQ(server.FirstRequest(), first);
  EXPECT_EQ(server.RequestsUnlikeFirst(), 4u);
}

// A client that offers the session of its first connection on its second is counted as resumed.
// Bodies taken without being kept: one that comes in many pieces, and requests right behind it in
// the same piece, are all answered, their body bytes counted and left out of the request kept.
TEST(EpollHttpServerTest, DiscardsBodiesButCountsAndAnswersThem) {
  EpollHttpServer::Options options;
  options.body = "pong";
  options.discard_bodies = true;
  EpollHttpServer server(options);
  const int fd = ConnectTo(server.BaseUrl());
  const std::string head = "POST /a HTTP/1.1\r\nContent-Length: 200000\r\n\r\n";
  const std::string body(200000, 'b');
  Send(fd, head + body.substr(0, 1000));
  for (size_t at = 1000; at < body.size(); at += 50000) Send(fd, body.substr(at, 50000));
  Send(fd, "POST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyzGET /c HTTP/1.1\r\n\r\n");
  ReadAnswers(fd, nullptr, "pong", 3);
  ::close(fd);
  EXPECT_TRUE(WaitUntil([&] { return server.AnsweredRequests() == 3; }));
  EXPECT_EQ(server.BodyBytes(), 200003u);
  EXPECT_EQ(server.FirstRequest(), head);
  EXPECT_EQ(server.RequestsUnlikeFirst(), 2u);
}

TEST(EpollHttpServerTest, CountsResumedTlsSessions) {
  EpollHttpServer server({true, true, "secure"});
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(
      SSL_CTX_load_verify_locations(context, TestCertificates::Get().ca_file.c_str(), nullptr), 1);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_SESSION* session = nullptr;
  for (int i = 0; i < 2; ++i) {
    const int fd = ConnectTo(server.BaseUrl());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (session) SSL_set_session(ssl, session);
    ASSERT_EQ(SSL_connect(ssl), 1) << i;
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    // Read to the close: the session tickets come before the answer ends.
    EXPECT_NE(ReadAnswers(fd, ssl, "never in the answer", 1).find("secure"), std::string::npos);
    EXPECT_EQ(SSL_session_reused(ssl) == 1, i == 1);
    if (!session) session = SSL_get1_session(ssl);
    SSL_shutdown(ssl);  // a session of a connection not shut down is not offered again
    SSL_free(ssl);
    ::close(fd);
  }
  SSL_SESSION_free(session);
  SSL_CTX_free(context);
  EXPECT_EQ(server.AcceptedConnections(), 2u);
  EXPECT_EQ(server.ResumedTlsSessions(), 1u);
}

}  // namespace
}  // namespace ov_testing
