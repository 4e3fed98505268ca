/*
 * Drives LoopbackHttpServer over real sockets on 127.0.0.1. The tests script replies with Handle
 * or HandleDefault, send raw HTTP text through ConnectTo and SendRequest, and compare the bytes
 * that come back with what the server recorded and counted. The server answers on threads of its
 * own, so a test first waits with one of the WaitFor calls and only then reads a counter that
 * those threads change. The exit tests run in child processes, where a check registered with
 * atexit compares the connections still open with the number each server may keep.
 */
#include "testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/fake_meeting_server.h"

namespace ov_testing {
namespace {

// A failed connect is recorded as a test failure, but the descriptor is returned all the same. The
// caller owns it and closes it, or leaves it to the end of the process as the exit tests do.
int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  return fd;
}

// Reads until the peer closes or a read fails, since both give a result of 0 or less. It would
// block on a connection the server keeps open. With `ssl` set the bytes come through TLS and `fd`
// is not used.
std::string ReadAll(int fd, SSL* ssl) {
  std::string data;
  char buffer[4096];
  int got;
  while ((got = ssl ? SSL_read(ssl, buffer, sizeof(buffer))
                    : static_cast<int>(::recv(fd, buffer, sizeof(buffer), 0))) > 0) {
    data.append(buffer, got);
  }
  return data;
}

TEST(LoopbackHttpServerTest, ABusyPortIsNamedWithTheReason) {
  LoopbackHttpServer first;
  LoopbackHttpServer::Options options;
  options.port = first.port();
  try {
    LoopbackHttpServer second(options);
    ADD_FAILURE() << "a second server listens on port " << first.port();
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what())
                  .find("127.0.0.1:" + std::to_string(first.port()) + ": Address already in use"),
              std::string::npos)
        << failure.what();
  }
}

TEST(LoopbackHttpServerTest, AnswersScriptedPathsAndRecordsRequests) {
  LoopbackHttpServer server;
  // The path is registered without a query: the request for "/echo?a=1" below must still find this
  // handler.
  server.Handle("/echo", [](const RecordedHttpRequest& request) {
    ScriptedHttpReply reply;
    reply.headers.emplace_back("X-Method", request.method);
    reply.body = "got:" + request.body;
    return reply;
  });
  const int fd = ConnectTo(server.port());
  // Content-Length has to match the 4 bytes of "body": the client keeps its sending side open, so
  // nothing else marks the end of the request.
  const std::string request =
      "POST /echo?a=1 HTTP/1.1\r\nHost: x\r\nX-Two: 2\r\nContent-Length: 4\r\n\r\nbody";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Returns only because the server closes the connection after its reply when keep_alive is not
  // set.
  const std::string response = ReadAll(fd, nullptr);
  ::close(fd);
  // rfind with position 0 can match only at the start, so this asks whether the response begins
  // with the status line.
  EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
  EXPECT_NE(response.find("X-Method: POST\r\n"), std::string::npos);
  EXPECT_NE(response.find("\r\n\r\ngot:body"), std::string::npos);
  // Must hold before the next line: at(0) throws on an empty list.
  ASSERT_TRUE(server.WaitForRequests(1));
  const RecordedHttpRequest recorded = server.Requests().at(0);
  EXPECT_EQ(recorded.path, "/echo");
  EXPECT_EQ(recorded.query, "a=1");
  // Sent as "X-Two": the lookup ignores the case of header names.
  EXPECT_EQ(recorded.Header("x-two"), "2");
  EXPECT_EQ(recorded.body, "body");

  const int other = ConnectTo(server.port());
  // No handler is set for this path and there is no default one, which makes the answer a 404.
  const std::string missing = "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(other, missing.data(), missing.size(), 0);
  EXPECT_EQ(ReadAll(other, nullptr).rfind("HTTP/1.1 404", 0), 0u);
  ::close(other);
}

TEST(LoopbackHttpServerTest, TlsCertificateVerifiesAgainstTheTestCA) {
  LoopbackHttpServer server(LoopbackHttpServer::Options{true, false});
  server.Handle("/", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.body = "secure";
    return reply;
  });
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  ASSERT_EQ(
      SSL_CTX_load_verify_locations(context, TestCertificates::Get().ca_file.c_str(), nullptr), 1);
  // Without this a client handshake succeeds with any certificate, and the test would prove
  // nothing about the CA.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  const int fd = ConnectTo(server.port());
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  // This only sends the name to the server (SNI). The next call is what makes the verification
  // compare it with the certificate; its length 0 means a null-terminated name.
  SSL_set_tlsext_host_name(ssl, "steadi.test");
  X509_VERIFY_PARAM_set1_host(SSL_get0_param(ssl), "steadi.test", 0);
  ASSERT_EQ(SSL_connect(ssl), 1);
  const std::string request = "GET / HTTP/1.1\r\nHost: steadi.test\r\n\r\n";
  SSL_write(ssl, request.data(), static_cast<int>(request.size()));
  EXPECT_NE(ReadAll(fd, ssl).find("secure"), std::string::npos);
  // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(context);
}

