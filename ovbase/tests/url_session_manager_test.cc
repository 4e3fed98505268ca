/*
 * Checks URLSessionManager from the outside by running transfers against a loopback server inside
 * the test process: concurrency limits, removal, teardown, ids, set-up failures, connection reuse
 * and TLS session resumption. Replies can be held back until the test releases them, which fixes
 * the moment at which it counts, removes or destroys something. Completions can arrive on the
 * transfer thread, so a test waits on its waiter or counter before it reads an outcome.
 * Server-side counts of requests and connections then confirm what the client reports.
 */
#include "net/http/url_session_manager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "testing/loopback_http_server.h"

namespace net {
namespace {

using ov_testing::LoopbackHttpServer;
using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;
using testing_util::CompletionCounter;
using testing_util::CompletionWaiter;

// The hold flag keeps the reply back until ReleaseHeld or ReleaseAllHeld, so the transfer stays in
// flight for as long as the test needs.
ScriptedHttpReply HeldReply() {
  ScriptedHttpReply reply;
  reply.body = "released";
  reply.hold = true;
  return reply;
}

// The server is a member while managers are locals of the test bodies, so each manager is
// destroyed before the server it talks to.
class URLSessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Handle("/hold", [](const RecordedHttpRequest&) { return HeldReply(); });
    server_.Handle("/quick", [](const RecordedHttpRequest&) {
      ScriptedHttpReply reply;
      reply.body = "quick";
      return reply;
    });
  }

  // Builds the request without posting it. A test that keeps the returned pointer can later
  // compare it, count its references or drop it.
  std::shared_ptr<CurlHttpRequest> NewRequest(const std::string& path,
                                              HttpCompletionCallback completion) {
    return std::make_shared<CurlHttpRequest>(std::move(completion), server_.BaseUrl() + path);
  }

  LoopbackHttpServer server_;
};

