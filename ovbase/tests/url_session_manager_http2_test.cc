/*
 * Runs URLSessionManager over HTTP/2 and TLS against a real nghttpd child process. The test fills
 * a temporary folder with four files, starts the server on it, trusts the test CA and fetches one
 * file alone, then all four side by side in five rounds. The server must be accepting connections
 * before the first request is posted, so its start-up polls the port. Each transfer has its own
 * waiter, through which status, headers and body are checked.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http/url_session_manager.h"
#include "net_test_util.h"
#include "testing/loopback_http_server.h"
#include "testing/program_lookup.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace net {
namespace {

using testing_util::CompletionWaiter;

// The port field stays zero, so bind lets the kernel choose an unused port and getsockname reads
// it back. The socket is closed before the return so that the server can bind that port itself.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order: 8080 read without ntohs on a little-endian machine
  // would come out as 36895.
  return ntohs(address.sin_port);
}

// A completed TCP connect is enough to show that something listens; no TLS handshake is tried and
// no data is sent.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// nghttpd serving a folder over TLS with HTTP/2 on 127.0.0.1, with the test authority's
// certificate and small flow-control windows, so a transfer takes many round trips.
class Http2Server {
 public:
  ~Http2Server() {
    // The pid must be positive: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // True means the port accepts connections and the child is still running. After a time-out the
  // pid is kept, so the destructor ends the child.
  bool Start(const std::string& binary, const std::string& folder) {
    port_ = FreeLoopbackPort();
    const auto& certificates = ov_testing::TestCertificates::Get();
    std::vector<std::string> args = {binary,
                                     "--address=127.0.0.1",
                                     "--htdocs=" + folder,
                                     "--window-bits=12",
                                     "--connection-window-bits=14",
                                     std::to_string(port_),
                                     certificates.key_file,
                                     certificates.cert_file};
    // The pointers lead into args, which must not change from here on. Building them before the
    // fork leaves the child nothing to allocate before execv.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // O_CLOEXEC closes this descriptor at execv, while the copies dup2 makes on 1 and 2 lack the
    // flag and stay open in the server.
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with the test process, even one that dies.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(null_fd);
    if (pid_ < 0) return false;
    bool ended = false;
    const bool settled = ov_testing::WaitUntil([&] {
      // With WNOHANG the call returns 0 while the child runs and its pid once it has ended, for
      // instance with 127 after a failed execv. That stops the polling early.
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      return ended || Accepts(port_);
    });
    // The child has been reaped and its pid may be reused, so the destructor must not signal it.
    if (ended) pid_ = -1;
    return settled && !ended;
  }

  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class URLSessionManagerHttp2Test : public ::testing::Test {
 protected:
  void TearDown() override { CurlHttpRequestBase::SetTrustedCaFile(""); }
};

// Debian's libcurl speaks HTTP/2 over TLS. Transfers run side by side, each on a connection of its
// own (its multiplexing of streams on one connection stalls them), and each completes on its own
// end; an idle HTTP/2 connection is reused by the next transfer.
TEST_F(URLSessionManagerHttp2Test, ConcurrentHttp2TransfersEachComplete) {
  const std::string binary = ov_testing::FindProgram("nghttpd");
  if (binary.empty()) GTEST_SKIP() << "nghttpd (nghttp2-server) is not installed";
  ov_testing::TempDir folder;
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  // Sizes run from 200000 to 203000 bytes and each file repeats its own letter, so a truncated or
  // swapped body cannot match.
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(ov_testing::WriteFile(folder.Child(names[i] + ".bin"),
                                      std::string(200000 + i * 1000, names[i][0])));
  }
  // Destruction runs in reverse order: the manager goes first, then nghttpd, then the folder it
  // serves.
  Http2Server server;
  ASSERT_TRUE(server.Start(binary, folder.path()));
  CurlHttpRequestBase::SetTrustedCaFile(ov_testing::TestCertificates::Get().ca_file);
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);

  CompletionWaiter first;
  manager->PostRequest(
      std::make_shared<CurlHttpRequest>(first.Callback(), server.BaseUrl() + "/a.bin"));
  ASSERT_TRUE(first.Wait());
  ASSERT_TRUE(first.outcome().success) << first.outcome().code;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // "HTTP/1.1 200" would give npos.
  EXPECT_EQ(first.outcome().headers.rfind("HTTP/2 200", 0), 0u) << first.outcome().headers;

  for (int round = 0; round < 5; ++round) {
    std::vector<CompletionWaiter> waiters(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      manager->PostRequest(std::make_shared<CurlHttpRequest>(
          waiters[i].Callback(), server.BaseUrl() + "/" + names[i] + ".bin"));
    }
    // Waiting in posting order is fine whatever order the transfers end in, since each has its own
    // waiter.
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(waiters[i].Wait()) << names[i];
      const testing_util::Outcome outcome = waiters[i].outcome();
      EXPECT_TRUE(outcome.success) << names[i] << " " << outcome.code;
      EXPECT_EQ(outcome.code, 200);
      EXPECT_EQ(outcome.body, std::string(200000 + i * 1000, names[i][0]));
      EXPECT_EQ(outcome.headers.rfind("HTTP/2 200", 0), 0u);
      EXPECT_EQ(waiters[i].count(), 1);
    }
  }
}

}  // namespace
}  // namespace net