// Sends a GET and returns without reading, so that a test can look at the server while the reply
// is held or stalled. The caller owns the descriptor.
int SendRequest(int port, const std::string& path) {
  const int fd = ConnectTo(port);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  return fd;
}

TEST(LoopbackHttpServerTest, HeldRepliesWaitForReleaseAndConnectionsAreCounted) {
  LoopbackHttpServer server;
  server.Handle("/hold", [](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.body = "let go";
    reply.hold = true;
    return reply;
  });
  const int first = SendRequest(server.port(), "/hold");
  const int second = SendRequest(server.port(), "/hold");
  // Both requests must have reached their hold before anything is counted or released; otherwise
  // the numbers below would depend on thread timing.
  ASSERT_TRUE(server.WaitForHeld(2));
  EXPECT_EQ(server.ActiveConnections(), 2u);
  server.ReleaseHeld(1);
  // Exactly one of the two is answered; the other stays held.
  ASSERT_TRUE(server.WaitForActiveConnectionsAtMost(1));
  EXPECT_EQ(server.HeldCount(), 1u);
  server.ReleaseAllHeld();
  // The test does not know which of the two was released first, so it reads neither before both
  // are. Reading the one still held would block for good, while a reply already sent waits in the
  // socket's buffer.
  EXPECT_NE(ReadAll(first, nullptr).find("let go"), std::string::npos);
  EXPECT_NE(ReadAll(second, nullptr).find("let go"), std::string::npos);
  ::close(first);
  ::close(second);
  EXPECT_TRUE(server.WaitForActiveConnectionsAtMost(0));
  // The peaks stay after the connections have ended: 2 here, although the current count is 0.
  EXPECT_EQ(server.MaxActiveConnections(), 2u);
  EXPECT_EQ(server.MaxHeldCount(), 2u);
}

// Nothing releases this reply: the server itself has to notice the closed connection while it
// holds.
TEST(LoopbackHttpServerTest, AClientThatHangsUpEndsItsHold) {
  LoopbackHttpServer server;
  server.HandleDefault([](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.hold = true;
    return reply;
  });
  const int fd = SendRequest(server.port(), "/any");
  ASSERT_TRUE(server.WaitForHeld(1));
  ::close(fd);
  EXPECT_TRUE(server.WaitForActiveConnectionsAtMost(0));
  EXPECT_EQ(server.HeldCount(), 0u);
}

