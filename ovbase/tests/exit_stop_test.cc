// The transfer thread at the exit's stop: a timer of its transfer library that comes due once the
// stop began parks the thread before the library takes its transfer one step further. Each case
// runs in a child process, which the stop leaves with parked threads.
#include "base/threading/exit_stop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/http/curl_http_request.h"
#include "net/http/url_session_manager.h"
#include "testing/loopback_http_server.h"
#include "testing/wait.h"

namespace net {
namespace {

using ov_testing::WaitUntil;

// A socket listening on loopback that takes no connection by itself: one the transfer library
// opened waits in its queue.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::_Exit(5);
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool Connected() const {
    const int accepted = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return false;
    close(accepted);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::atomic<bool> g_at_work{false};
std::atomic<bool> g_may_end{false};
std::atomic<base::PlatformThreadId> g_transfer_thread{0};

// A completion on the transfer thread (a task of its loop) adds the next transfer, whose first
// step is due at once, and is still at work when the stop begins; the stop's wait lets it end,
// and nothing else does.
TEST(ExitStopTest, TheTransferThreadParksWhereATimerOfItsTransfersFiresOnceTheStopBegan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ov_testing::LoopbackHttpServer server;
        server.Handle("/quick", [](const ov_testing::RecordedHttpRequest&) {
          return ov_testing::ScriptedHttpReply();
        });
        const SilentListener silent;
        const std::shared_ptr<IURLSessionManager> manager = URLSessionManager::Create(-1);
        if (!manager) std::_Exit(5);
        const auto next = std::make_shared<CurlHttpRequest>(HttpCompletionCallback(), silent.Url());
        manager->PostRequest(std::make_shared<CurlHttpRequest>(
            [&](std::shared_ptr<std::string>, std::shared_ptr<std::string>, bool, int) {
              g_transfer_thread = base::PlatformThread::CurrentId();
              manager->PostRequest(next);
              g_at_work = true;
              // Let go only by the stop's wait: a stop that waits for nothing never lets it go.
              if (!WaitUntil([] { return g_may_end.load(); }, std::chrono::minutes(2))) {
                std::_Exit(8);
              }
            },
            server.BaseUrl() + "/quick"));
        if (!WaitUntil([] { return g_at_work.load(); }, std::chrono::minutes(2))) std::_Exit(5);
        base::ExitStop::SetWaitHookForTesting([] { g_may_end = true; });
        base::ExitStop::Begin(base::TimeDelta::Max());
        if (!g_may_end.load()) std::_Exit(9);  // the stop did not wait for the completion
        // Until it parked, or went on to the next transfer.
        if (!WaitUntil(
                [&] {
                  return base::ExitStop::ParkedForTesting(g_transfer_thread.load()) ||
                         silent.Connected();
                },
                std::chrono::minutes(2))) {
          std::_Exit(6);
        }
        std::_Exit(silent.Connected() ? 7 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace net