// Pairs the limit handed to Create with the number of transfers the server should see at once; the
// two differ when the manager applies its own cap.
struct LimitCase {
  int limit;
  int runs_at_once;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in failure
// messages.
void PrintTo(const LimitCase& value, std::ostream* out) {
  *out << "limit " << value.limit << " runs " << value.runs_at_once;
}

class URLSessionManagerLimitTest : public URLSessionManagerTest,
                                   public ::testing::WithParamInterface<LimitCase> {};

// Posts one request more than may run. With limit 5, six are posted, five are held and one waits
// in the manager; releasing one lets the sixth reach the server. With limit -1 the same steps use
// 64 requests and 63 held replies.
TEST_P(URLSessionManagerLimitTest, RunsAtMostTheLimitAtOnceAndStartsTheNextWhenOneEnds) {
  const LimitCase param = GetParam();
  auto manager = URLSessionManager::Create(param.limit);
  ASSERT_TRUE(manager);
  CompletionCounter counter;
  const int total = param.runs_at_once + 1;
  std::vector<std::shared_ptr<CurlHttpRequest>> requests;
  for (int i = 0; i < total; ++i) {
    requests.push_back(NewRequest("/hold", counter.Callback()));
    manager->PostRequest(requests.back());
  }
  ASSERT_TRUE(server_.WaitForHeld(param.runs_at_once));
  // Held replies alone would not show that the extra request was kept back; the count of requests
  // received does.
  EXPECT_EQ(server_.RequestCount(), static_cast<size_t>(param.runs_at_once));
  EXPECT_EQ(counter.count(), 0);
  // One ends: the last one starts.
  server_.ReleaseHeld(1);
  ASSERT_TRUE(counter.WaitFor(1));
  ASSERT_TRUE(server_.WaitForRequests(total));
  server_.ReleaseAllHeld();
  ASSERT_TRUE(counter.WaitFor(total));
  EXPECT_EQ(counter.succeeded(), total);
  // This is the peak, still readable after all replies were released, so it also catches a surplus
  // transfer that arrived after the earlier checks.
  EXPECT_EQ(server_.MaxHeldCount(), static_cast<size_t>(param.runs_at_once));
}

// No limit and a limit of 100 both end at 63, while 5 is taken as given.
INSTANTIATE_TEST_SUITE_P(Limits, URLSessionManagerLimitTest,
                         ::testing::Values(LimitCase{-1, 63}, LimitCase{100, 63}, LimitCase{5, 5}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           // A test name may not contain a minus sign, so -1 becomes "Unlimited";
                           // the others read "Limit100" and "Limit5".
                           return info.param.limit < 0 ? std::string("Unlimited")
                                                       : "Limit" + std::to_string(info.param.limit);
                         });

// Unlike RemoveRequest, destroying the manager must not run the callbacks. The replies are held
// until after the reset, so no transfer can finish normally first, and releasing them afterwards
// gives a late callback its chance to show up in the counter.
TEST_F(URLSessionManagerTest, DestroyingTheManagerDropsTransfersInFlightSilently) {
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  CompletionCounter counter;
  std::vector<std::shared_ptr<CurlHttpRequest>> requests;
  for (int i = 0; i < 10; ++i) {
    requests.push_back(NewRequest("/hold", counter.Callback()));
    manager->PostRequest(requests.back());
  }
  ASSERT_TRUE(server_.WaitForHeld(10));
  manager.reset();
  // Every connection was closed by the client side.
  EXPECT_TRUE(server_.WaitForActiveConnectionsAtMost(0));
  server_.ReleaseAllHeld();
  EXPECT_EQ(counter.count(), 0);
  // A count of 1 means that only the vector still refers to the request. The loop variable must be
  // a reference, as a copy would raise the count to 2.
  for (auto& request : requests) EXPECT_EQ(request.use_count(), 1);
}

// The held reply guarantees that the transfer is still running when it is removed. Removal reports
// to the caller: the callback gets a failure with code 2, and the connection is closed although
// the server never answered.
TEST_F(URLSessionManagerTest, RemovingARunningRequestCompletesItWithCode2) {
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  CompletionWaiter waiter;
  auto request = NewRequest("/hold", waiter.Callback());
  const uint32_t id = manager->PostRequest(request);
  EXPECT_EQ(id, request->id());
  ASSERT_TRUE(server_.WaitForHeld(1));
  EXPECT_EQ(manager->GetRequest(id), request);
  manager->RemoveRequest(id);
  ASSERT_TRUE(waiter.Wait());
  EXPECT_FALSE(waiter.outcome().success);
  EXPECT_EQ(waiter.outcome().code, 2);
  // The test still owns the request here, so it is the removal that takes away the entry, not the
  // request's destruction.
  EXPECT_EQ(manager->GetRequest(id), nullptr);
  EXPECT_TRUE(server_.WaitForActiveConnectionsAtMost(0));
}

TEST_F(URLSessionManagerTest, UnknownOrGoneIdsDoNothing) {
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  manager->RemoveRequest(12345);
  EXPECT_EQ(manager->GetRequest(12345), nullptr);
  // A request that is done and released: its id is forgotten; removing it does nothing.
  CompletionWaiter waiter;
  auto request = NewRequest("/quick", waiter.Callback());
  const uint32_t id = manager->PostRequest(request);
  ASSERT_TRUE(waiter.Wait());
  // Drops the test's own reference, so that the id below belongs to a request that nobody here
  // keeps alive.
  request.reset();
  manager->RemoveRequest(id);
  EXPECT_EQ(manager->GetRequest(id), nullptr);
  // Still 1: removing a finished request must not run its callback a second time.
  EXPECT_EQ(waiter.count(), 1);
}

TEST_F(URLSessionManagerTest, ARequestDestroyedAfterItsCompletionLeavesNoEntry) {
  auto created = URLSessionManager::Create(-1);
  // The plain pointer only gives access to RequestTableSize; ownership stays with created.
  auto* manager = static_cast<URLSessionManager*>(created.get());
  ASSERT_TRUE(manager);
  CompletionWaiter waiter;
  auto request = NewRequest("/quick", waiter.Callback());
  const uint32_t id = manager->PostRequest(request);
  ASSERT_TRUE(waiter.Wait());
  EXPECT_EQ(waiter.outcome().body, "quick");
  // Completion does not clear the entry by itself. It stays while the test holds the request and
  // is gone after the last reference is dropped, which the two checks at the end confirm.
  EXPECT_EQ(manager->RequestTableSize(), 1u);
  EXPECT_EQ(manager->GetRequest(id), request);
  // The transfer thread lets go of its references once the completion task ran.
  request.reset();
  EXPECT_EQ(manager->GetRequest(id), nullptr);
  EXPECT_EQ(manager->RequestTableSize(), 0u);
}

TEST_F(URLSessionManagerTest, RequestsFromManyThreadsAllComplete) {
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  CompletionCounter counter;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      // The test keeps no reference to these requests, so the manager has to keep each alive until
      // it completes. Four threads with 25 posts each make the 100 expected below.
      for (int i = 0; i < 25; ++i) manager->PostRequest(NewRequest("/quick", counter.Callback()));
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(counter.WaitFor(100));
  EXPECT_EQ(counter.succeeded(), 100);
  EXPECT_EQ(server_.RequestCount(), 100u);
}

// The first posts to a fresh manager come from several threads at the same moment: each must
// reach the transfer thread (a weak guard made while another thread creates the manager's flag
// would silently drop its request).
TEST_F(URLSessionManagerTest, FirstRequestsPostedAtOnceFromManyThreadsAllComplete) {
  // Only the first posts to a manager matter here, so each round makes a new one: 20 rounds of 8
  // give 160 chances for a lost request.
  constexpr int kRounds = 20;
  constexpr int kPosters = 8;
  for (int round = 0; round < kRounds; ++round) {
    auto manager = URLSessionManager::Create(-1);
    ASSERT_TRUE(manager);
    CompletionCounter counter;
    std::mutex lock;
    std::condition_variable start;
    int waiting = 0;
    bool go = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t) {
      // Requests are built before the threads are let go, so that a released thread has nothing
      // left to do but post, and the posts fall close together.
      auto request = NewRequest("/quick", counter.Callback());
      // The request is captured by value because the loop variable ends with its iteration;
      // everything else is captured by reference and outlives the threads, which are joined within
      // the round.
      posters.emplace_back([&, request] {
        {
          std::unique_lock<std::mutex> hold(lock);
          ++waiting;
          // One condition variable serves both directions, so notify_all is needed: notify_one
          // could wake another poster, whose condition is still false, and leave the main thread
          // asleep.
          start.notify_all();
          start.wait(hold, [&] { return go; });
        }
        manager->PostRequest(request);
      });
    }
    {
      std::unique_lock<std::mutex> hold(lock);
      // Waiting gives up the lock, which lets the posters count themselves in. Setting go under
      // the same lock means that no poster can miss the change between its check and its sleep.
      start.wait(hold, [&] { return waiting == kPosters; });
      go = true;
      start.notify_all();
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(counter.WaitFor(kPosters)) << "round " << round << ": " << counter.count();
  }
}

// Ids are given at construction, so nothing is posted. The check is relative and does not depend
// on how many ids were used before: if the first is 4000000000, the second must be 3999999999.
TEST_F(URLSessionManagerTest, RequestIdsCountDownFromTheLargestValue) {
  CompletionWaiter waiter;
  auto first = NewRequest("/quick", waiter.Callback());
  auto second = NewRequest("/quick", waiter.Callback());
  EXPECT_EQ(second->id(), first->id() - 1);
  EXPECT_NE(first->id(), std::numeric_limits<uint32_t>::max());
}

TEST_F(URLSessionManagerTest, ARequestPostedWithoutATransferThreadFailsWithCode2) {
  // Built directly and not through Create. Such a post must still end in a callback, or the caller
  // would wait for ever, and nothing may reach the server.
  URLSessionManager manager;  // never initialised: no thread
  CompletionWaiter waiter;
  auto request = NewRequest("/quick", waiter.Callback());
  manager.PostRequest(request);
  ASSERT_TRUE(waiter.Wait());
  EXPECT_FALSE(waiter.outcome().success);
  EXPECT_EQ(waiter.outcome().code, 2);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// A request whose handle cannot be set up: libcurl's handle is made, its options are not.
class UnpreparableRequest : public CurlHttpRequest {
 public:
  using CurlHttpRequest::CurlHttpRequest;

 protected:
  // Failing here forces the set-up error on demand, while the inherited constructors let the
  // request be made and posted like an ordinary one.
  bool Init() override { return false; }
};

TEST_F(URLSessionManagerTest, ARequestWhoseHandleCannotBeSetUpFailsWithCode2) {
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  CompletionWaiter waiter;
  manager->PostRequest(
      std::make_shared<UnpreparableRequest>(waiter.Callback(), server_.BaseUrl() + "/quick"));
  ASSERT_TRUE(waiter.Wait());
  EXPECT_FALSE(waiter.outcome().success);
  EXPECT_EQ(waiter.outcome().code, 2);
  // Linux keeps at most 15 characters of a thread name, so the expected name is cut to that
  // length. The match shows that even this failure is reported from the transfer thread.
  EXPECT_EQ(waiter.outcome().thread_name,
            std::string(URLSessionManager::kThreadName).substr(0, 15));
  // The transfer thread goes on with the next request.
  CompletionWaiter next;
  manager->PostRequest(NewRequest("/quick", next.Callback()));
  ASSERT_TRUE(next.Wait());
  EXPECT_TRUE(next.outcome().success);
  // Just the second request arrived; the failed one never got as far as the network.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

// Each pass waits for a real completion, so the manager's transfer thread is known to have worked
// before it is torn down and the next one made.
TEST_F(URLSessionManagerTest, TheManagerCanBeMadeAndDestroyedRepeatedly) {
  for (int i = 0; i < 5; ++i) {
    auto manager = URLSessionManager::Create(-1);
    ASSERT_TRUE(manager);
    CompletionWaiter waiter;
    manager->PostRequest(NewRequest("/quick", waiter.Callback()));
    ASSERT_TRUE(waiter.Wait());
    EXPECT_TRUE(waiter.outcome().success);
  }
}

struct ReuseCase {
  bool tls;
};

void PrintTo(const ReuseCase& value, std::ostream* out) { *out << (value.tls ? "https" : "http"); }

class URLSessionManagerReuseTest : public ::testing::TestWithParam<ReuseCase> {
 protected:
  void TearDown() override { CurlHttpRequestBase::SetTrustedCaFile(""); }
  // A kept-alive server of the case's scheme, its CA trusted.
  static LoopbackHttpServer::Options KeepAliveOptions() {
    LoopbackHttpServer::Options options;
    options.tls = GetParam().tls;
    options.keep_alive = true;
    if (options.tls) {
      // Runs while the server is being constructed, and so before the test makes its first
      // request.
      CurlHttpRequestBase::SetTrustedCaFile(ov_testing::TestCertificates::Get().ca_file);
    }
    return options;
  }
};

// Transfers that follow each other on one kept-alive connection each complete on their own,
// while the socket stays open.
TEST_P(URLSessionManagerReuseTest, TransfersOnAReusedConnectionCompleteWhileItStaysOpen) {
  LoopbackHttpServer server(KeepAliveOptions());
  // Numbers the replies, so the body proves which one a transfer received: the i-th transfer must
  // get "reply i".
  int served = 0;
  server.HandleDefault([&served](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.body = "reply " + std::to_string(++served);
    return reply;
  });
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  for (int i = 1; i <= 3; ++i) {
    CompletionWaiter waiter;
    auto request = std::make_shared<CurlHttpRequest>(waiter.Callback(), server.BaseUrl() + "/k");
    manager->PostRequest(request);
    // Waiting before the next post leaves the connection idle and free to be reused; posted
    // together, the three transfers could not share it one after the other.
    ASSERT_TRUE(waiter.Wait());
    EXPECT_TRUE(waiter.outcome().success);
    EXPECT_EQ(waiter.outcome().code, 200);
    EXPECT_EQ(waiter.outcome().body, "reply " + std::to_string(i));
  }
  EXPECT_EQ(server.AcceptedConnections(), 1u);
  // The connection is still open after the last completion, so a transfer's end was recognised
  // without the server closing the socket.
  EXPECT_EQ(server.ActiveConnections(), 1u);
  manager.reset();
  EXPECT_TRUE(server.WaitForActiveConnectionsAtMost(0));
}

// Waves of transfers as wide as the limit, with every connection kept alive: the transfers of
// each later wave find idle connections, so no more connections are ever opened than may run at
// once.
TEST_P(URLSessionManagerReuseTest, WavesOfTransfersOpenNoMoreConnectionsThanTheLimit) {
  LoopbackHttpServer server(KeepAliveOptions());
  server.HandleDefault([](const RecordedHttpRequest&) { return HeldReply(); });
  // Four waves of 12 make 48 transfers, yet the server may accept only 12 connections.
  constexpr int kLimit = 12;
  auto manager = URLSessionManager::Create(kLimit);
  ASSERT_TRUE(manager);
  CompletionCounter counter;
  for (int wave = 1; wave <= 4; ++wave) {
    for (int i = 0; i < kLimit; ++i) {
      manager->PostRequest(
          std::make_shared<CurlHttpRequest>(counter.Callback(), server.BaseUrl() + "/w"));
    }
    // The whole wave is in flight before any of it ends.
    ASSERT_TRUE(server.WaitForHeld(kLimit)) << wave;
    server.ReleaseHeld(kLimit);
    // The counter runs on across waves: 12, 24, 36, 48. The next wave starts only when the whole
    // previous one has completed and its connections can be taken over.
    ASSERT_TRUE(counter.WaitFor(wave * kLimit)) << wave;
  }
  EXPECT_EQ(counter.succeeded(), 4 * kLimit);
  EXPECT_EQ(server.AcceptedConnections(), static_cast<size_t>(kLimit));
}

INSTANTIATE_TEST_SUITE_P(Schemes, URLSessionManagerReuseTest,
                         ::testing::Values(ReuseCase{false}, ReuseCase{true}),
                         [](const ::testing::TestParamInfo<ReuseCase>& info) {
                           return std::string(info.param.tls ? "Https" : "Http");
                         });

// Transfers of one thread share their TLS sessions: once a server has closed the connection, the
// next transfer's handshake resumes the session instead of starting a new one.
TEST(URLSessionManagerTlsTest, ANewConnectionResumesTheTlsSessionOfAnEarlierTransfer) {
  LoopbackHttpServer::Options options;
  options.tls = true;  // and one request per connection
  LoopbackHttpServer server(options);
  CurlHttpRequestBase::SetTrustedCaFile(ov_testing::TestCertificates::Get().ca_file);
  server.HandleDefault([](const RecordedHttpRequest&) {
    ScriptedHttpReply reply;
    reply.body = "once";
    return reply;
  });
  auto manager = URLSessionManager::Create(-1);
  ASSERT_TRUE(manager);
  for (int i = 0; i < 3; ++i) {
    CompletionWaiter waiter;
    manager->PostRequest(std::make_shared<CurlHttpRequest>(waiter.Callback(), server.BaseUrl()));
    // Keeps the transfers in sequence, so that each later handshake has an earlier session to
    // resume.
    ASSERT_TRUE(waiter.Wait());
    EXPECT_TRUE(waiter.outcome().success) << i;
  }
  CurlHttpRequestBase::SetTrustedCaFile("");
  EXPECT_EQ(server.AcceptedConnections(), 3u);
  // Of three connections the first needs a full handshake, and the second and third resume, which
  // makes two.
  EXPECT_EQ(server.ResumedTlsSessions(), 2u);
}

}  // namespace
}  // namespace net