TEST(LoopbackHttpServerTest, AStalledReplySendsHeadersAndHalfTheBodyThenWaits) {
  LoopbackHttpServer server;
  server.HandleDefault([](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.body = "0123456789";
    // With -1 the reply stops halfway: of the 10 bytes "01234" is sent and "56789" is kept back.
    reply.stall_ms = -1;
    return reply;
  });
  const int fd = SendRequest(server.port(), "/stall");
  std::string received;
  char buffer[256];
  // Headers and body may arrive in several pieces, so it reads until the first half is there.
  // ReadAll would not return, because the server keeps the connection open.
  while (received.find("01234") == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    ASSERT_GT(got, 0);
    received.append(buffer, static_cast<size_t>(got));
  }
  // The header announces the whole body, not the half that was sent.
  EXPECT_NE(received.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(received.find("56789"), std::string::npos);
  ::close(fd);
}

// A server of an exiting child, and how many of its connections may still be open once the servers
// stopped at the exit: a handler that exits the process keeps its own.
struct ServerAtExit {
  LoopbackHttpServer* server;
  size_t left;
};
// A global because a function given to atexit can capture nothing. It is filled in the child
// process only.
std::vector<ServerAtExit>* g_servers_at_exit = nullptr;

// Runs `child` in a fresh process that must exit with 0. Its check is registered before the child
// makes any server, so it runs after their stop at exit (and fails the exit code) while any other
// connection is still open: its thread would run on into the exit handlers of the C library and
// OpenSSL.
void ExpectTheServersStopAtExit(const std::function<void(std::vector<ServerAtExit>*)>& child) {
  // This style runs the test program anew for the child instead of only forking, so the child has
  // no threads left over from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit codes tell the failures apart: 2 when `child` returned without exiting, 3 when a
  // server has another number of open connections than expected, 4 when a state the child waited
  // for never came.
  EXPECT_EXIT(
      {
        g_servers_at_exit = new std::vector<ServerAtExit>();
        std::atexit([] {
          // Handlers run in the reverse order of their registration, so this one, registered
          // first, comes last. It reads the list only then and sees the servers `child` added
          // later.
          for (const ServerAtExit& at_exit : *g_servers_at_exit) {
            // _Exit, since calling exit again from an exit handler is undefined.
            if (at_exit.server->ActiveConnections() != at_exit.left) std::_Exit(3);
          }
        });
        child(g_servers_at_exit);
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

ScriptedHttpReply Held(const RecordedHttpRequest&) {
  ScriptedHttpReply reply;
  reply.hold = true;
  return reply;
}

// The servers are never destroyed: the exit stops them, with a TLS handshake under way, a held and
// a stalled reply, and a held poll of the fake meeting server.
TEST(LoopbackHttpServerTest, AnExitStopsEveryServerFirst) {
  ExpectTheServersStopAtExit([](std::vector<ServerAtExit>* servers) {
    auto* tls = new LoopbackHttpServer(LoopbackHttpServer::Options{true, false});
    // Not a byte is sent, so the server's side stays in the handshake. The descriptor is left open
    // on purpose: closing it would end the connection.
    ConnectTo(tls->port());
    auto* plain = new LoopbackHttpServer();
    plain->Handle("/hold", Held);
    plain->Handle("/stall", [](const RecordedHttpRequest&) {
      ScriptedHttpReply reply;
      reply.body = "0123456789";
      reply.stall_ms = -1;
      return reply;
    });
    SendRequest(plain->port(), "/hold");
    SendRequest(plain->port(), "/stall");
    auto* meeting = new FakeMeetingServer(false);
    SendRequest(meeting->transport().port(), "/im/poll?accid=a-1");
    // Each connection must be in its state before the exit, or the stop would have nothing to end.
    // The plain server has two: the held one and the stalled one.
    if (!tls->WaitForActiveConnections(1) || !plain->WaitForHeld(1) ||
        !plain->WaitForActiveConnections(2) || !meeting->WaitForPoll("a-1")) {
      std::_Exit(4);
    }
    servers->push_back({tls, 0});
    servers->push_back({plain, 0});
    servers->push_back({&meeting->transport(), 0});
    // Must be exit, not _Exit, which would skip the exit handlers and with them the check.
    std::exit(0);
  });
}

// A handler that exits: the stop skips the exiting thread and ends the others.
TEST(LoopbackHttpServerTest, AnExitInsideAHandlerStopsTheOtherConnections) {
  ExpectTheServersStopAtExit([](std::vector<ServerAtExit>* servers) {
    auto* server = new LoopbackHttpServer();
    server->Handle("/hold", Held);
    // exit runs here on the connection's own thread, which cannot wait for its own end. That
    // connection is the 1 allowed to stay open.
    server->Handle("/exit", [](const RecordedHttpRequest&) -> ScriptedHttpReply { std::exit(0); });
    // Listed before "/exit" is requested, as the process may end at any moment after that.
    servers->push_back({server, 1});
    SendRequest(server->port(), "/hold");
    if (!server->WaitForHeld(1)) std::_Exit(4);
    SendRequest(server->port(), "/exit");
    // Returning would reach _Exit(2) in the helper and race with the handler's exit. The loop is
    // there because pause returns after a handled signal.
    for (;;) ::pause();
  });
}

// A forked child has none of its parent's server threads, but shares its sockets: its exit leaves
// the servers alone, and they go on serving.
TEST(LoopbackHttpServerTest, AForkedChildExitsPastItsParentsServers) {
  LoopbackHttpServer server;
  // This style forks without starting the program anew, which is what gives the child the parent's
  // server object and sockets but only the calling thread.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  const int fd = SendRequest(server.port(), "/any");
  EXPECT_NE(ReadAll(fd, nullptr).find("404"), std::string::npos);
  ::close(fd);
}

TEST(LoopbackHttpServerTest, KeptAliveConnectionCarriesSeveralRequests) {
  LoopbackHttpServer::Options options;
  options.keep_alive = true;
  LoopbackHttpServer server(options);
  server.HandleDefault([](const RecordedHttpRequest& request) {
    ScriptedHttpReply reply;
    reply.body = request.path;
    return reply;
  });
  const int fd = ConnectTo(server.port());
  for (const std::string path : {"/one", "/two"}) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string received;
    char buffer[256];
    // The reply does not end with a close, so the end is known by the body, which is the path
    // itself. The size is compared first because the subtraction would wrap around: 0 received
    // bytes minus the 4 of "/one".
    while (received.size() < path.size() ||
           received.compare(received.size() - path.size(), path.size(), path) != 0) {
      const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
      ASSERT_GT(got, 0);
      received.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(received.find("Connection: close"), std::string::npos);
  }
  ::close(fd);
  EXPECT_TRUE(server.WaitForActiveConnectionsAtMost(0));
  // One connection for two requests shows that the second reused the first one's socket.
  EXPECT_EQ(server.AcceptedConnections(), 1u);
  EXPECT_EQ(server.RequestCount(), 2u);
}

}  // namespace
}  // namespace ov_testing
