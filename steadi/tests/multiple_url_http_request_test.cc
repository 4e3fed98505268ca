/*
 * Runs MultipleURLHttpRequestHelper against a loopback server to check when it moves on to the
 * next URL, when it ends and what it records about failures. A test scripts the server's replies,
 * builds a request with Request() and hands it to Run(), which starts a runner on thread_. The
 * runner's signal copies the result into an Outcome and fulfils a promise, and the test thread
 * collects it through Wait(). Requests that must not be sent are checked through the `sent` flag
 * and the server's request count instead. SetUp has to start the HTTP client and the thread before
 * Run() posts to it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "http_agent/logic/multiple_url_http_request_helper.h"
#include "ov_base/base_thread.h"
#include "ov_base/network/http_client.h"
#include "ov_base/url_utils.h"
#include "steadi_test_support.h"
#include "testing/loopback_http_server.h"
#include "testing/temp_dir.h"

namespace ov_steadi {
namespace {

using ov_testing::RecordedHttpRequest;
using ov_testing::ScriptedHttpReply;

// A copy of the runner's state taken inside its signal, since the runner is released there and
// cannot be asked afterwards.
struct Outcome {
  bool success = false;
  std::string headers;
  std::string body;
  MultipleURLHttpRequest request;
  std::list<ApiErrorRecord> failures;
  int32_t current_index = 0;
  int signals = 0;
};

// The body is repeated in the X-Body header, so a test can check that the header text belongs to
// the same reply. With `hold` the server keeps the reply back until the test releases it.
ScriptedHttpReply Reply(int status, const std::string& body, bool hold = false) {
  ScriptedHttpReply reply;
  reply.status = status;
  reply.body = body;
  reply.hold = hold;
  reply.headers = {{"X-Body", body}};
  return reply;
}

class MultipleURLHttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (*OCBASE::network::HttpClient::GetInstance())->Start();
    ASSERT_TRUE(thread_->Start());
  }
  // The thread stops before the HTTP client its tasks use. Clearing the resolver keeps one test's
  // fake name lookup out of the next.
  void TearDown() override {
    thread_->Stop();
    (*OCBASE::network::HttpClient::GetInstance())->Stop();
    ov_base::SetHostResolverForTesting(nullptr);
  }

  MultipleURLHttpRequest Request(const std::vector<std::string>& paths) {
    MultipleURLHttpRequest request;
    for (const std::string& path : paths) {
      request.url_list.push_back({server_.BaseUrl() + path, "127.0.0.1"});
    }
    // The switch delay is much shorter than the request's own limit, so a silent URL is joined by
    // the next one long before it times out.
    request.multiple_time_out = 300;
    request.time_out = 7000;
    // Success needs both code 200 and the body "good", while a failure asks for a statistics
    // record only when the code is not 200. A 500 thus fails with a record, and a 200 with body
    // "bad" fails without one.
    request.business_check = [](int32_t, int32_t code, const std::string&, const std::string&,
                                const std::string& body, bool& need_statistic) {
      need_statistic = code != 200;
      return code == 200 && body == "good";
    };
    return request;
  }

  // Runs the request on the service thread the way the agent does: the runner is dropped in its
  // own signal. `sent` tells whether InvokeRequest sent anything.
  std::future<Outcome> Run(const MultipleURLHttpRequest& request, bool* sent = nullptr) {
    // Shared because the task and the signal handler must be copyable, which a promise is not, and
    // because the answer may come after Run() has returned.
    auto done = std::make_shared<std::promise<Outcome>>();
    auto signals = std::make_shared<int>(0);
    // RunOn waits (bounded) for the task, so a test can check `*sent` or replace config_ once
    // Run() returns. The answer itself may still be outstanding then.
    RunOn(thread_, [=] {
      auto runner = std::make_shared<MultipleURLHttpRequestHelper>();
      runner->SetConfig(config_);
      runner->SetRequest(request);
      // A raw pointer, because a handler that owned the runner it is connected to would keep that
      // runner alive for ever.
      MultipleURLHttpRequestHelper* raw = runner.get();
      runner->Connect<bool, const std::string&, const std::string&, const MultipleURLHttpRequest&>(
          ov_base::SignalKey(&MultipleURLHttpRequestHelper::SIG_ALL_SUB_REQUEST_RETURN),
          [=](bool success, const std::string& headers, const std::string& body,
              const MultipleURLHttpRequest& stored) {
            // Everything is copied before runners_ is cleared: clearing can release the runner,
            // and `raw` must not be used after that.
            Outcome outcome{success,   headers, body, stored, raw->failures(), raw->current_index(),
                            ++*signals};
            runners_.clear();
            done->set_value(outcome);
          });
      // The list keeps the runner alive after this task ends, while its answers are still to come.
      runners_.push_back(runner);
      const bool invoked = runner->InvokeRequest();
      if (sent) *sent = invoked;
      // With nothing sent there is no answer to wait for, so the list is emptied here.
      if (!invoked) runners_.clear();
    });
    return done->get_future();
  }

  // Uses up the future, so it can be called once for each Run().
  static Outcome Wait(std::future<Outcome>& future) {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }

  ov_testing::TempDir dir_;
  // The initialiser reads dir_, so dir_ must stay declared above it: members are initialised in
  // declaration order.
  std::shared_ptr<_EnvironmentConfig> config_ = MakeTestConfig(dir_.path());
  std::shared_ptr<ov_base::BaseThread> thread_ =
      std::make_shared<ov_base::BaseThread>("http_agent_work");
  ov_testing::LoopbackHttpServer server_;
  std::vector<std::shared_ptr<MultipleURLHttpRequestHelper>> runners_;  // on thread_ only
};

TEST_F(MultipleURLHttpRequestTest, TheFirstGoodAnswerEndsTheRequest) {
  server_.HandleDefault([](const RecordedHttpRequest&) { return Reply(200, "good"); });
  auto future = Run(Request({"/a", "/b", "/c"}));
  const Outcome outcome = Wait(future);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.body, "good");
  EXPECT_NE(outcome.headers.find("X-Body: good"), std::string::npos);
  // A single request shows that "/b" and "/c" were left alone once "/a" had succeeded.
  EXPECT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].path, "/a");
  EXPECT_EQ(server_.Requests()[0].Header("Host"), "127.0.0.1");
}

TEST_F(MultipleURLHttpRequestTest, ASilentURLIsJoinedByTheNextAfterTheSwitchDelay) {
  server_.Handle("/slow", [](const RecordedHttpRequest&) { return Reply(200, "good", true); });
  // This answer has code 200 but fails business_check because its body is not "good", so of the
  // two held replies only the one for "/slow" can bring success.
  server_.Handle("/next", [](const RecordedHttpRequest&) { return Reply(200, "late", true); });
  auto future = Run(Request({"/slow", "/next", "/third"}));
  // Both held: the second went out while the first was still outstanding.
  ASSERT_TRUE(server_.WaitForHeld(2));
  EXPECT_EQ(server_.Requests()[1].path, "/next");
  server_.ReleaseHeld(1);  // one of them; either ends or fails over
  server_.ReleaseAllHeld();
  const Outcome outcome = Wait(future);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.body, "good");  // the late good answer of the first URL wins
  EXPECT_EQ(outcome.signals, 1);
}

TEST_F(MultipleURLHttpRequestTest, EveryURLFailingEndsOnceAfterTheLastAnswer) {
  server_.HandleDefault([](const RecordedHttpRequest& r) {
    return r.path == "/c" ? Reply(200, "bad") : Reply(500, "down " + r.path);
  });
  // "/a" is listed twice: its two failures with one code make one record.
  auto future = Run(Request({"/a", "/a", "/c"}));
  const Outcome outcome = Wait(future);
  EXPECT_FALSE(outcome.success);
  EXPECT_EQ(outcome.body, "bad");  // the texts of the last answer
  // The index counts from zero, so 2 is the last of the three listed URLs.
  EXPECT_EQ(outcome.current_index, 2);
  EXPECT_EQ(server_.RequestCount(), 3u);
  ASSERT_EQ(outcome.failures.size(), 1u);  // "/c" failed without need_statistic
  const ApiErrorRecord& record = outcome.failures.front();
  EXPECT_EQ(record.request_url, server_.BaseUrl() + "/a");
  EXPECT_EQ(record.error_code, 500);
  // The app key is not part of the request; it comes from the configuration, where TestSettings
  // puts it.
  EXPECT_EQ(record.appkey, "key-1");
  EXPECT_EQ(record.host_ip, std::list<std::string>{"127.0.0.1"});
  EXPECT_GT(record.timestamp, 1600000000000);
  EXPECT_GE(record.send_time, 0);
  EXPECT_LT(record.send_time, 20000);
}

TEST_F(MultipleURLHttpRequestTest, AFailureRecordOfANameListsItsResolvedAddresses) {
  ov_base::SetHostResolverForTesting([](const std::string& host, int, bool) {
    ov_base::ResolverAnswer answer;
    // The ports keep their default, and the record is expected to show the IPv4 address bare but
    // the IPv6 one in brackets with port 0.
    ov_base::NetEndpoint v4, v6;
    ov_base::ParseIPLiteral("127.0.0.1", v4.address);
    ov_base::ParseIPLiteral("::1", v6.address);
    if (host == "localhost") answer.result.endpoints = {v4, v6};
    return answer;
  });
  server_.HandleDefault([](const RecordedHttpRequest&) { return Reply(503, "busy"); });
  // Starts without URLs so that one with a host name can be added; Request() would list the
  // literal address.
  MultipleURLHttpRequest request = Request({});
  request.url_list.push_back(
      {"http://localhost:" + std::to_string(server_.port()) + "/x", "localhost"});
  auto future = Run(request);
  const Outcome outcome = Wait(future);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures.front().host_ip, (std::list<std::string>{"127.0.0.1", "[::1]:0"}));
}

TEST_F(MultipleURLHttpRequestTest, AnEmptyListCompletesAtOnceAndSendsNothing) {
  MultipleURLHttpRequest request = Request({});
  auto completed = std::make_shared<std::promise<std::string>>();
  request.complete_callback = [completed](bool success, const std::string& headers,
                                          const std::string& body) {
    // Joins the three results into one value to compare: "false||" means failure with empty
    // headers and an empty body.
    completed->set_value((success ? "true|" : "false|") + headers + "|" + body);
  };
  // Starts as true, so the check below proves that Run() wrote false.
  bool sent = true;
  // The returned future is ignored because the result is awaited through complete_callback.
  Run(request, &sent);
  auto future = completed->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), "false||");
  EXPECT_FALSE(sent);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(MultipleURLHttpRequestTest, NothingIsSentWithoutAConfigurationOrWhileExiting) {
  // The server would answer well, so a request sent by mistake would succeed and show up in the
  // count.
  server_.HandleDefault([](const RecordedHttpRequest&) { return Reply(200, "good"); });
  config_->SetExiting(true);
  bool sent = true;
  Run(Request({"/a"}), &sent);
  EXPECT_FALSE(sent);
  config_ = nullptr;
  Run(Request({"/a"}), &sent);
  EXPECT_FALSE(sent);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(MultipleURLHttpRequestTest, HttpDNSOffClearsTheRetryFlag) {
  server_.HandleDefault([](const RecordedHttpRequest&) { return Reply(200, "good"); });
  // A switch of -1 must turn the flag off and 0 must leave it on. Request() does not set the flag,
  // so it is read back from the request that the signal hands out.
  config_ = MakeTestConfig(dir_.path(), -1);
  auto future = Run(Request({"/a"}));
  EXPECT_FALSE(Wait(future).request.use_http_dns_if_fail);
  config_ = MakeTestConfig(dir_.path(), 0);
  future = Run(Request({"/a"}));
  EXPECT_TRUE(Wait(future).request.use_http_dns_if_fail);
}

}  // namespace
}  // namespace ov_steadi
